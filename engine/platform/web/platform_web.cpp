// The browser backend: the page's canvas with a WebGL 2 context, touch, mouse and keys through
// html5.h, Web Audio behind OpenAL, vibration, the store's folder on IndexedDB, and a loop on the
// page's animation frames. The page side (storage mount, audio unlock, messages) is
// platform_web.js; the page itself is app/web/index.html.

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "engine/platform/gles/gl.h"
#include "engine/platform/openal/audio_openal.h"
#include "engine/platform/platform.h"
#include "engine/platform/web/frame_pacing.h"
#include "engine/services/headless.h"

// Implemented in platform_web.js.
extern "C" {
void skylatch_web_audio_unlock_on_gestures();
void skylatch_web_audio_suspend(int suspended);
void skylatch_web_vibrate(int kind);
void skylatch_web_sync_store();
void skylatch_web_first_frame();
void skylatch_web_fatal(const char* message);
char* skylatch_web_take_command();  // malloc'ed, or null
void skylatch_web_game_event(const char* name, int level);
void skylatch_web_context_changed(int lost);
void skylatch_web_canvas_css_size(double* width, double* height);
}

namespace skylatch::platform {

namespace {
constexpr const char* kCanvas = "#canvas";
/// The backing store is the canvas's CSS size times the pixel ratio, capped: a phone at ratio 3
/// draws at 2, a third fewer pixels per side for no visible loss at arm's length.
constexpr double kMaxPixelRatio = 2.0;

/// Lowers the drawing resolution while the browser cannot show frames at the game's rate (a slow
/// GPU, or a software rasterizer). Every half second of frames is judged by its median interval: over a
/// fifth above the game's period, the pixel count shrinks by the ratio of the two (drawing time
/// goes with the pixels drawn), at most by half, down to one backing pixel per CSS pixel. It never
/// rises again within a visit, so it cannot oscillate.
class ResolutionGovernor {
public:
    double Scale() const { return scale_; }
    /// Called with each game frame's start time and the game's period.
    void FrameStarted(double nowMs, double periodMs) {
        if (lastMs_ > 0) intervals_[count_++] = nowMs - lastMs_;
        lastMs_ = nowMs;
        if (count_ < kWindow) return;
        count_ = 0;
        std::nth_element(intervals_, intervals_ + kWindow / 2, intervals_ + kWindow);
        const double median = intervals_[kWindow / 2];
        if (median > periodMs * 1.2) scale_ *= std::max(0.7, std::sqrt(periodMs / median) * 0.95);
    }
    /// Forgets the frames before a pause.
    void Restart() {
        count_ = 0;
        lastMs_ = 0;
    }

private:
    static constexpr int kWindow = 15;
    double intervals_[kWindow] = {};
    int count_ = 0;
    double lastMs_ = 0;
    double scale_ = 1;
} governor;

/// Keys that steer, by KeyboardEvent.code.
enum Steer { kLeft, kRight, kUp, kDown, kSteerKeys };

int SteerKey(const char* code) {
    static const char* const names[][2] = {{"ArrowLeft", "KeyA"}, {"ArrowRight", "KeyD"}, {"ArrowUp", "KeyW"}, {"ArrowDown", "KeyS"}};
    for (int k = 0; k < kSteerKeys; ++k)
        if (!std::strcmp(code, names[k][0]) || !std::strcmp(code, names[k][1])) return k;
    return -1;
}
}  // namespace

struct Display::Impl {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
    std::vector<PointerEvent>* pointer = nullptr;  // the Display's queue
    int fbWidth = 0, fbHeight = 0;
    double scaleX = 1, scaleY = 1;  // backing-store pixels per CSS pixel
    long primaryTouch = -1;         // identifier of the touch that acts as the pointer
    bool keys[kSteerKeys] = {};
    PlayerRequests* requests = nullptr;  // the Display's
    bool presented = false;
    std::string description;

    /// Follows the canvas's CSS size (window resizes, orientation changes, the address bar).
    void FitCanvas() {
        double cssW = 0, cssH = 0;
        skylatch_web_canvas_css_size(&cssW, &cssH);
        const double device = std::min(emscripten_get_device_pixel_ratio(), kMaxPixelRatio);
        const double ratio = std::max(std::min(device, 1.0), device * governor.Scale());
        const int w = std::max(1, static_cast<int>(std::lround(cssW * ratio)));
        const int h = std::max(1, static_cast<int>(std::lround(cssH * ratio)));
        if (w != fbWidth || h != fbHeight) {
            // The page sizes the canvas before the game starts; setting the same size again
            // would only make the browser allocate its drawing buffer anew.
            int canvasW = 0, canvasH = 0;
            emscripten_get_canvas_element_size(kCanvas, &canvasW, &canvasH);
            if (canvasW != w || canvasH != h) emscripten_set_canvas_element_size(kCanvas, w, h);
            fbWidth = w;
            fbHeight = h;
        }
        scaleX = cssW > 0 ? w / cssW : 1;
        scaleY = cssH > 0 ? h / cssH : 1;
    }

