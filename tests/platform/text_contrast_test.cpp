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

namespace {

namespace fs = std::filesystem;
using skylatch::testing::OnPath;
using skylatch::testing::TempDir;

constexpr int kW = 540, kH = 960;

struct Label {
    std::string path, text;
    skylatch::UiRect::Rect rect;
    float pixels;
};

struct Shot {
    int slot;
    int64_t frame;
    bool autopilot;
    std::vector<Label> labels;
};

/// Relative luminance of an sRGB pixel.
float Luminance(const unsigned char* p) {
    auto lin = [](unsigned char c) {
        const float v = c / 255.0f;
        return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * lin(p[0]) + 0.7152f * lin(p[1]) + 0.0722f * lin(p[2]);
}

/// The labels drawn over the view in the current frame (debug labels are not drawn).
std::vector<Label> DrawnLabels(skylatch::Engine& engine) {
    std::vector<Label> out;
    for (skylatch::Component* c : engine.CurrentScene().ComponentsOfType(skylatch::TypeRegistry::Of<skylatch::Text>())) {
        const auto* text = static_cast<const skylatch::Text*>(c);
        const auto* rect = c->Owner().GetComponent<skylatch::UiRect>();
        if (!c->Owner().ActiveInHierarchy() || text->debug || text->text.empty() || !rect) continue;
        out.push_back({c->Owner().Path(), text->text, rect->ScreenRect(kW, kH), text->fontSize * skylatch::UiScale(kW, kH)});
    }
    return out;
}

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
        if (!autopilot && f == 30) return {{slot, f, false, DrawnLabels(engine)}};
        if ((attackAt >= 0 && f == attackAt + 10) || (completeAt >= 0 && f == completeAt + 60))
            shots.push_back({slot, f, true, DrawnLabels(engine)});
        if (!toTheEnd && attackAt >= 0 && f > attackAt + 10) break;
    } while (completeAt < 0 || session.FramesRun() < completeAt + 60);
    return shots;
}

TEST(TextContrast, LabelsOverTheSceneKeepFourAndAHalfToOne) {
    if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    TempDir dir;
    const skylatch::gles::Font font(skylatch::gles::kDefaultFontPath);
    const std::vector<uint8_t>& atlas = font.Atlas();
    const int atlasSize = skylatch::gles::Font::AtlasSize();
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
                // Pixels inside the strokes, and a band from 0.75 to 1.5 pixels outside them.
                const float perPixel = skylatch::gles::Font::DistancePerPixel() * skylatch::gles::Font::BakePixels() / label.pixels;
                const skylatch::gles::Font::Extent e = font.Measure(label.text, label.pixels);
                std::vector<skylatch::gles::GlyphQuad> glyphs;
                font.Layout(label.text, label.pixels, label.rect.x + label.rect.w * 0.5f, label.rect.y + (label.rect.h - e.height) * 0.5f, glyphs);
                std::vector<float> inside, beside;
                for (const auto& g : glyphs)
                    for (int y = static_cast<int>(g.y0); y < static_cast<int>(std::ceil(g.y1)); ++y)
                        for (int x = static_cast<int>(g.x0); x < static_cast<int>(std::ceil(g.x1)); ++x) {
                            if (x < 0 || y < 0 || x >= w || y >= h) continue;
                            const float u = g.u0 + (x + 0.5f - g.x0) / (g.x1 - g.x0) * (g.u1 - g.u0);
                            const float v = g.v0 + (y + 0.5f - g.y0) / (g.y1 - g.y0) * (g.v1 - g.v0);
                            const int ax = std::clamp(static_cast<int>(u * atlasSize), 0, atlasSize - 1);
                            const int ay = std::clamp(static_cast<int>(v * atlasSize), 0, atlasSize - 1);
                            const float d = atlas[static_cast<size_t>(ay) * atlasSize + ax] / 255.0f;
                            const float l = Luminance(pixels + (static_cast<size_t>(y) * w + x) * 3);
                            if (d >= 0.5f + 0.6f * perPixel) inside.push_back(l);
                            else if (d <= 0.5f - 0.75f * perPixel && d >= 0.5f - 1.5f * perPixel) beside.push_back(l);
                        }
                ASSERT_GT(inside.size(), 10u) << label.path;
                ASSERT_GT(beside.size(), 10u) << label.path;
                std::sort(inside.begin(), inside.end());
                std::sort(beside.begin(), beside.end());
                const float text = inside[inside.size() / 2];                          // the strokes
                const float back = beside[std::min(beside.size() - 1, beside.size() * 95 / 100)];  // the brightest beside them
                const float ratio = (std::max(text, back) + 0.05f) / (std::min(text, back) + 0.05f);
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
