#include "app/play.h"

// Built with a platform backend (desktop or web); cli.cpp dispatches `play` under the same
// condition.
#ifdef SKYLATCH_HAS_PLATFORM

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/pause_menu.h"
#include "app/recording.h"
#include "app/runner.h"
#include "engine/engine.h"
#include "engine/input/pointer_router.h"
#include "engine/platform/gles/renderer.h"
#include "engine/platform/gles/screenshot.h"
#include "engine/platform/gles/ui_renderer.h"
#include "engine/platform/platform.h"
#include "engine/settings/settings_store.h"
#include "engine/services/services.h"

namespace skylatch::app {

namespace {

const char* PlayUsage() {
    return "usage: skylatch play [options]\n"
           "  --scene FILE       scene of build index 0 (default: the game scene)\n"
           "  --frames N         close after N frames\n"
           "  --screenshot FILE  write frame N (--frames, default 1) to a PNG and close; the game\n"
           "                     then runs on the fixed clock of 1 / frame rate per frame\n"
           "  --script FILE      input script, as for skylatch run\n"
           "  --autopilot        let the autopilot play (with --levels N)\n"
           "  --seed N           seed of the game's random numbers (default 1)\n"
           "  --settings FILE    the settings store file (default: in the user's data folder)\n"
           "  --trace FILE|-     write the event trace as JSON lines\n"
           "  --record FILE      record the play, to replay with skylatch run --script FILE\n"
           "  --screen WxH       window size (default 540x960)\n"
           "  --debug-lines      show the game's debug lines (F1 toggles them)\n"
           "  --no-focus-pause   the window losing focus does not pause the game (P and Escape still do)\n"
           "  --reduced-motion   no camera shake and no pulsing buttons on the screen (the game and its\n"
           "                     trace are unchanged); the browser follows prefers-reduced-motion\n"
           "  --probe            only check that a window can be opened (exit 0 or 1)\n"
           "Keys: arrows or WASD steer, P or Escape pauses, F1 shows the debug lines.\n";
}

struct PlayOptions {
    RunOptions run;
    std::string screenshot;
    std::string record;
    bool probe = false;
    bool debugLines = false;
    bool focusPause = true;  ///< the window losing focus pauses a person's game
    bool reducedMotion = false;
};

/// The play options are those of `skylatch run` plus the window's own. Throws OptionError.
PlayOptions ParsePlayOptions(const std::vector<std::string>& args, bool& help) {
    PlayOptions o;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw OptionError(a + " needs a value");
            return args[++i];
        };
        if (a == "--probe") o.probe = true;
        else if (a == "--debug-lines") o.debugLines = true;
        else if (a == "--no-focus-pause") o.focusPause = false;
        else if (a == "--reduced-motion") o.reducedMotion = true;
        else if (a == "--screenshot") o.screenshot = value();
        else if (a == "--record") o.record = value();
        else rest.push_back(a);
    }
    o.run = ParseRunOptions(rest, help);
    if (!o.record.empty() && (o.run.autopilot || !o.run.script.empty()))
        throw OptionError("--record records a person's play: not with --script or --autopilot");
    if (!o.screenshot.empty() && o.run.frames < 0) o.run.frames = 1;
    return o;
}

/// The value below which `fraction` of the samples lie (0.5: the median).
double Quantile(std::vector<double> v, double fraction) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(fraction * static_cast<double>(v.size())))];
}

/// Set by SIGINT and SIGTERM: the loop ends the play after the frame it is in.
volatile std::sig_atomic_t stopRequested = 0;
extern "C" void RequestStop(int) { stopRequested = 1; }

/// One displayed game: events, input, the engine's frame and drawing, one call per frame. The
/// platform's loop calls Frame: a native loop on the desktop, the page's animation frames on the
/// web.
class PlayLoop final : public platform::App {
public:
    PlayLoop(const PlayOptions& options, std::optional<Script> script, std::unique_ptr<platform::Display> display,
             TraceOutput trace)
        : options_(options),
          display_(std::move(display)),
          trace_(std::move(trace)),
          ui_(platform::UiFontPath()),
          router_(engine_),
          pauseMenu_(display_->CanClose()) {
        trace_.Attach(engine_.GetTrace());
        engine_.SetAudio(platform::OpenAudio());
        if (!options_.record.empty())
            recorder_ = std::make_unique<Recorder>(options_.record, options_.run, options_.run.settings,
                                                   display_->FramebufferWidth(), display_->FramebufferHeight());
        pointer_.reserve(64);
        // A replay plays on the recorded screen, whatever the window's size.
        PrepareEngine(engine_, options_.run.scene, options_.run.seed, options_.run.settings,
                      options_.run.replay ? options_.run.screenWidth : display_->FramebufferWidth(),
                      options_.run.replay ? options_.run.screenHeight : display_->FramebufferHeight());
        engine_.SetHaptics(platform::OpenHaptics(engine_.GetTrace()));
        engine_.GetSettings().SetAfterWrite(platform::SyncStore);
        session_.emplace(engine_, options_.run, std::cout, std::move(script));
        engine_.LoadSceneNow(0);
        endsBySession_ = options_.run.frames > 0 || options_.run.autopilot || options_.run.replay;
        // A screenshot, a script or the autopilot runs on the headless runner's clock (1 / frame
        // rate per frame), so it plays and traces exactly as `skylatch run` does, however fast
        // the display draws.
        fixedClock_ = !options_.screenshot.empty() || !options_.run.script.empty() || options_.run.autopilot;
        renderer_.GetSettings().debugLines = options_.debugLines;
        const bool reducedMotion = options_.reducedMotion || platform::PrefersReducedMotion();
        renderer_.GetSettings().reducedMotion = reducedMotion;
        ui_.SetReducedMotion(reducedMotion);
        last_ = platform::NowSeconds();
    }

