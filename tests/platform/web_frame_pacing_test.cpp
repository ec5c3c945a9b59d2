// The browser loop's pacing (engine/platform/web/frame_pacing.h) against the page clocks of the
// three engines: exact, rounded to 0.1 ms, and rounded to 1 ms (WebKit, Gecko), with the
// animation frames' own jitter, on 60, 90 and 120 Hz displays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform/web/frame_pacing.h"

namespace {

using skylatch::platform::GameFrameDue;

struct Display {
    int hz;
    double clockStepMs;  // 0: exact
    double jitterMs;     // each animation frame comes up to this early or late
};

/// Ten seconds of animation frames; returns how many animation frames lie between successive game
/// frames at 30 game frames a second.
std::vector<int> GameFrameSpacing(const Display& d) {
    std::uint32_t seed = 12345;
    auto jitter = [&] {  // a fixed sequence in [-1, 1]
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1u << 23) - 1.0;
    };
    std::vector<int> spacing;
    double last = -1e9;
    int lastFrame = 0;
    for (int frame = 0; frame < d.hz * 10; ++frame) {
        double now = 1000.0 + frame * 1000.0 / d.hz + d.jitterMs * jitter();
        if (d.clockStepMs > 0) now = std::floor(now / d.clockStepMs) * d.clockStepMs;
        if (!GameFrameDue(now, last, 30)) continue;
        if (last > 0) spacing.push_back(frame - lastFrame);
        last = now;
        lastFrame = frame;
    }
    return spacing;
}

TEST(WebFramePacing, ThirtyGameFramesASecondOnEveryDisplayWithACoarseClock) {
    const Display displays[] = {
        {60, 0, 0},   {60, 0.1, 0.5},  {60, 1.0, 0},  {60, 1.0, 1.0},
        {90, 0, 0},   {90, 0.1, 0.5},  {90, 1.0, 0},  {90, 1.0, 1.0},
        {120, 0, 0},  {120, 0.1, 0.5}, {120, 1.0, 0}, {120, 1.0, 1.0},
    };
    for (const Display& d : displays) {
        SCOPED_TRACE(std::to_string(d.hz) + " Hz, clock step " + std::to_string(d.clockStepMs) + " ms, jitter " +
                     std::to_string(d.jitterMs) + " ms");
        const std::vector<int> spacing = GameFrameSpacing(d);
        // Every game frame is the same number of animation frames after the last: no frame is
        // dropped or doubled, and ten seconds give 300 game frames.
        ASSERT_EQ(spacing.size() + 1, 300u);
        for (int s : spacing) ASSERT_EQ(s, d.hz / 30);
    }
}

TEST(WebFramePacing, AGameWithoutARateRunsEveryAnimationFrame) {
    EXPECT_TRUE(GameFrameDue(1000.0, 999.0, 0));
    EXPECT_TRUE(GameFrameDue(1000.0, 1000.0, 0));
}

}  // namespace
