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
        std::vector<std::string> args = {"play"};
        args.insert(args.end(), rest.begin(), at);
        args.insert(args.end(), at + 3, rest.end());
        args.insert(args.end(), {"--frames", at[1], "--screenshot", at[2]});
        std::vector<char*> pointers;
        for (std::string& a : args) pointers.push_back(a.data());
        return Play(static_cast<int>(pointers.size()), pointers.data());
    }
    if (cmd == "play") return Play(argc - 1, argv + 1);
#endif
    if (cmd == "run") return Run(rest);
    if (cmd == "--help" || cmd == "help") {
        std::printf("usage: skylatch run [options]   headless game (see skylatch run --help)\n"
                    "       skylatch play [options]  the game in a window\n");
        return 0;
    }
    std::fprintf(stderr, "usage: skylatch run|play [options]; 'skylatch run --help' lists the options\n");
    return 2;
}

}  // namespace skylatch::app
