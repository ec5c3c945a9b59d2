// The five levels the autopilot plays (the first only under the sanitizers), drawn frame by frame
// as the window draws them: no part of the picture a quarter of the screen large flashes more
// than three times in any second (every frame, at 180 x 320), and every label over the scene keeps
// 4.5:1 against what is behind it (every 10th frame at 540 x 960; SKYLATCH_EVERY_FRAME=1 measures
// every frame, as bench/frame-sweep does). The test starts itself again under xvfb-run when no
// display is there.
#ifdef SKYLATCH_HAS_DESKTOP
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "engine/engine.h"
#include "engine/platform/gles/font.h"
#include "tests/app/run_process.h"
#include "tests/platform/flash_meter.h"
#include "tests/platform/frame_sweep.h"
#include "tests/platform/label_contrast.h"

namespace {

using namespace skylatch::testing;

/// With SKYLATCH_SWEEP_PNG=FILE and SKYLATCH_SWEEP_FRAMES=FIRST-LAST, writes those frames side by
/// side, eight to a row, into one PNG to look at.
void KeepToLookAt(int64_t frame, const unsigned char* rgb, int width, int height) {
    static std::vector<unsigned char> sheet;
    const char* png = std::getenv("SKYLATCH_SWEEP_PNG");
    const char* range = std::getenv("SKYLATCH_SWEEP_FRAMES");
    long long first = 0, last = -1;
    if (!png || !range || std::sscanf(range, "%lld-%lld", &first, &last) != 2 || frame < first || frame > last) return;
    constexpr int kColumns = 8;
    const int count = static_cast<int>(last - first + 1), rows = (count + kColumns - 1) / kColumns;
    const size_t sheetW = static_cast<size_t>(width) * kColumns;
    sheet.resize(sheetW * static_cast<size_t>(height * rows) * 3);
    const int i = static_cast<int>(frame - first);
    for (int y = 0; y < height; ++y)
        std::copy_n(rgb + static_cast<size_t>(y) * static_cast<size_t>(width) * 3, static_cast<size_t>(width) * 3,
                    sheet.begin() + static_cast<std::ptrdiff_t>(((static_cast<size_t>(i / kColumns * height + y)) * sheetW + static_cast<size_t>(i % kColumns * width)) * 3));
    if (frame == last) stbi_write_png(png, static_cast<int>(sheetW), height * rows, 3, sheet.data(), static_cast<int>(sheetW) * 3);
}

TEST(AutopilotFrames, NoFlashFasterThanThreeASecondAndEveryLabelLegible) {
    if (!HasDisplay() && !OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    if (RanUnderXvfb()) return;
    const bool everyFrame = std::getenv("SKYLATCH_EVERY_FRAME") && std::string(std::getenv("SKYLATCH_EVERY_FRAME")) == "1";
    const int contrastEvery = everyFrame ? 1 : 10;
    // Under the sanitizers the engine runs several times slower: there the first level (its bomb
    // hit, explosions, landing and confetti) stands for all five.
#ifdef __SANITIZE_ADDRESS__
    const int levels = 1;
#else
    const int levels = 5;
#endif
    constexpr int kSmallW = 180, kSmallH = 320, kW = 540, kH = 960;

    std::unique_ptr<FlashMeter> meter;
    const skylatch::gles::Font font(skylatch::gles::kDefaultFontPath);
    float lowest = 1e9f;
    std::string lowestAt;
    struct Seen {
        int measured = 0, offScreen = 0;
        float lowest = 1e9f;
    };
    std::map<std::string, Seen> byLabel;
    int64_t labelsMeasured = 0, framesWithLabels = 0;
    const DrawTarget flashes{kSmallW, kSmallH, [](int64_t) { return true; },
                             [&](int64_t frame, skylatch::Engine& engine, const unsigned char* rgb) {
                                 // The game's clock runs at a fixed rate: its first frame's length.
                                 const int fps = static_cast<int>(std::lround(1 / engine.GetTime().UnscaledDeltaTime()));
                                 if (!meter) meter = std::make_unique<FlashMeter>(kSmallW, kSmallH, fps);
                                 meter->Add(rgb);
                                 KeepToLookAt(frame, rgb, kSmallW, kSmallH);
                             }};
    const DrawTarget labels{kW, kH, [&](int64_t frame) { return frame % contrastEvery == 0; },
                            [&](int64_t frame, skylatch::Engine& engine, const unsigned char* rgb) {
                                const std::vector<Label> drawn = DrawnLabels(engine, kW, kH);
                                framesWithLabels += drawn.empty() ? 0 : 1;
                                for (const Label& label : drawn) {
                                    const Contrast c = LabelContrast(font, label, rgb, kW, kH);
                                    Seen& seen = byLabel[label.path];
                                    if (c.inside <= 10 || c.beside <= 10) {  // off the screen, or a sliver of it
                                        ++seen.offScreen;
                                        continue;
                                    }
                                    ++labelsMeasured, ++seen.measured;
                                    seen.lowest = std::min(seen.lowest, c.ratio);
                                    const std::string at = "frame " + std::to_string(frame) + " " + label.path + " \"" + label.text + "\"";
                                    if (c.ratio < lowest) lowest = c.ratio, lowestAt = at;
                                    EXPECT_GE(c.ratio, 4.5f) << at;
                                }
                            }};
    const int64_t frames = PlayAndDraw(levels, 1, {flashes, labels});
    ASSERT_TRUE(meter);
    ASSERT_EQ(meter->Frames(), frames);
    const FlashMeter::Worst general = meter->General(), red = meter->Red();
    std::printf("%d levels, %lld frames; most changes in a second over a quarter of the screen: %d (frame %lld), red %d (frame %lld)\n",
                levels, static_cast<long long>(frames), general.changes, static_cast<long long>(general.frame + 1), red.changes,
                static_cast<long long>(red.frame + 1));
    std::printf("labels measured %lld in %lld frames (every %d); lowest contrast %.2f:1 (%s)\n", static_cast<long long>(labelsMeasured),
                static_cast<long long>(framesWithLabels), contrastEvery, lowest, lowestAt.c_str());
    for (const auto& [path, seen] : byLabel)
        std::printf("  %-32s %5d frames measured, %5d off the screen, lowest %.2f:1\n", path.c_str(), seen.measured, seen.offScreen,
                    seen.measured ? seen.lowest : 0.0f);
    EXPECT_LE(general.Flashes(), 3) << "ending at frame " << general.frame + 1;
    EXPECT_LE(red.Flashes(), 3) << "ending at frame " << red.frame + 1;
    EXPECT_GT(framesWithLabels, 0);
    EXPECT_GE(labelsMeasured, framesWithLabels) << "some label was measured in every frame that showed one";
}

}  // namespace
#endif  // SKYLATCH_HAS_DESKTOP
