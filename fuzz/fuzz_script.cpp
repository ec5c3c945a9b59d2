// libFuzzer target: input scripts, read and applied to a small scene.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    skylatch::fuzz::RunScriptInput({reinterpret_cast<const char*>(data), size});
    return 0;
}