    void ToPixels(long cssX, long cssY, float& x, float& y) const {
        x = static_cast<float>(cssX * scaleX);
        y = static_cast<float>(cssY * scaleY);
    }

    void Queue(PointerEvent::Kind kind, long cssX, long cssY) const {
        float x, y;
        ToPixels(cssX, cssY, x, y);
        pointer->push_back({kind, x, y});
    }

    // The first touch is the pointer; later fingers are ignored until it lifts. Returning true
    // stops the browser's compatibility mouse events, scrolling and zooming.
    static EM_BOOL OnTouch(int type, const EmscriptenTouchEvent* e, void* user) {
        Impl& self = *static_cast<Impl*>(user);
        // A third finger coming down toggles the debug overlay, as F1 does on a keyboard.
        if (type == EMSCRIPTEN_EVENT_TOUCHSTART && e->numTouches == 3) self.requests->debugToggle = true;
        for (int i = 0; i < e->numTouches; ++i) {
            const EmscriptenTouchPoint& t = e->touches[i];
            if (!t.isChanged) continue;
            if (type == EMSCRIPTEN_EVENT_TOUCHSTART && self.primaryTouch < 0) {
                self.primaryTouch = t.identifier;
                self.Queue(PointerEvent::Kind::Down, t.targetX, t.targetY);
            } else if (t.identifier == self.primaryTouch) {
                if (type == EMSCRIPTEN_EVENT_TOUCHMOVE) {
                    self.Queue(PointerEvent::Kind::Move, t.targetX, t.targetY);
                } else {  // a touch the browser cancelled presses nothing
                    self.primaryTouch = -1;
                    self.Queue(type == EMSCRIPTEN_EVENT_TOUCHEND ? PointerEvent::Kind::Up : PointerEvent::Kind::Cancel,
                               t.targetX, t.targetY);
                }
            }
        }
        return EM_TRUE;
    }

    static EM_BOOL OnMouse(int type, const EmscriptenMouseEvent* e, void* user) {
        Impl& self = *static_cast<Impl*>(user);
        if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) self.Queue(PointerEvent::Kind::Move, e->targetX, e->targetY);
        else if (e->button != 0) return EM_FALSE;
        else if (type == EMSCRIPTEN_EVENT_MOUSEDOWN) self.Queue(PointerEvent::Kind::Down, e->targetX, e->targetY);
        else self.Queue(PointerEvent::Kind::Up, e->targetX, e->targetY);
        return EM_TRUE;
    }

    static EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* e, void* user) {
        Impl& self = *static_cast<Impl*>(user);
        const int steer = SteerKey(e->code);
        if (steer >= 0) {
            self.keys[steer] = type == EMSCRIPTEN_EVENT_KEYDOWN;
            return EM_TRUE;  // the arrows would scroll the page
        }
        if (type == EMSCRIPTEN_EVENT_KEYDOWN && !std::strcmp(e->code, "F1")) {
            self.requests->debugToggle = true;
            return EM_TRUE;
        }
        if (type == EMSCRIPTEN_EVENT_KEYDOWN && !e->repeat && (!std::strcmp(e->code, "KeyP") || !std::strcmp(e->code, "Escape"))) {
            self.requests->pause = PauseRequest::Toggle;
            return EM_TRUE;
        }
        return EM_FALSE;
    }

    static EM_BOOL OnBlur(int, const EmscriptenFocusEvent*, void* user) {
        // Keys released while the page had no focus never arrive: let go of them all.
        Impl& self = *static_cast<Impl*>(user);
        std::fill(std::begin(self.keys), std::end(self.keys), false);
        // Nor does the release of a finger or button held then.
        self.primaryTouch = -1;
        self.pointer->push_back({PointerEvent::Kind::Cancel, 0, 0});
        return EM_FALSE;
    }
};

