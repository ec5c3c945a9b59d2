// The desktop backend: a GLFW window with an OpenGL ES 3.0 context (desktop GL 3.3 core where ES
// is missing), OpenAL, the user's data folder, and a loop paced by sleeping.

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "engine/platform/gles/font.h"
#include "engine/platform/gles/gl.h"
#include "engine/platform/openal/audio_openal.h"
#include "engine/platform/platform.h"
#include "engine/services/headless.h"
#include "engine/settings/settings_store.h"

namespace skylatch::platform {

namespace {
int openWindows = 0;

void ErrorCallback(int, const char*) {}  // failures surface as null results, handled below

GLFWwindow* TryCreate(const DisplayOptions& o, bool es, int samples) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, o.visible ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    glfwWindowHint(GLFW_SAMPLES, samples);
    if (es) {
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    } else {
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    }
    GLFWwindow* w = glfwCreateWindow(o.width, o.height, o.title.c_str(), nullptr, nullptr);
    if (!w && samples > 0) {
        // Some drivers refuse multisampling; try once without it.
        glfwWindowHint(GLFW_SAMPLES, 0);
        w = glfwCreateWindow(o.width, o.height, o.title.c_str(), nullptr, nullptr);
    }
    return w;
}

bool SoftwareRenderer(const char* renderer) {
    const std::string r = renderer ? renderer : "";
    for (const char* name : {"llvmpipe", "softpipe", "SwiftShader", "swrast"})
        if (r.find(name) != std::string::npos) return true;
    return false;
}

/// Paces frames to a target rate by sleeping until each frame's deadline. A frame that runs late
/// moves the schedule instead of causing a burst of short frames.
class FrameLimiter {
public:
    /// Sleeps until 1/`fps` seconds after the previous frame's deadline; no wait when fps <= 0.
    void Wait(int fps) {
        using Clock = std::chrono::steady_clock;
        const auto now = Clock::now();
        if (fps <= 0) {
            fps_ = 0;
            return;
        }
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
        if (fps != fps_ || next_ + period < now) next_ = now;  // new rate, or far behind: restart
        fps_ = fps;
        next_ += period;
        if (next_ > now) std::this_thread::sleep_until(next_);
    }

private:
    std::chrono::steady_clock::time_point next_{};
    int fps_ = 0;
};
}  // namespace

struct Display::Impl {
    GLFWwindow* window = nullptr;
    std::vector<PointerEvent>* pointer = nullptr;  // the Display's queue
    int fbWidth = 0, fbHeight = 0;
    int swapInterval = -1;
    PlayerRequests* requests = nullptr;  // the Display's
    std::string description;

    /// Creates the window with an ES context, else a GL core one; throws PlatformError.
    void Open(const DisplayOptions& options, int samples) {
        bool es = true;
        window = TryCreate(options, true, samples);
        if (!window) {
            es = false;
            window = TryCreate(options, false, samples);
        }
        if (!window) {
            if (--openWindows == 0) glfwTerminate();
            throw PlatformError("no OpenGL ES 3.0 or OpenGL 3.3 core context could be created");
        }
        glfwMakeContextCurrent(window);
        gl::SetEs(es);
    }

    void CursorToPixels(double x, double y, float& px, float& py) const {
        int w = 0, h = 0;
        glfwGetWindowSize(window, &w, &h);
        px = static_cast<float>(w > 0 ? x * fbWidth / w : x);
        py = static_cast<float>(h > 0 ? y * fbHeight / h : y);
    }

    static Impl& Of(GLFWwindow* w) { return *static_cast<Impl*>(glfwGetWindowUserPointer(w)); }

    static void OnCursor(GLFWwindow* w, double x, double y) {
        Impl& self = Of(w);
        float px, py;
        self.CursorToPixels(x, y, px, py);
        self.pointer->push_back({PointerEvent::Kind::Move, px, py});
    }

    static void OnButton(GLFWwindow* w, int button, int action, int) {
        Impl& self = Of(w);
        if (button != GLFW_MOUSE_BUTTON_LEFT) return;
        double x, y;
        glfwGetCursorPos(w, &x, &y);
        float px, py;
        self.CursorToPixels(x, y, px, py);
        if (action == GLFW_PRESS) self.pointer->push_back({PointerEvent::Kind::Down, px, py});
        if (action == GLFW_RELEASE) self.pointer->push_back({PointerEvent::Kind::Up, px, py});
    }

    static void OnKey(GLFWwindow* w, int key, int, int action, int) {
        Impl& self = Of(w);
        if (action != GLFW_PRESS) return;
        if (key == GLFW_KEY_ESCAPE || key == GLFW_KEY_P) self.requests->pause = PauseRequest::Toggle;
        if (key == GLFW_KEY_F1) self.requests->debugToggle = true;
    }