    bool Frame() override {
        display_->PollEvents();
        display_->TakePointerEvents(pointer_);
        for (const PointerEvent& e : pointer_) HandlePointer(e);
        if (stopRequested) return Finish("signal");
        if (display_->CloseRequested()) return Finish("closed");
        if (display_->TakeDebugToggle()) renderer_.GetSettings().debugLines = !renderer_.GetSettings().debugLines;
        switch (display_->TakePauseRequest()) {
            case platform::PauseRequest::Toggle: session_->SetPaused(!Paused()); break;
            case platform::PauseRequest::Pause: PauseForThePlayer(); break;
            case platform::PauseRequest::None: break;
        }
        const int w = display_->FramebufferWidth(), h = display_->FramebufferHeight();
        if (!session_->Replays()) engine_.SetScreenSize(w, h);  // a replay keeps the recorded screen
        float kh = 0, kv = 0;
        display_->KeyboardAxes(kh, kv);
        router_.SetKeyboard(kh, kv);
        if (recorder_) recorder_->Screen(w, h), recorder_->Keys(kh, kv);

        // A paused game runs no frame: its clocks, routines, tweens, physics and timers stand
        // still, the time spent paused never reaches it, and console commands wait for it.
        const double start = platform::NowSeconds();
        const bool runs = !Paused() && (router_.BeforeFrame(), session_->BeforeFrame());
        if (runs) {
            for (std::string command = platform::TakeCommand(); !command.empty(); command = platform::TakeCommand())
                RunCommand(command);
            if (last_ > 0 && !updateTimes_.empty()) intervals_.push_back(start - last_);
            const double seconds = fixedClock_ ? session_->FrameSeconds() : std::min(start - last_, 0.25);
            if (recorder_) recorder_->Frame(session_->FramesRun(), seconds);
            engine_.Frame(seconds);
        }
        last_ = start;
        const double updated = platform::NowSeconds();

        renderer_.Render(engine_, w, h);
        ui_.Render(engine_, router_.Stick(), w, h, renderer_.GetSettings().debugLines);
        if (Paused()) ui_.RenderOverlay(pauseMenu_.View(w, h), w, h);
        bool over = runs && endsBySession_ && session_->AfterFrame();
        if (over && !options_.screenshot.empty()) {
            std::string error;
            if (!gles::SaveScreenshot(options_.screenshot, w, h, error)) {
                std::fprintf(stderr, "skylatch play: %s\n", error.c_str());
                exitCode_ = 1;
            }
        }
        display_->Present();
        const double drawn = platform::NowSeconds();
        if (runs) {
            updateTimes_.push_back(updated - start);
            drawTimes_.push_back(drawn - updated);
        }
        if (over) return Finish(session_->EndReason());
        display_->SetSwapInterval(engine_.GetTime().VSyncCount());
        targetFps_ = engine_.GetTime().TargetFrameRate();
        return true;
    }

    int TargetFrameRate() const override { return options_.screenshot.empty() ? targetFps_ : 0; }
    void Suspended() override {
        HandlePointer({PointerEvent::Kind::Cancel, 0, 0});  // a hidden page hears of no release
        PauseForThePlayer();
    }
    void Resumed() override { last_ = platform::NowSeconds(); }
    int ExitCode() const override { return exitCode_; }

private:
    bool Paused() const { return session_ && session_->Paused(); }
    /// The window lost focus or the page was hidden: a person's game pauses; a script's, the
    /// autopilot's or a screenshot's goes on (it runs on its own clock, and a virtual display
    /// may never give the window focus).
    void PauseForThePlayer() {
        if (!fixedClock_ && options_.focusPause) session_->SetPaused(true);
    }

    /// While the game is paused the pointer belongs to the pause menu, but a release still ends
    /// the game's press (as a cancel), so the stick rests after Resume. The game's own pointer
    /// events are recorded as they reach the router.
    void HandlePointer(const PointerEvent& e) {
        if (!Paused()) return Route(e);
        if (e.kind == PointerEvent::Kind::Down) PauseMenuPress(e.x, e.y);
        if (e.kind == PointerEvent::Kind::Up || e.kind == PointerEvent::Kind::Cancel) Route({PointerEvent::Kind::Cancel, 0, 0});
        if (e.kind == PointerEvent::Kind::Up) PauseMenuRelease(e.x, e.y);
    }