Display::Display(const DisplayOptions&) : impl_(std::make_unique<Impl>()) {
    impl_->requests = &requests_;
    impl_->pointer = &pointer_;
    pointer_.reserve(64);
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    // The page has usually made this context already, with the same attributes
    // (app/web/skylatch-page.js, prepareCanvas): keep the two alike.
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    attributes.alpha = EM_FALSE;  // an opaque canvas: the page never shows through the sky
    attributes.depth = EM_TRUE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.premultipliedAlpha = EM_FALSE;
    // The renderer draws with WebGL 2's core alone; enabling every extension the browser offers
    // took about 140 ms of a phone's start.
    attributes.enableExtensionsByDefault = EM_FALSE;
    impl_->context = emscripten_webgl_create_context(kCanvas, &attributes);
    if (impl_->context <= 0) throw PlatformError("this browser has no WebGL 2");
    emscripten_webgl_make_context_current(impl_->context);
    gl::SetEs(true);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    impl_->description = std::string(version ? version : "?") + " on " + (renderer ? renderer : "?");
    impl_->FitCanvas();

    Impl* self = impl_.get();
    emscripten_set_touchstart_callback(kCanvas, self, EM_FALSE, Impl::OnTouch);
    emscripten_set_touchmove_callback(kCanvas, self, EM_FALSE, Impl::OnTouch);
    emscripten_set_touchend_callback(kCanvas, self, EM_FALSE, Impl::OnTouch);
    emscripten_set_touchcancel_callback(kCanvas, self, EM_FALSE, Impl::OnTouch);
    emscripten_set_mousedown_callback(kCanvas, self, EM_FALSE, Impl::OnMouse);
    emscripten_set_mousemove_callback(kCanvas, self, EM_FALSE, Impl::OnMouse);
    emscripten_set_mouseup_callback(kCanvas, self, EM_FALSE, Impl::OnMouse);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, self, EM_FALSE, Impl::OnKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, self, EM_FALSE, Impl::OnKey);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, self, EM_FALSE, Impl::OnBlur);
}

Display::~Display() {
    emscripten_set_touchstart_callback(kCanvas, nullptr, EM_FALSE, nullptr);
    emscripten_set_touchmove_callback(kCanvas, nullptr, EM_FALSE, nullptr);
    emscripten_set_touchend_callback(kCanvas, nullptr, EM_FALSE, nullptr);
    emscripten_set_touchcancel_callback(kCanvas, nullptr, EM_FALSE, nullptr);
    emscripten_set_mousedown_callback(kCanvas, nullptr, EM_FALSE, nullptr);
    emscripten_set_mousemove_callback(kCanvas, nullptr, EM_FALSE, nullptr);
    emscripten_set_mouseup_callback(kCanvas, nullptr, EM_FALSE, nullptr);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, nullptr);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, nullptr);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, nullptr);
    // The context stays: the canvas keeps showing the last frame.
}

void Display::PollEvents() { impl_->FitCanvas(); }  // the browser delivered the events already
bool Display::CloseRequested() const { return false; }
void Display::SetSwapInterval(int) {}  // the animation frames pace the loop

void Display::Present() {
    // The browser shows the canvas when the animation frame returns; the page learns of the first.
    if (!impl_->presented) skylatch_web_first_frame();
    impl_->presented = true;
}

int Display::FramebufferWidth() const { return impl_->fbWidth; }
int Display::FramebufferHeight() const { return impl_->fbHeight; }
std::string Display::Description() const { return impl_->description; }

void Display::KeyboardAxes(float& horizontal, float& vertical) const {
    const bool* k = impl_->keys;
    horizontal = (k[kRight] ? 1.0f : 0.0f) - (k[kLeft] ? 1.0f : 0.0f);
    vertical = (k[kUp] ? 1.0f : 0.0f) - (k[kDown] ? 1.0f : 0.0f);
}

bool Display::CanClose() const { return false; }
void Display::RequestClose() {}

double NowSeconds() { return emscripten_get_now() / 1000.0; }

std::unique_ptr<AudioDevice> OpenAudio() {
    auto device = openal::MakeOpenAlAudio();
    // The audio context starts suspended; only a gesture that grants user activation may start it.
    skylatch_web_audio_unlock_on_gestures();
    return device;
}

namespace {
/// Records each request in the trace like the headless haptics, and vibrates where the browser can.
class WebHaptics final : public Haptics {
public:
    explicit WebHaptics(Trace& trace) : recorder_(trace) {}
    void Play(HapticKind kind) override {
        recorder_.Play(kind);
        skylatch_web_vibrate(static_cast<int>(kind));
    }

private:
    HeadlessHaptics recorder_;
};
}  // namespace

std::unique_ptr<Haptics> OpenHaptics(Trace& trace) { return std::make_unique<WebHaptics>(trace); }

// The page's package (--preload-file) holds the assets and a subset of the desktop's font with
// exactly the characters the font atlas bakes.
std::string UiFontPath() { return "/assets/fonts/ui.ttf"; }
bool PrefersReducedMotion() {
    return emscripten_run_script_int("+!!(window.matchMedia && matchMedia('(prefers-reduced-motion: reduce)').matches)") != 0;
}

