#include "app/play.h"

// Built only with the desktop backend; cli.cpp dispatches `play` under the same condition.
#ifdef SKYLATCH_HAS_DESKTOP

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/runner.h"
#include "engine/engine.h"
#include "engine/platform/desktop/audio_openal.h"
#include "engine/platform/desktop/renderer.h"
#include "engine/platform/desktop/screenshot.h"
#include "engine/platform/desktop/ui_input.h"
#include "engine/platform/desktop/ui_renderer.h"
#include "engine/platform/desktop/window.h"
#include "engine/scenefile/scene_source.h"
#include "engine/settings/settings_store.h"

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
           "  --screen WxH       window size (default 540x960)\n"
           "  --debug-lines      show the game's debug lines (F1 toggles them)\n"
           "  --probe            only check that a window can be opened (exit 0 or 1)\n"
           "Keys: arrows or WASD steer, F1 shows the debug lines, Escape quits.\n";
}

struct PlayOptions {
    RunOptions run;
    std::string screenshot;
    bool probe = false;
    bool debugLines = false;
};

/// The play options are those of `skylatch run` plus the window's own.
PlayOptions ParsePlayOptions(int argc, char** argv, bool& help) {
    PlayOptions o;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--probe") o.probe = true;
        else if (a == "--debug-lines") o.debugLines = true;
        else if (a == "--screenshot") {
            if (i + 1 >= argc) throw UsageError("--screenshot needs a value");
            o.screenshot = argv[++i];
        } else rest.push_back(std::move(a));
    }
    o.run = ParseRunOptions(rest, help);
    if (!o.screenshot.empty() && o.run.frames < 0) o.run.frames = 1;
    return o;
}

std::string DataFolderOf(const RunOptions& o) {
    if (o.settings.empty()) return SettingsStore::DefaultDataFolder();
    size_t slash = o.settings.rfind('/');
    return slash == std::string::npos ? "." : o.settings.substr(0, slash);
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// One window's game: events, input, the engine's frame and drawing, one call per rendered frame
/// (the browser's main loop calls the same kind of function).
class PlayLoop {
public:
    PlayLoop(Engine& engine, const PlayOptions& options, desktop::Window& window)
        : engine_(engine), options_(options), window_(window), router_(engine) {
        window_.SetPointerEvents({[this](float x, float y) { router_.Press(x, y); },
                                  [this](float x, float y) { router_.Move(x, y); },
                                  [this](float x, float y) { router_.Release(x, y); }});
        PrepareEngine(engine_, options.run.scene, options.run.seed, options.run.settings, window.FramebufferWidth(),
                      window.FramebufferHeight());
        session_.emplace(engine_, options_.run, std::cout);
        engine_.LoadSceneNow(0);
        endsBySession_ = options.run.frames > 0 || options.run.autopilot;
        fixedClock_ = !options.screenshot.empty();
        renderer_.Settings().debugLines = options.debugLines;
        last_ = desktop::NowSeconds();
    }

    /// Runs one frame; false when the game is over (window closed, frames done, screenshot taken).
    bool Frame() {
        window_.PollEvents();
        if (window_.ShouldClose()) return false;
        if (window_.TakeDebugToggle()) renderer_.Settings().debugLines = !renderer_.Settings().debugLines;
        const int w = window_.FramebufferWidth(), h = window_.FramebufferHeight();
        engine_.SetScreenSize(w, h);
        float kh = 0, kv = 0;
        window_.KeyboardAxes(kh, kv);
        router_.SetKeyboard(kh, kv);
        router_.BeforeFrame();
        session_->BeforeFrame();

        const double start = desktop::NowSeconds();
        if (fixedClock_) engine_.HeadlessFrame();
        else engine_.Frame(std::min(start - last_, 0.25));
        last_ = start;
        const double updated = desktop::NowSeconds();

        renderer_.Render(engine_, w, h);
        ui_.Render(engine_, router_.Stick(), w, h);
        bool over = endsBySession_ && session_->AfterFrame();
        if (over && !options_.screenshot.empty()) {
            std::string error;
            if (!desktop::SaveScreenshot(options_.screenshot, w, h, error)) {
                std::fprintf(stderr, "skylatch play: %s\n", error.c_str());
                failed_ = true;
            }
        }
        window_.SwapBuffers();
        const double drawn = desktop::NowSeconds();
        updateTimes_.push_back(updated - start);
        frameTimes_.push_back(drawn - start);
        if (over) return false;

        window_.SetVSync(engine_.GetTime().VSyncCount());
        if (!fixedClock_) limiter_.Wait(engine_.GetTime().TargetFrameRate());
        return true;
    }

    bool Failed() const { return failed_; }
    void PrintTimes() const {
        const desktop::RenderStats& r = renderer_.Stats();
        std::fprintf(stderr,
                     "play: %zu frames, median %.2f ms a frame (game %.2f ms, drawing %.2f ms); last frame: %d meshes in %d draws, "
                     "%d particles, %d interface quads\n",
                     frameTimes_.size(), Median(frameTimes_) * 1e3, Median(updateTimes_) * 1e3,
                     (Median(frameTimes_) - Median(updateTimes_)) * 1e3, r.meshes, r.drawCalls, r.particles, ui_.QuadCount());
    }

private:
    Engine& engine_;
    const PlayOptions& options_;
    desktop::Window& window_;
    desktop::Renderer renderer_;
    desktop::UiRenderer ui_;
    desktop::PointerRouter router_;
    desktop::FrameLimiter limiter_;
    std::optional<Session> session_;
    bool endsBySession_ = false;
    bool fixedClock_ = false;
    bool failed_ = false;
    double last_ = 0;
    std::vector<double> frameTimes_, updateTimes_;
};

}  // namespace

