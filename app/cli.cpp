#include "app/cli.h"

#include <cstdio>
#include <cstring>

namespace skylatch::app {

int Main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: skylatch run [options] | skylatch play [options]\n");
        return argc < 2 ? 2 : 0;
    }
    std::fprintf(stderr, "skylatch: unknown command '%s'\n", argv[1]);
    return 2;
}

}  // namespace skylatch::app
