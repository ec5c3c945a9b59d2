#include "app/play.h"

// Built with a platform backend (desktop or web); cli.cpp dispatches `play` under the same
// condition.
#ifdef SKYLATCH_HAS_PLATFORM

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/pause_menu.h"
#include "app/recording.h"
#include "app/runner.h"
#include "engine/core/path.h"
#include "engine/engine.h"
#include "engine/input/pointer_router.h"
#include "engine/platform/gles/renderer.h"
#include "engine/platform/gles/screenshot.h"
#include "engine/platform/gles/ui_renderer.h"
#include "engine/platform/platform.h"
#include "engine/settings/settings_store.h"
#include "engine/services/debug_draw.h"
#include "engine/services/headless.h"
#include "engine/services/services.h"

namespace skylatch::app {

namespace {

/// Real seconds from a frame's start within which the interface's glyphs are baked and the
/// sounds decoded ahead of need.
constexpr double kAheadSeconds = 0.012;

/// A file the play writes, opened before the window (OpenOutput); nothing for an empty path.
class OutputFile {
public:
    OutputFile(const std::string& path, const char* what) : file_(path.empty() ? nullptr : OpenOutput(path, what)) {}
    OutputFile(OutputFile&& other) noexcept : file_(other.Take()) {}
    ~OutputFile() {
        if (file_) std::fclose(file_);
    }
    /// The file, which the caller closes from then on.
    std::FILE* Take() { return std::exchange(file_, nullptr); }

private:
    std::FILE* file_;
};

struct Outputs {
    TraceOutput trace;
    OutputFile recording, screenshot;
};

/// The value below which `fraction` of the samples lie (0.5: the median).
double Quantile(std::vector<double> v, double fraction) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(fraction * static_cast<double>(v.size())))];
}

/// The analytics of a displayed game: traced and written as everywhere, and told to the page
/// around the game (its host learns that a level started or ended).
class ReportedAnalytics final : public Analytics {
public:
    ReportedAnalytics(Trace& trace, std::string path) : recorder_(trace, std::move(path)) {}
    void LevelStarted(int level, int score) override {
        recorder_.LevelStarted(level, score);
        platform::GameEvent("level_started", level);
    }
    void LevelComplete(int level, int score) override {
        recorder_.LevelComplete(level, score);
        platform::GameEvent("level_complete", level);
    }

private:
    HeadlessAnalytics recorder_;
};

/// One displayed game: events, input, the engine's frame and drawing, one call per frame. The
/// platform's loop calls Frame: a native loop on the desktop, the page's animation frames on the
/// web.
class PlayLoop final : public platform::App {
public:
    PlayLoop(const Options& options, std::optional<Script> script, std::unique_ptr<platform::Display> display, Outputs outputs,
             StoreChoice store)
        : options_(options),
          display_(std::move(display)),
          trace_(std::move(outputs.trace)),
          screenshot_(outputs.screenshot.Take()),
          store_(std::move(store)),
          ui_(platform::UiFontPath()),
          router_(engine_),
          pauseMenu_(display_->CanClose()) {
        trace_.Attach(engine_.GetTrace());
        engine_.SetAudio(platform::OpenAudio());
        if (!options_.record.empty())
            recorder_ = std::make_unique<Recorder>(outputs.recording.Take(), options_.record, options_.run, options_.run.settings,
                                                   ScreenSide(display_->FramebufferWidth()), ScreenSide(display_->FramebufferHeight()));
        pointer_.reserve(64);
        // A replay plays on the recorded screen, whatever the window's size.
        PrepareEngine(engine_, options_.run.scene, options_.run.seed, options_.run.settings,
                      options_.run.replay ? options_.run.screenWidth : ScreenSide(display_->FramebufferWidth()),
                      options_.run.replay ? options_.run.screenHeight : ScreenSide(display_->FramebufferHeight()));
        engine_.SetHaptics(platform::OpenHaptics(engine_.GetTrace()));
        engine_.SetAnalytics(std::make_unique<ReportedAnalytics>(engine_.GetTrace(), AnalyticsPathBeside(options_.run.settings)));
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
        drawnWidth_ = display_->FramebufferWidth(), drawnHeight_ = display_->FramebufferHeight();
        last_ = platform::NowSeconds();
    }

