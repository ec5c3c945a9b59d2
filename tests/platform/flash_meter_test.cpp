// The flash meter on made-up frame sequences: how fast, how strong, how big and how red a
// flicker must be before it counts, and that fades count like jumps.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "tests/platform/flash_meter.h"

namespace {

using skylatch::testing::FlashMeter;
using Rgb = std::array<unsigned char, 3>;

constexpr int kSide = 20, kFps = 60;

/// A square wave between two colours over the left `share` of the screen (the rest stays at
/// `b`): `hertz` full periods a second, each half held, or ramped over `rampFrames` frames.
struct Flicker {
    const char* name;
    Rgb a, b;
    float hertz;
    float share = 1;
    int rampFrames = 0;
    int general, red;  ///< changes expected in the worst second, over a quarter of the screen
};

/// 0 or 1: which colour frame `f` shows, with ramps between them.
float Phase(const Flicker& c, int f) {
    const float half = kFps / c.hertz / 2;
    const float into = std::fmod(static_cast<float>(f), 2 * half);
    const float ramp = static_cast<float>(std::max(c.rampFrames, 1));
    if (into < half) return std::min(1.0f, into / ramp);
    return std::max(0.0f, 1 - (into - half) / ramp);
}

FlashMeter::Worst Measured(const Flicker& c, bool red) {
    FlashMeter meter(kSide, kSide, kFps);
    std::vector<unsigned char> frame(kSide * kSide * 3);
    for (int f = 0; f < 2 * kFps; ++f) {
        const float t = Phase(c, f);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const bool flickers = x < static_cast<int>(std::lround(c.share * kSide));
                for (int k = 0; k < 3; ++k) {
                    const float v = flickers ? c.b[k] + (c.a[k] - c.b[k]) * t : c.b[k];
                    frame[(y * kSide + x) * 3 + k] = static_cast<unsigned char>(std::lround(v));
                }
            }
        meter.Add(frame.data());
    }
    return red ? meter.Red() : meter.General();
}

constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kPale{240, 240, 240}, kGrey{128, 128, 128}, kGreyish{140, 140, 140};
constexpr Rgb kRed{255, 0, 0}, kDarkRed{200, 0, 0}, kPink{255, 128, 128};

TEST(FlashMeter, CountsChangesByStrengthSizeSpeedAndRedness) {
    const Flicker cases[] = {
        {"black-white at 3 Hz: six changes, the limit", kBlack, kWhite, 3, 1, 0, 6, 0},
        {"black-white at 4 Hz: eight", kBlack, kWhite, 4, 1, 0, 8, 0},
        {"faded over 6 frames at 4 Hz: still eight", kBlack, kWhite, 4, 1, 6, 8, 0},
        {"at 10 Hz over a fifth of the screen: too small", kBlack, kWhite, 10, 0.2f, 0, 0, 0},
        {"at 10 Hz over three tenths of it", kBlack, kWhite, 10, 0.3f, 0, 20, 0},
        {"white and pale: both brighter than 0.8", kWhite, kPale, 10, 1, 0, 0, 0},
        {"greys 0.02 apart: too weak", kGrey, kGreyish, 10, 1, 0, 0, 0},
        {"red and black: a flash of both kinds", kRed, kBlack, 5, 1, 0, 10, 10},
        {"red and dark red: only a red flash", kRed, kDarkRed, 5, 1, 0, 0, 10},
        {"pink and black: not red enough", kPink, kBlack, 5, 1, 0, 10, 0},
        {"still", kGrey, kGrey, 5, 1, 0, 0, 0},
    };
    for (const Flicker& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Measured(c, false).changes, c.general);
        EXPECT_EQ(Measured(c, true).changes, c.red);
    }
}

TEST(FlashMeter, NamesTheFrameTheWorstSecondEndsAt) {
    // Four flashes in the first half second, then a still screen.
    FlashMeter meter(kSide, kSide, kFps);
    std::vector<unsigned char> frame(kSide * kSide * 3);
    for (int f = 0; f < 3 * kFps; ++f) {
        const bool white = f < 32 && (f / 4) % 2 == 1;
        std::fill(frame.begin(), frame.end(), white ? 255 : 0);
        meter.Add(frame.data());
    }
    EXPECT_EQ(meter.General().changes, 8);
    EXPECT_EQ(meter.General().Flashes(), 4);
    EXPECT_EQ(meter.General().frame, 32) << "the eighth change, the first frame back to black after the last white";
    EXPECT_EQ(meter.Frames(), 3 * kFps);
}

}  // namespace
