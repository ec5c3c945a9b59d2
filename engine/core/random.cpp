/*
 * Expands a 64-bit seed into two state words, steps them with shifts and xors, and scales the
 * 32-bit draws into float or int ranges.
 */
#include "engine/core/random.h"

namespace skylatch {

static uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

void Random::Seed(uint64_t seed) {
    // SplitMix advances `seed`, so the two words differ and the state cannot be all zero, which
    // xorshift would never leave.
    state_[0] = SplitMix(seed);
    state_[1] = SplitMix(seed);
}

uint32_t Random::NextU32() {
    // xorshift128+
    uint64_t s1 = state_[0];
    const uint64_t s0 = state_[1];
    state_[0] = s0;
    s1 ^= s1 << 23;
    state_[1] = s1 ^ s0 ^ (s1 >> 17) ^ (s0 >> 26);
    return static_cast<uint32_t>((state_[1] + s0) >> 32);
}

float Random::Range(float min, float max) {
    // 2^24 + 1 evenly spaced points from min to max, both included.
    const uint32_t steps = 1u << 24;
    uint32_t k = NextU32() % (steps + 1);
    return min + (max - min) * (static_cast<float>(k) / static_cast<float>(steps));
}

int Random::Range(int min, int max) {
    // An empty range returns without a draw, so the sequence does not advance.
    if (max <= min) return min;
    // Subtracting in 64 bits avoids int overflow; a draw of 2^31 with span 10 then gives offset 5.
    uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
    return static_cast<int>(min + static_cast<int64_t>((static_cast<uint64_t>(NextU32()) * span) >> 32));
}

}  // namespace skylatch