    static void OnFocus(GLFWwindow* w, int focused) {
        // A button held when the focus goes may be released where this window never hears of it.
        if (focused) return;
        Of(w).requests->pause = PauseRequest::Pause;
        Of(w).pointer->push_back({PointerEvent::Kind::Cancel, 0, 0});
    }

    static void OnFramebuffer(GLFWwindow* w, int width, int height) {
        Impl& self = Of(w);
        self.fbWidth = width;
        self.fbHeight = height;
    }
};

// Multisampling: 4 samples on a GPU, none on a software rasterizer, where it would cost about 40%
// of the frame.
Display::Display(const DisplayOptions& options) : impl_(std::make_unique<Impl>()) {
    impl_->requests = &requests_;
    impl_->pointer = &pointer_;
    pointer_.reserve(64);
    glfwSetErrorCallback(ErrorCallback);
    if (openWindows == 0 && !glfwInit()) throw PlatformError("no display: GLFW could not start");
    ++openWindows;
    impl_->Open(options, 4);
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (SoftwareRenderer(renderer)) {
        glfwDestroyWindow(impl_->window);
        impl_->Open(options, 0);
        renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    }
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    impl_->description = std::string(version ? version : "?") + " on " + (renderer ? renderer : "?") + ", " +
                         std::to_string(samples) + " samples per pixel";
    GLFWwindow* w = impl_->window;
    glfwSetWindowUserPointer(w, impl_.get());
    glfwSetCursorPosCallback(w, Impl::OnCursor);
    glfwSetMouseButtonCallback(w, Impl::OnButton);
    glfwSetKeyCallback(w, Impl::OnKey);
    glfwSetFramebufferSizeCallback(w, Impl::OnFramebuffer);
    glfwSetWindowFocusCallback(w, Impl::OnFocus);
    glfwGetFramebufferSize(w, &impl_->fbWidth, &impl_->fbHeight);
    SetSwapInterval(1);
}

Display::~Display() {
    glfwDestroyWindow(impl_->window);
    if (--openWindows == 0) glfwTerminate();
}

void Display::PollEvents() { glfwPollEvents(); }
bool Display::CloseRequested() const { return glfwWindowShouldClose(impl_->window); }
void Display::Present() { glfwSwapBuffers(impl_->window); }
int Display::FramebufferWidth() const { return impl_->fbWidth; }
int Display::FramebufferHeight() const { return impl_->fbHeight; }
std::string Display::Description() const { return impl_->description; }

void Display::SetSwapInterval(int count) {
    if (count == impl_->swapInterval) return;
    impl_->swapInterval = count;
    glfwSwapInterval(count);
}

void Display::KeyboardAxes(float& horizontal, float& vertical) const {
    GLFWwindow* w = impl_->window;
    auto down = [w](int a, int b) { return glfwGetKey(w, a) == GLFW_PRESS || glfwGetKey(w, b) == GLFW_PRESS; };
    horizontal = (down(GLFW_KEY_RIGHT, GLFW_KEY_D) ? 1.0f : 0.0f) - (down(GLFW_KEY_LEFT, GLFW_KEY_A) ? 1.0f : 0.0f);
    vertical = (down(GLFW_KEY_UP, GLFW_KEY_W) ? 1.0f : 0.0f) - (down(GLFW_KEY_DOWN, GLFW_KEY_S) ? 1.0f : 0.0f);
}

bool Display::CanClose() const { return true; }
void Display::RequestClose() { glfwSetWindowShouldClose(impl_->window, GLFW_TRUE); }

double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

/// The sound libraries print their own lines when there is no sound card (openal-soft's "AL lib:"
/// errors and ALSA's "ALSA lib" parse errors, nine of them); the game says it once itself. ALSA's
/// handler is process-wide, so it is set on the library openal-soft is about to load.
void QuietSoundLibraries() {
    setenv("ALSOFT_LOGLEVEL", "0", 0);  // unless the user asks for openal-soft's log
    if (void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_GLOBAL)) {
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"))) set(IgnoreAlsaMessage);
    }
}
}  // namespace

std::unique_ptr<AudioDevice> OpenAudio() {
    QuietSoundLibraries();
    return openal::MakeOpenAlAudio();
}
std::unique_ptr<Haptics> OpenHaptics(Trace& trace) { return std::make_unique<HeadlessHaptics>(trace); }

std::string UiFontPath() { return gles::kDefaultFontPath; }
bool PrefersReducedMotion() { return false; }

std::string DataFolder() { return SettingsStore::DefaultDataFolder(); }
void SyncStore() {}  // every write is already durable on disk

std::string TakeCommand() { return {}; }  // the desktop takes scripts with --script

int Run(std::unique_ptr<App> app) {
    FrameLimiter limiter;
    while (app->Frame()) limiter.Wait(app->TargetFrameRate());
    return app->ExitCode();
}

void GameEvent(const char*, int) {}  // a window has no host page

}  // namespace skylatch::platform