std::string DataFolder() { return "/data"; }  // IndexedDB, mounted by platform_web.js before main
void SyncStore() { skylatch_web_sync_store(); }

std::string TakeCommand() {
    char* text = skylatch_web_take_command();
    if (!text) return {};
    std::string command(text);
    std::free(text);
    return command;
}

void GameEvent(const char* name, int level) { skylatch_web_game_event(name, level); }

namespace {
/// The app the page's animation frames drive; it lives until its last frame.
struct WebLoop {
    std::unique_ptr<App> app;
    double lastFrameMs = 0;
    bool hidden = false;
    bool hostPaused = false;   // the embedding page paused the game
    bool contextLost = false;  // the browser dropped the WebGL context; nothing can be drawn
    bool governed = true;  // the page's ?resolution=full pins the resolution (screenshots)
} loop;

void EndLoop() {
    emscripten_cancel_main_loop();
    loop.app.reset();
}

void Tick() {
    if (!loop.app || loop.hidden || loop.hostPaused || loop.contextLost) return;
    const double now = emscripten_get_now();
    const int fps = loop.app->TargetFrameRate();
    if (!GameFrameDue(now, loop.lastFrameMs, fps)) return;
    loop.lastFrameMs = now;
    if (fps > 0 && loop.governed) governor.FrameStarted(now, 1000.0 / fps);
    try {
        if (!loop.app->Frame()) EndLoop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "skylatch: %s\n", e.what());
        skylatch_web_fatal(e.what());
        EndLoop();
    }
}

/// Whether frames and sound stand still: a hidden page, a host's pause or a lost context.
bool Stopped() { return loop.hidden || loop.hostPaused || loop.contextLost; }

/// Stops or restarts frames and sound after one of the reasons changed from `wasStopped`. A stop
/// pauses a person's game; when it ends the pause menu waits for the player, and no time has
/// passed for the game.
void StopChanged(bool wasStopped) {
    const bool stopped = Stopped();
    if (stopped == wasStopped) return;
    if (stopped && loop.app) loop.app->Suspended();
    skylatch_web_audio_suspend(stopped);
    if (!stopped && loop.app) loop.app->Resumed();
    if (!stopped) governor.Restart();
}

}  // namespace

/// The page asks the game to pause as a player would (the phone is held sideways): the press
/// under way is cancelled and the pause menu waits; a script's or the autopilot's run goes on.
extern "C" EMSCRIPTEN_KEEPALIVE void skylatch_web_pause_for_player() {
    if (loop.app && !loop.hidden) loop.app->Suspended();
}

namespace {
EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
    const bool was = Stopped();
    loop.hidden = e->hidden;
    StopChanged(was);
    return EM_FALSE;
}

// The browser may drop the WebGL context (memory pressure, a driver reset, a tab switch on some
// phones). Returning true prevents the default, which is what lets the context come back.
EM_BOOL OnContextLost(int, const void*, void*) {
    const bool was = Stopped();
    loop.contextLost = true;
    StopChanged(was);
    skylatch_web_context_changed(1);
    return EM_TRUE;
}

EM_BOOL OnContextRestored(int, const void*, void*) {
    emscripten_webgl_make_context_current(emscripten_webgl_get_current_context());
    if (loop.app) loop.app->GraphicsRestored();
    const bool was = Stopped();
    loop.contextLost = false;
    StopChanged(was);
    skylatch_web_context_changed(0);
    return EM_TRUE;
}
}  // namespace

// The embedding page's controls (skylatch-page.js): its pause is the hidden page's pause; its
// resume also ends the game's pause, as the menu's Resume does.
extern "C" EMSCRIPTEN_KEEPALIVE void skylatch_web_host_pause(int paused) {
    const bool was = Stopped();
    loop.hostPaused = paused != 0;
    StopChanged(was);
    if (!paused && !Stopped() && loop.app) loop.app->ResumeRequested();
}

int Run(std::unique_ptr<App> app) {
    loop.app = std::move(app);
    loop.governed = std::getenv("SKYLATCH_FULL_RESOLUTION") == nullptr;
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, OnVisibility);
    emscripten_set_webglcontextlost_callback(kCanvas, nullptr, EM_FALSE, OnContextLost);
    emscripten_set_webglcontextrestored_callback(kCanvas, nullptr, EM_FALSE, OnContextRestored);
    emscripten_set_main_loop(Tick, 0, EM_FALSE);
    emscripten_set_main_loop_timing(EM_TIMING_RAF, 1);
    return 0;
}

}  // namespace skylatch::platform
