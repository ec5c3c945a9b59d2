// libFuzzer target: scene files, loaded and played for a few headless frames.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    skylatch::fuzz::RunSceneInput({reinterpret_cast<const char*>(data), size});
    return 0;
}
