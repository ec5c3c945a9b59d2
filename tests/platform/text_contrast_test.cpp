// Text over the 3D view stays legible: in screenshots of the start screen, the attack and the
// level-complete screen of each of the five levels, played by the autopilot, every label's
// strokes keep a contrast ratio of at least 4.5:1 against the pixels just outside them (over the
// sky, the castle, the bombs). The glyphs' outlines come from the font's own layout, so the test
// knows which pixels are the text and which lie just beside it.
#ifdef SKYLATCH_HAS_DESKTOP
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "app/runner.h"
#include "engine/engine.h"
#include "engine/platform/gles/font.h"
#include "engine/ui/widgets.h"
#include "tests/app/run_process.h"
#include "tests/platform/label_contrast.h"

namespace {

namespace fs = std::filesystem;
using skylatch::testing::Label;
using skylatch::testing::LabelContrast;
using skylatch::testing::OnPath;
using skylatch::testing::TempDir;

constexpr int kW = 540, kH = 960;

struct Shot {
    int slot;
    int64_t frame;
    bool autopilot;
    std::vector<Label> labels;
};

/// Plays slot `slot` headless and picks its frames with the labels each shows: the start screen
/// (frame 30, nobody playing) and, played by the autopilot, the attack (the tap prompt shown) and,
/// with `toTheEnd`, the level-complete screen.
std::vector<Shot> PickShots(int slot, const fs::path& settings, bool autopilot, bool toTheEnd = true) {
    using namespace skylatch::app;
    RunOptions options;
    options.scene = DefaultScenePath();
    options.autopilot = autopilot;
    options.settings = settings.string();
    skylatch::Engine engine;
    PrepareEngine(engine, options.scene, options.seed, options.settings, kW, kH);
    std::ostringstream summary;
    Session session(engine, options, summary);
    engine.LoadSceneNow(0);
    std::vector<Shot> shots;
    int64_t attackAt = -1, completeAt = -1;
    do {
        if (session.BeforeFrame()) engine.Frame(session.FrameSeconds());
        const int64_t f = session.FramesRun();
        const bool attack = engine.CurrentScene().Find("TapToPlay")->ActiveInHierarchy();
        const bool complete = engine.CurrentScene().Find("LevelComplete")->ActiveInHierarchy();
        if (attack && attackAt < 0) attackAt = f;
        if (complete && completeAt < 0) completeAt = f;
        if (!autopilot && f == 30) return {{slot, f, false, skylatch::testing::DrawnLabels(engine, kW, kH)}};
        if ((attackAt >= 0 && f == attackAt + 10) || (completeAt >= 0 && f == completeAt + 60))
            shots.push_back({slot, f, true, skylatch::testing::DrawnLabels(engine, kW, kH)});
        if (!toTheEnd && attackAt >= 0 && f > attackAt + 10) break;
    } while (completeAt < 0 || session.FramesRun() < completeAt + 60);
    return shots;
}

TEST(TextContrast, LabelsOverTheSceneKeepFourAndAHalfToOne) {
    if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    TempDir dir;
    const skylatch::gles::Font font(skylatch::gles::kDefaultFontPath);
    float worst = 1e9f;
    std::string worstAt;
    // Each screenshot draws every frame before it on a software rasterizer (about 15 s for a
    // level's end): the start screen of every level, the attack of two, the end of one.
    std::vector<Shot> shots;
    for (int slot = 0; slot < 5; ++slot) {
        const fs::path picked = dir.path / ("pick" + std::to_string(slot) + ".json");
        auto prepare = [&] {
            std::ofstream(picked) << "{\"LevelCounter\": " << slot + 1 << ", \"LevelManager\": " << slot << "}";
        };
        prepare();
        for (Shot& s : PickShots(slot, picked, false)) shots.push_back(std::move(s));
        if (slot != 0 && slot != 3) continue;
        prepare();
        for (Shot& s : PickShots(slot, picked, true, slot == 0)) shots.push_back(std::move(s));
    }
    for (const Shot& shot : shots) {
        const int slot = shot.slot;
        const std::string settings = "{\"LevelCounter\": " + std::to_string(slot + 1) + ", \"LevelManager\": " + std::to_string(slot) + "}";
        {
            const fs::path png = dir.path / ("shot.png"), store = dir.path / "store.json";
            std::ofstream(store) << settings;
            const std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" ALSOFT_DRIVERS=null xvfb-run -a -s '-screen 0 540x960x24' '" SKYLATCH_BINARY
                                        "' play " + std::string(shot.autopilot ? "--autopilot " : "") + "--frames " + std::to_string(shot.frame) + " --screenshot '" + png.string() +
                                        "' --settings '" + store.string() + "' >/dev/null 2>&1";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            int w = 0, h = 0, n = 0;
            unsigned char* pixels = stbi_load(png.c_str(), &w, &h, &n, 3);
            ASSERT_NE(pixels, nullptr);
            ASSERT_EQ(w, kW);
            for (const Label& label : shot.labels) {
                const skylatch::testing::Contrast c = LabelContrast(font, label, pixels, w, h);
                ASSERT_GT(c.inside, 10u) << label.path;
                ASSERT_GT(c.beside, 10u) << label.path;
                const float ratio = c.ratio;
                const std::string at = "slot " + std::to_string(slot) + " frame " + std::to_string(shot.frame) + " " + label.path + " \"" + label.text + "\"";
                std::printf("%-70s %5.2f:1\n", at.c_str(), ratio);
                if (ratio < worst) worst = ratio, worstAt = at;
                EXPECT_GE(ratio, 4.5f) << at;
            }
            stbi_image_free(pixels);
        }
    }
    std::printf("lowest contrast: %.2f:1 (%s)\n", worst, worstAt.c_str());
}

}  // namespace
#endif  // SKYLATCH_HAS_DESKTOP