    ~PlayLoop() override {
        if (screenshot_) std::fclose(screenshot_);
    }

    bool Frame() override {
        display_->PollEvents();
        display_->TakePointerEvents(pointer_);
        for (const PointerEvent& e : pointer_) HandlePointer(e);
        if (StopRequested()) return Finish("signal");
        if (trace_.PipeClosed()) return Finish("pipe");
        if (display_->CloseRequested()) return Finish("closed");
        if (display_->TakeDebugToggle()) renderer_.GetSettings().debugLines = !renderer_.GetSettings().debugLines;
        engine_.GetDebug().SetShown(renderer_.GetSettings().debugLines);
        switch (display_->TakePauseRequest()) {
            case platform::PauseRequest::Toggle: Paused() ? ResumeAfterCountdown() : session_->SetPaused(true); break;
            case platform::PauseRequest::Pause: PauseForThePlayer(); break;
            case platform::PauseRequest::None: break;
        }
        const int w = display_->FramebufferWidth(), h = display_->FramebufferHeight();
        // The game's screen never goes below the smallest one a recording may name.
        if (!session_->Replays()) engine_.SetScreenSize(ScreenSide(w), ScreenSide(h));  // a replay keeps the recorded screen
        float kh = 0, kv = 0;
        display_->KeyboardAxes(kh, kv);
        router_.SetKeyboard(kh, kv);
        if (recorder_) recorder_->Screen(ScreenSide(w), ScreenSide(h)), recorder_->Keys(kh, kv);

        // A paused game runs no frame: its clocks, routines, tweens, physics and timers stand
        // still, the time spent paused never reaches it, and console commands wait for it.
        const double start = platform::NowSeconds();
        // A script's pause step counts the displayed frames it holds in the session, which ends
        // it (and then runs the frame); a person's pause waits for Resume.
        const bool runs = Paused() ? session_->BeforeFrame() && (router_.BeforeFrame(), true)
                                   : (router_.BeforeFrame(), session_->BeforeFrame());
        if (runs) {
            for (std::string command = platform::TakeCommand(); !command.empty(); command = platform::TakeCommand())
                RunCommand(command);
            if (last_ > 0 && !updateTimes_.empty()) intervals_.push_back(start - last_);
            const double seconds = fixedClock_ ? session_->FrameSeconds() : std::min(start - last_, 0.25);
            if (recorder_) recorder_->Frame(session_->FramesRun(), seconds);
            engine_.Frame(seconds);
        }
        const double interval = last_ > 0 ? start - last_ : 0;
        last_ = start;
        const double updated = platform::NowSeconds();

        renderer_.Render(engine_, w, h);
        drawnWidth_ = w, drawnHeight_ = h;
        ui_.Render(engine_, router_.Stick(), w, h, renderer_.GetSettings().debugLines);
        if (Paused()) ui_.RenderOverlay(countdownEnd_ > 0 ? pauseMenu_.CountdownView(countdownEnd_ - start, w, h) : pauseMenu_.View(w, h), w, h);
        // From the second frame, what is left of the frame's first 12 ms goes to work ahead of need:
        // the glyphs no text has needed yet (about two a frame on a slow phone, where one takes
        // about 4 ms, so the atlas fills within a few seconds, mostly on the start screen), then
        // the sounds, a packet at a time (a first explosion or throw would otherwise decode its
        // sound in its own frame: 10 to 50 ms on a slow phone). The frame stays well within its 33 ms.
        if (interval > 0) {
            ui_.BakeAhead(start + kAheadSeconds);
            engine_.GetAudio().DecodeUntil(engine_.GetAssets(), start + kAheadSeconds, platform::NowSeconds);
        }
        if (countdownEnd_ > 0 && start >= countdownEnd_) {
            countdownEnd_ = 0;
            session_->SetPaused(false);
        }
        ReportPause();
        bool over = runs && endsBySession_ && session_->AfterFrame();
        if (over && screenshot_) SaveScreenshot(w, h);
        display_->Present();
        const double drawn = platform::NowSeconds();
        if (runs) {
            updateTimes_.push_back(updated - start);
            drawTimes_.push_back(drawn - updated);
            if (logFrames_) {
                frameLog_.push_back({engine_.GetTime().FrameCount(), interval, updated - start, drawn - updated});
                if (frameLog_.size() == kFramesPerLine) PrintFrames();
            }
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
        ReportPause();
    }
    void Resumed() override { last_ = platform::NowSeconds(); }
    void GraphicsRestored() override {
        renderer_.RecreateGlObjects();
        ui_.RecreateGlObjects();
    }
    void ResumeRequested() override {
        if (Paused()) ResumeAfterCountdown();
    }
    int ExitCode() const override { return exitCode_; }

private:
    bool Paused() const { return session_ && session_->Paused(); }
    /// The window lost focus or the page was hidden: a person's game pauses; a script's, the
    /// autopilot's or a screenshot's goes on (it runs on its own clock, and a virtual display
    /// may never give the window focus).
    void PauseForThePlayer() {
        if (!fixedClock_ && options_.focusPause) session_->SetPaused(true);
        countdownEnd_ = 0;
    }

    /// A person's game goes on after a short countdown, drawn by the pause, so the thumb is back
    /// before anything moves; the game stays paused until then (no frame runs, nothing is traced
    /// but the pause's end). A script's or the autopilot's pause ends at once.
    void ResumeAfterCountdown() {
        if (countdownEnd_ > 0) return;
        if (fixedClock_) session_->SetPaused(false);
        else countdownEnd_ = platform::NowSeconds() + PauseMenu::kCountdownSeconds;
    }

    /// The page's host learns of each change of the pause.
    void ReportPause() {
        if (Paused() == reportedPaused_) return;
        reportedPaused_ = Paused();
        platform::GameEvent(reportedPaused_ ? "paused" : "resumed");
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
        pauseMenu_.Press(x, y, drawnWidth_, drawnHeight_);
    }
    void PauseMenuRelease(float x, float y) {
        switch (pauseMenu_.Release(x, y, drawnWidth_, drawnHeight_)) {
            case PauseMenu::Choice::Resume: ResumeAfterCountdown(); break;
            case PauseMenu::Choice::Quit: display_->RequestClose(); break;
            case PauseMenu::Choice::None: break;
        }
    }

    /// A script handed in while the game runs: its steps run now, in their order.
    void RunCommand(const std::string& text) {
        try {
            const Script script = ParseCommand(text, "command");
            if (recorder_) recorder_->Command(text);
            for (const ScriptStep& step : script.steps) ApplyStep(engine_, step);
        } catch (const UsageError& e) {
            std::fprintf(stderr, "skylatch play: %s\n", e.what());
        }
    }

    /// Writes the last frame's picture; a failure is one line and exit code 1.
    void SaveScreenshot(int w, int h) {
        std::string error;
        const bool saved = gles::SaveScreenshot(screenshot_, w, h, error);
        if (std::fclose(screenshot_) != 0 && saved) error = std::strerror(errno);
        screenshot_ = nullptr;
        if (error.empty()) return;
        std::fprintf(stderr, "skylatch play: %s: the screenshot could not be written: %s\n", options_.screenshot.c_str(), error.c_str());
        exitCode_ = 1;
    }

    /// Ends the play: the trace's `end` line, the recording's last line. An output that could
    /// not be written makes the exit code 1; a closed pipe ends the process quietly.
    bool Finish(const std::string& reason) {
        session_->End(reason);
        if (recorder_) recorder_->Close(session_->FramesRun(), reason);
        if (recorder_ && recorder_->Failed()) exitCode_ = 1;
        if (!trace_.Finish()) exitCode_ = trace_.PipeClosed() ? kClosedPipe : 1;
        if (logFrames_) {
            PrintFrames();
            PrintTimes();
        }
        exitCode_ = FinishStandardOutput("play", exitCode_);
        return false;
    }

    /// The frames logged since the last line, as one line: "play frames: FRAME INTERVAL UPDATE DRAW,
    /// ..." (milliseconds), so that a measurement can tell levels and phases apart by the trace.
    void PrintFrames() {
        std::string line = "play frames:";
        for (const FrameTimes& f : frameLog_) {
            char item[96];
            std::snprintf(item, sizeof item, " %llu %.3f %.3f %.3f,", static_cast<unsigned long long>(f.frame),
                          f.interval * 1e3, f.update * 1e3, f.draw * 1e3);
            line += item;
        }
        std::fprintf(stderr, "%s\n", line.c_str());
        frameLog_.clear();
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

    const Options options_;
    std::unique_ptr<platform::Display> display_;
    TraceOutput trace_;  // before the engine, whose trace writes to it
    std::FILE* screenshot_;  // open from the start, written after the last frame
    StoreChoice store_;      // a scratch folder outlives the engine whose store is in it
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
    double countdownEnd_ = 0;  ///< when the countdown after Resume ends (seconds), 0 without one
    // The size of the frame last drawn: the one the player tapped, and the pixels a browser's
    // pointer events are in though the backing store may have changed since (the resolution
    // governor, a rotation).
    int drawnWidth_ = 0, drawnHeight_ = 0;
    bool reportedPaused_ = false;
    std::vector<double> updateTimes_, drawTimes_, intervals_;  // seconds
    /// Each frame that ran, for measurements per level and phase: its trace frame number, the
    /// interval since the frame before it, the game's update and the drawing, in seconds.
    struct FrameTimes {
        uint64_t frame;
        double interval, update, draw;
    };
    std::vector<FrameTimes> frameLog_;
    static constexpr size_t kFramesPerLine = 300;
    const bool logFrames_ = std::getenv("SKYLATCH_FRAME_TIMES") != nullptr;
};

}  // namespace

int Play(Options& options) {
    EndSessionsOnSignals();
    // A recording played back in the window is shown on its screen size, seed and settings.
    std::optional<Script> script;
    if (!options.run.script.empty()) script = LoadScript(options.run.script);
    StoreChoice store = ChooseStore(options, script, platform::DataFolder() + "/settings.json");
    CheckOutputs(options);
    if (script) PrepareReplay("play", options.run, *script, options.run.settings);

    platform::DisplayOptions display;
    display.width = options.run.screenWidth;
    display.height = options.run.screenHeight;
    display.title = store.scratch ? std::string("SkyLatch \xE2\x80\x94 a scratch store: nothing is saved")
                                  : "SkyLatch \xE2\x80\x94 saves in " + FolderOf(options.run.settings);
    display.visible = !options.probe;
    if (options.probe) {
        const platform::Display window(display);  // a PlatformError: exit code 1
        std::printf("%s\n", window.Description().c_str());
        return 0;
    }
    // The outputs open before the window, so that one that cannot be written is refused first.
    Outputs outputs{TraceOutput(options.run, "play"), OutputFile(options.record, "recording"), OutputFile(options.screenshot, "screenshot")};
    auto window = std::make_unique<platform::Display>(display);  // a PlatformError: exit code 1
    if (store.scratch && options.run.trace != "-") std::printf("%s\n", store.Notice().c_str());
    return platform::Run(std::make_unique<PlayLoop>(options, std::move(script), std::move(window), std::move(outputs), std::move(store)));
}

int Play(const std::vector<std::string>& args) {
    return ExitCodeOf("play", Usage(Command::Play), [&] {
        Options options = ParseOptions(Command::Play, args);
        if (options.help) {
            std::fputs(Usage(Command::Play).c_str(), stdout);
            return 0;
        }
        return Play(options);
    });
}

}  // namespace skylatch::app

#endif  // SKYLATCH_HAS_PLATFORM