int Play(int argc, char** argv) {
    PlayOptions options;
    try {
        bool help = false;
        options = ParsePlayOptions(argc, argv, help);
        if (help) {
            std::fputs(PlayUsage(), stdout);
            return 0;
        }
    } catch (const UsageError& e) {
        std::fprintf(stderr, "skylatch play: %s\n%s", e.what(), PlayUsage());
        return 2;
    }

    desktop::WindowOptions wo;
    wo.width = options.run.screenWidth;
    wo.height = options.run.screenHeight;
    wo.title = "SkyLatch \xE2\x80\x94 saves in " + DataFolderOf(options.run);
    wo.visible = !options.probe;
    std::optional<desktop::Window> window;
    try {
        window.emplace(wo);
    } catch (const desktop::WindowError& e) {
        std::fprintf(stderr, "skylatch play: %s\n", e.what());
        return 1;
    }
    if (options.probe) {
        std::printf("%s, %d samples per pixel\n", window->ContextDescription().c_str(), window->Samples());
        return 0;
    }

    Engine engine;
    std::ofstream traceFile;
    if (options.run.trace == "-") {
        engine.GetTrace().SetWriter([](const std::string& line) { std::fwrite(line.data(), 1, line.size(), stdout), std::fputc('\n', stdout); });
    } else if (!options.run.trace.empty()) {
        traceFile.open(options.run.trace, std::ios::binary | std::ios::trunc);
        if (!traceFile) {
            std::fprintf(stderr, "skylatch play: %s: cannot write the trace file\n", options.run.trace.c_str());
            return 2;
        }
        engine.GetTrace().SetWriter([&traceFile](const std::string& line) { traceFile << line << '\n'; });
    }
    engine.SetAudio(desktop::MakeOpenAlAudio());
    try {
        PlayLoop loop(engine, options, *window);
        while (loop.Frame()) {
        }
        if (std::getenv("SKYLATCH_FRAME_TIMES")) loop.PrintTimes();
        return loop.Failed() ? 1 : 0;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "skylatch play: %s\n", e.what());
        return 2;
    } catch (const SceneFileError& e) {
        std::fprintf(stderr, "skylatch play: %s\n", e.what());
        return 2;
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "skylatch play: %s\n", e.what());
        return 1;
    }
}

}  // namespace skylatch::app

#endif  // SKYLATCH_HAS_DESKTOP
