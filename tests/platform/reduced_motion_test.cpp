// `skylatch play --reduced-motion` changes the picture only: the same flight traces byte for byte
// with and without it (the shake service still runs and records), while the picture differs
// where the camera shake moved the view, and without the flag two flights drawn alike agree.
#ifdef SKYLATCH_HAS_DESKTOP
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "tests/app/run_process.h"

namespace {

using skylatch::testing::OnPath;
using skylatch::testing::ReadFile;
using skylatch::testing::TempDir;

std::vector<unsigned char> Pixels(const std::string& png) {
    int w = 0, h = 0, n = 0;
    unsigned char* p = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!p) return {};
    std::vector<unsigned char> out(p, p + static_cast<size_t>(w) * h * 3);
    stbi_image_free(p);
    return out;
}

TEST(ReducedMotion, DrawsNoShakeAndTracesTheSame) {
    if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    TempDir dir;
    auto play = [&](const std::string& name, const std::string& flags) {
        const std::string base = (dir.path / name).string();
        const std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" ALSOFT_DRIVERS=null xvfb-run -a -s '-screen 0 540x960x24' '" SKYLATCH_BINARY
                                    "' play --autopilot --frames 120 " + flags + " --screenshot '" + base + ".png' --settings '" + base +
                                    "/settings.json' --trace '" + base + ".trace' >/dev/null 2>'" + base + ".err'";
        EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(base + ".err");
    };
    play("shaken", "");
    play("again", "");
    play("still", "--reduced-motion");
    const std::string trace = ReadFile(dir.path / "shaken.trace");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(ReadFile(dir.path / "still.trace"), trace) << "reduced motion must not change the game";
    const auto shaken = Pixels((dir.path / "shaken.png").string()), again = Pixels((dir.path / "again.png").string()),
               still = Pixels((dir.path / "still.png").string());
    ASSERT_FALSE(shaken.empty());
    EXPECT_EQ(shaken, again) << "a frame is drawn the same way twice";
    EXPECT_NE(still, shaken) << "the shake moves the picture unless motion is reduced";
}

}  // namespace
#endif  // SKYLATCH_HAS_DESKTOP
