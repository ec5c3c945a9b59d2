#include "app/runner.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>

#include "app/recording.h"
#include "engine/scenefile/scene_loader.h"

namespace skylatch::app {

int ExitCodeOf(const char* command, const std::string& usage, const std::function<int()>& body) {
    try {
        return body();
    } catch (const OptionError& e) {
        std::fprintf(stderr, "skylatch %s: %s\n%s", command, e.what(), usage.c_str());
        return 2;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "skylatch %s: %s\n", command, e.what());
        return 2;
    } catch (const SceneFileError& e) {
        std::fprintf(stderr, "skylatch %s: %s\n", command, e.what());
        return 2;
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "skylatch %s: %s\n", command, e.what());
        return 1;
    }
}

namespace {
volatile std::sig_atomic_t stopRequested = 0;
extern "C" void RequestStop(int) { stopRequested = 1; }
}  // namespace

void EndSessionsOnSignals() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, RequestStop);
}

bool StopRequested() { return stopRequested != 0; }

int Run(const std::vector<std::string>& args, const std::function<int(Options&)>& drawInAWindow) {
    return ExitCodeOf("run", Usage(Command::Run), [&] {
        Options options = ParseOptions(Command::Run, args);
        if (options.help) {
            std::fputs(Usage(Command::Run).c_str(), stdout);
            return 0;
        }
        EndSessionsOnSignals();
        if (!options.screenshot.empty()) {
            if (!drawInAWindow) throw UsageError("--screenshot-at draws in a window, and this build has none");
            return drawInAWindow(options);
        }
        std::optional<Script> script;
        if (!options.run.script.empty()) script = LoadScript(options.run.script);
        const StoreChoice store = ChooseStore(options, script, "");
        CheckOutputs(options);
        TraceOutput trace(options.run, "run");
        Engine engine;
        trace.Attach(engine.GetTrace());
        if (script) PrepareReplay("run", options.run, *script, options.run.settings);
        const RunOptions& o = options.run;
        PrepareEngine(engine, o.scene, o.seed, o.settings, o.screenWidth, o.screenHeight);
        Session session(engine, o, std::cout, std::move(script));
        if (store.scratch && o.trace != "-") std::printf("%s\n", store.Notice().c_str());
        engine.LoadSceneNow(0);
        do {
            if (session.BeforeFrame()) engine.Frame(session.FrameSeconds());
        } while (!session.AfterFrame() && !StopRequested() && !trace.PipeClosed());
        const bool stopped = session.EndReason().empty() && StopRequested();
        session.End(stopped ? "signal" : session.EndReason());
        if (!trace.Finish()) return trace.PipeClosed() ? kClosedPipe : 1;
        int code = 0;
        if (stopped) {
            std::fprintf(stderr, "skylatch run: ended by a signal after %lld frames\n", static_cast<long long>(session.FramesRun()));
            code = 1;
        } else if (o.autopilot && session.EndReason() != "levels") {
            std::fprintf(stderr, "skylatch run: the autopilot completed %d of %d levels in %lld frames (frame cap reached)\n",
                         session.CompletedLevels(), o.levels, static_cast<long long>(session.FramesRun()));
            code = 1;
        } else if (o.trace.empty() && !o.autopilot) {
            std::printf("ran %lld frames (%s), %zu run-time errors\n", static_cast<long long>(session.FramesRun()),
                        session.EndReason().c_str(), engine.ErrorCount());
        }
        return FinishStandardOutput("run", code);
    });
}

}  // namespace skylatch::app
