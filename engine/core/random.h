#pragma once
// The one seeded generator that every random draw of the game goes through, so a run with the
// same seed and inputs draws the same numbers on every platform (no std distributions, whose
// results differ between standard libraries).

#include <cstdint>

namespace skylatch {

class Random {
public:
    explicit Random(uint64_t seed = 1) { Seed(seed); }
    void Seed(uint64_t seed);
    /// Uniform in [min, max], both bounds included.
    float Range(float min, float max);
    /// Uniform in [min, max), the upper bound excluded; min when max <= min.
    int Range(int min, int max);
    uint32_t NextU32();

private:
    uint64_t state_[2];
};

}  // namespace skylatch
