#include "app/cli.h"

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
    if (cmd == "run") return Run(rest);
#ifdef SKYLATCH_HAS_PLATFORM
    if (cmd == "play") return Play(argc - 1, argv + 1);
#endif
    if (cmd == "--help" || cmd == "help") {
        std::printf("usage: skylatch run [options]   headless game (see skylatch run --help)\n"
                    "       skylatch play [options]  the game in a window\n");
        return 0;
    }
    std::fprintf(stderr, "usage: skylatch run|play [options]; 'skylatch run --help' lists the options\n");
    return 2;
}

}  // namespace skylatch::app
