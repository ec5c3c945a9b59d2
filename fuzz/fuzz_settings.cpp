// libFuzzer target: the settings file, opened, written and opened again.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_inputs.h"

namespace {
/// One private folder for the whole run, in memory where the system has such a folder.
const std::string& Folder() {
    static const std::string folder = [] {
        std::string pattern = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/skylatch-fuzz-XXXXXX");
        return std::string(::mkdtemp(pattern.data()));
    }();
    return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    skylatch::fuzz::RunSettingsInput({reinterpret_cast<const char*>(data), size}, Folder());
    return 0;
}