    /// The one path of the game's pointer, shared with a replay (Session::BeforeFrame): a recording
    /// knows releases only, so a cancel is recorded as the release off the screen it is.
    void Route(const PointerEvent& e) {
        if (recorder_) {
            if (e.kind == PointerEvent::Kind::Cancel) recorder_->Pointer(PointerEvent::Kind::Up, PointerRouter::kOffScreen, PointerRouter::kOffScreen);
            else recorder_->Pointer(e.kind, e.x, e.y);
        }
        router_.Handle(e);
    }

    void PauseMenuPress(float x, float y) {
        pauseMenu_.Press(x, y, display_->FramebufferWidth(), display_->FramebufferHeight());
    }
    void PauseMenuRelease(float x, float y) {
        switch (pauseMenu_.Release(x, y, display_->FramebufferWidth(), display_->FramebufferHeight())) {
            case PauseMenu::Choice::Resume: session_->SetPaused(false); break;
            case PauseMenu::Choice::Quit: display_->RequestClose(); break;
            case PauseMenu::Choice::None: break;
        }
    }

    /// A script handed in while the game runs: its steps run now, in their order.
    void RunCommand(const std::string& text) {
        try {
            const Script script = ParseScript(text, "command");
            if (recorder_) recorder_->Command(text);
            for (const ScriptStep& step : script.steps) ApplyStep(engine_, step);
        } catch (const UsageError& e) {
            std::fprintf(stderr, "skylatch play: %s\n", e.what());
        }
    }

    /// Ends the play: the trace's `end` line, the recording's last line.
    bool Finish(const std::string& reason) {
        session_->End(reason);
        if (recorder_) recorder_->Close(session_->FramesRun(), reason);
        if (std::getenv("SKYLATCH_FRAME_TIMES")) PrintTimes();
        return false;
    }

    void PrintTimes() const {
        const gles::RenderStats& r = renderer_.Stats();
        std::fprintf(stderr,
                     "play: %zu frames; interval median %.1f ms, 95th percentile %.1f ms; game frame median %.2f ms, "
                     "95th percentile %.2f ms; drawing median %.2f ms, 95th percentile %.2f ms; last frame: %d meshes in "
                     "%d draws, %d particles, %d interface quads\n",
                     updateTimes_.size(), Quantile(intervals_, 0.5) * 1e3, Quantile(intervals_, 0.95) * 1e3,
                     Quantile(updateTimes_, 0.5) * 1e3, Quantile(updateTimes_, 0.95) * 1e3,
                     Quantile(drawTimes_, 0.5) * 1e3, Quantile(drawTimes_, 0.95) * 1e3, r.meshes, r.drawCalls, r.particles,
                     ui_.QuadCount());
    }

    const PlayOptions options_;
    std::unique_ptr<platform::Display> display_;
    TraceOutput trace_;  // before the engine, whose trace writes to it
    Engine engine_;
    gles::Renderer renderer_;
    gles::UiRenderer ui_;
    PointerRouter router_;
    PauseMenu pauseMenu_;
    std::optional<Session> session_;
    std::unique_ptr<Recorder> recorder_;
    std::vector<PointerEvent> pointer_;  // this frame's, from the display
    bool endsBySession_ = false;
    bool fixedClock_ = false;
    int exitCode_ = 0;
    int targetFps_ = 0;
    double last_ = 0;
    std::vector<double> updateTimes_, drawTimes_, intervals_;  // seconds
};

}  // namespace

int Play(const std::vector<std::string>& args) {
    return ExitCodeOf("play", PlayUsage(), [&] {
        bool help = false;
        PlayOptions options = ParsePlayOptions(args, help);
        if (help) {
            std::fputs(PlayUsage(), stdout);
            return 0;
        }
        // A person's play keeps its progress: without --settings, in the player's data folder.
        if (options.run.settings.empty()) options.run.settings = platform::DataFolder() + "/settings.json";
        // A recording played back in the window is shown on its screen size, seed and settings.
        std::optional<Script> script;
        if (!options.run.script.empty()) {
            script = LoadScript(options.run.script);
            PrepareReplay("play", options.run, *script, options.run.settings);
        }

        platform::DisplayOptions display;
        display.width = options.run.screenWidth;
        display.height = options.run.screenHeight;
        display.title = "SkyLatch \xE2\x80\x94 saves in " + FolderOf(options.run.settings);
        display.visible = !options.probe;
        auto window = std::make_unique<platform::Display>(display);  // a PlatformError: exit code 1
        if (options.probe) {
            std::printf("%s\n", window->Description().c_str());
            return 0;
        }

        if (!options.record.empty() &&
            std::filesystem::weakly_canonical(options.record) == std::filesystem::weakly_canonical(options.run.trace))
            throw UsageError("--record and --trace name the same file");
        TraceOutput trace(options.run, options.run.settings);
        std::signal(SIGINT, RequestStop);
        std::signal(SIGTERM, RequestStop);
        return platform::Run(std::make_unique<PlayLoop>(options, std::move(script), std::move(window), std::move(trace)));
    });
}

}  // namespace skylatch::app

#endif  // SKYLATCH_HAS_PLATFORM
