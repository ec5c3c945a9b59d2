#include "app/cli.h"

#include <algorithm>
#include <cstdio>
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
}  // namespace

int Main(int argc, char** argv) {
    const std::string cmd = argc >= 2 ? argv[1] : "";
    std::vector<std::string> rest(argv + (argc >= 2 ? 2 : 1), argv + argc);
#ifdef SKYLATCH_HAS_PLATFORM
    // `run --screenshot-at F FILE` draws frame F of the run: the window plays it on the headless
    // clock, as `play --frames F --screenshot FILE`.
    if (auto at = std::find(rest.begin(), rest.end(), "--screenshot-at"); cmd == "run" && at != rest.end()) {
        if (rest.end() - at < 3) {
            std::fprintf(stderr, "skylatch run: --screenshot-at takes a frame and a PNG file\n");
            return 2;
        }
        std::vector<std::string> args(rest.begin(), at);
        args.insert(args.end(), at + 3, rest.end());
        args.insert(args.end(), {"--frames", at[1], "--screenshot", at[2]});
        return Play(args);
    }
    if (cmd == "play") return Play(rest);
#endif
    if (cmd == "run") return Run(rest);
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

}  // namespace skylatch::app
