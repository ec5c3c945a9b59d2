/*
 * Measures how well text on the screen stands out from what is behind it. DrawnLabels collects the
 * current scene's visible texts with their rectangles and font sizes in screen pixels, and
 * LabelContrast takes one of them with the rendered image. It lays the text out again, uses the
 * font's distance atlas to sort pixels into strokes and surroundings, and compares the luminance
 * of the two groups. Label and image must therefore belong to the same frame and screen size.
 */
#ifdef SKYLATCH_HAS_PLATFORM
#include "tests/platform/label_contrast.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "tests/platform/flash_meter.h"

namespace skylatch::testing {

std::vector<Label> DrawnLabels(Engine& engine, int width, int height) {
    std::vector<Label> out;
    for (Component* c : engine.CurrentScene().ComponentsOfType(TypeRegistry::Of<Text>())) {
        const auto* text = static_cast<const Text*>(c);
        const auto* rect = c->Owner().GetComponent<UiRect>();
        if (!c->Owner().ActiveInHierarchy() || text->debug || text->text.empty() || !rect) continue;
        out.push_back({c->Owner().Path(), text->text, rect->ScreenRect(width, height), text->fontSize * UiScale(width, height)});
    }
    return out;
}

Contrast LabelContrast(const gles::Font& font, const Label& label, const unsigned char* rgb, int width, int height) {
    const std::vector<uint8_t>& atlas = font.Atlas();
    const int atlasSize = gles::Font::AtlasSize();
    // How much the atlas value changes over one screen pixel. A label drawn at half the baked size
    // doubles it, since each screen pixel then spans two baked ones.
    const float perPixel = gles::Font::DistancePerPixel() * gles::Font::BakePixels() / label.pixels;
    const gles::Font::Extent e = font.Measure(label.text, label.pixels);
    std::vector<gles::GlyphQuad> glyphs;
    // Layout takes the line's centre for x but the text's top for y: a rectangle at y 100 and 60
    // high with text 30 high starts at 115.
    font.Layout(label.text, label.pixels, label.rect.x + label.rect.w * 0.5f, label.rect.y + (label.rect.h - e.height) * 0.5f, glyphs);
    std::vector<float> inside, beside;
    for (const auto& g : glyphs)
        for (int y = static_cast<int>(g.y0); y < static_cast<int>(std::ceil(g.y1)); ++y)
            for (int x = static_cast<int>(g.x0); x < static_cast<int>(std::ceil(g.x1)); ++x) {
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                // Samples at the pixel's centre, hence the added 0.5, and maps its place in the
                // quad linearly to the atlas.
                const float u = g.u0 + (x + 0.5f - g.x0) / (g.x1 - g.x0) * (g.u1 - g.u0);
                const float v = g.v0 + (y + 0.5f - g.y0) / (g.y1 - g.y0) * (g.v1 - g.v0);
                const int ax = std::clamp(static_cast<int>(u * atlasSize), 0, atlasSize - 1);
                const int ay = std::clamp(static_cast<int>(v * atlasSize), 0, atlasSize - 1);
                const float d = atlas[static_cast<size_t>(ay) * atlasSize + ax] / 255.0f;
                const float l = RelativeLuminance(rgb + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3);
                // The value 0.5 is the outline. Pixels between the two groups mix text and
                // background at the smoothed edge and would blur both, so they are left out.
                if (d >= 0.5f + 0.6f * perPixel) inside.push_back(l);
                else if (d <= 0.5f - 0.75f * perPixel && d >= 0.5f - 1.5f * perPixel) beside.push_back(l);
            }
    Contrast c{0, inside.size(), beside.size()};
    // With either group empty the ratio stays 0, below the 1 that any real comparison yields at
    // least; the counts show which group was missing.
    if (inside.empty() || beside.empty()) return c;
    std::sort(inside.begin(), inside.end());
    std::sort(beside.begin(), beside.end());
    const float text = inside[inside.size() / 2];                                      // the strokes
    const float back = beside[std::min(beside.size() - 1, beside.size() * 95 / 100)];  // the brightest beside them
    c.ratio = (std::max(text, back) + 0.05f) / (std::min(text, back) + 0.05f);
    return c;
}

}  // namespace skylatch::testing
#endif  // SKYLATCH_HAS_PLATFORM
