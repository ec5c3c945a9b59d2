#include "app/cli.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/runner.h"
#ifdef SKYLATCH_HAS_PLATFORM
#include "app/play.h"
#endif

namespace skylatch::app {

namespace {
void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: skylatch run [options]   the game headless: the autopilot, a script or N frames\n"
#ifdef SKYLATCH_HAS_PLATFORM
                 "       skylatch play [options]  the game in a window\n"
#endif
                 "       skylatch --version\n"
                 "'skylatch run --help' and 'skylatch play --help' list the options.\n");
}

int RunCommand(const std::string& cmd, const std::vector<std::string>& rest) {
#ifdef SKYLATCH_HAS_PLATFORM
    // `run --screenshot-at F FILE` draws frame F of the run: the window plays it on the headless
    // clock, as `play --frames F --screenshot FILE`.
    const std::function<int(Options&)> drawInAWindow = [](Options& options) { return Play(options); };
    if (cmd == "play") return Play(rest);
#else
    const std::function<int(Options&)> drawInAWindow;
#endif
    if (cmd == "run") return Run(rest, drawInAWindow);
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        PrintUsage(stdout);
        return 0;
    }
    if (cmd == "--version") {
        std::printf("skylatch %s\n", SKYLATCH_VERSION);
        return 0;
    }
    if (!cmd.empty()) std::fprintf(stderr, "skylatch: unknown command '%s'\n", cmd.c_str());
    PrintUsage(stderr);
    return 2;
}

/// Ends the process as a tool whose standard output lost its reader does: by SIGPIPE.
int EndByClosedPipe() {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    return kClosedPipe;  // SIGPIPE is blocked
}
}  // namespace

int Main(int argc, char** argv) {
    // A write to a closed pipe fails with EPIPE instead of killing the process mid-write, so the
    // command ends its session and removes its scratch folder before it ends by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string cmd = argc >= 2 ? argv[1] : "";
    const int code = RunCommand(cmd, std::vector<std::string>(argv + (argc >= 2 ? 2 : 1), argv + argc));
    return code == kClosedPipe ? EndByClosedPipe() : code;
}

}  // namespace skylatch::app
