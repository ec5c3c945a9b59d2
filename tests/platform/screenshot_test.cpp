// End to end: `skylatch play` under a virtual display draws the demo scene with its user
// interface into a screenshot and plays its music into openal-soft's wave-file output.
#ifdef SKYLATCH_HAS_DESKTOP
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "tests/app/run_process.h"

namespace {

namespace fs = std::filesystem;
using skylatch::testing::OnPath;

/// The largest absolute sample of a 32-bit float WAV (openal-soft's wave output), or -1.
float PeakOfFloatWav(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return -1;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            // While the device is open the header's size may still read 0: take what is there.
            size_t end = size == 0 || at + 8 + size > bytes.size() ? bytes.size() : at + 8 + size;
            float peak = 0;
            for (size_t p = at + 8; p + 4 <= end; p += 4) {
                float v;
                std::memcpy(&v, &bytes[p], 4);
                if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
            }
            return peak;
        }
        at += 8 + size + (size & 1);
    }
    return -1;
}

TEST(DesktopScreenshot, PlayDrawsTheSceneAndItsInterfaceAndPlaysItsMusic) {
    if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    const fs::path dir = fs::temp_directory_path() / ("skylatch-shot-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path png = dir / "frame.png", wav = dir / "sound.wav", conf = dir / "alsoft.conf";
    std::ofstream(conf) << "[general]\ndrivers = wave\n[wave]\nfile = " << wav.string() << "\n";

    // The GL driver leaves allocations behind at exit in a module it has already unloaded, which
    // a leak checker cannot attribute; leaks of our own code are checked by the in-process tests.
    const std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" ALSOFT_DRIVERS=wave ALSOFT_CONF='" +
                                conf.string() + "' xvfb-run -a -s '-screen 0 540x960x24' '" SKYLATCH_BINARY
                                "' play --scene '" SKYLATCH_TEST_DATA "/scenes/desktop_demo.json' --frames 30 --screenshot '" +
                                png.string() + "' --settings '" + (dir / "settings.json").string() + "' >'" +
                                (dir / "log.txt").string() + "' 2>&1";
    int status = std::system(command.c_str());
    std::ifstream logFile(dir / "log.txt");
    std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    ASSERT_EQ(status, 0) << log;

    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr) << log;
    ASSERT_EQ(w, 540);
    ASSERT_EQ(h, 960);
    auto at = [&](int x, int y) { return pixels + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3; };

    std::set<int> colours;
    for (int y = 0; y < h; y += 3)
        for (int x = 0; x < w; x += 3) {
            const unsigned char* p = at(x, y);
            colours.insert((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
        }
    EXPECT_GT(colours.size(), 300u) << "a scene, not a blank or flat frame";

    // The green ground below the character.
    const unsigned char* ground = at(270, 560);
    EXPECT_GT(ground[1], ground[0]);
    EXPECT_GT(ground[1], ground[2]);

    // The start button: its yellow body (centre 270, 760; 300 x 90) and its dark label.
    const unsigned char* body = at(150, 790);
    EXPECT_NEAR(body[0], 255, 25);
    EXPECT_NEAR(body[1], 199, 25);
    EXPECT_NEAR(body[2], 64, 30);
    int label = 0;
    for (int y = 730; y < 790; ++y)
        for (int x = 130; x < 410; ++x) {
            const unsigned char* p = at(x, y);
            if (p[0] < 110 && p[1] < 110 && p[2] < 140) ++label;
        }
    EXPECT_GT(label, 300) << "the label's letters";
    stbi_image_free(pixels);

    EXPECT_GT(PeakOfFloatWav(wav), 0.01f) << "the theme played on load reaches the output";
    fs::remove_all(dir);
}

}  // namespace
#endif
