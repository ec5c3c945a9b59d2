/*
 * Packs a font's glyphs into one atlas of signed distance fields and lays text out as textured
 * quads. The constructor only measures glyphs and reserves their places; the fields are computed
 * later, by BakeUntil in slices of time or by Find when a glyph is first needed. Each bake widens
 * a band of changed rows, which TakeChangedRows hands over so that the caller can refresh just
 * that part of its copy. Metrics are kept at the kBake size and scaled to the size asked for.
 */
#include "engine/platform/gles/font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <stb/stb_truetype.h>

namespace skylatch::gles {

// stb_truetype keeps a pointer into the font data instead of a copy, so file_ must stay unchanged
// for as long as this is used.
struct Font::Info {
    stbtt_fontinfo font;
};

namespace {
constexpr float kLineHeight = 1.2f;  // of the font size

/// Latin letters and punctuation, Latin-1, and a few symbols a game screen uses.
std::vector<uint32_t> BakedCodepoints() {
    std::vector<uint32_t> cps;
    // The two ranges leave out the control characters, 0 to 31 and 127 to 159.
    for (uint32_t c = 32; c < 127; ++c) cps.push_back(c);
    for (uint32_t c = 160; c < 256; ++c) cps.push_back(c);
    for (uint32_t c : {0x2013u, 0x2014u, 0x2019u, 0x201Cu, 0x201Du, 0x2022u, 0x2026u, 0x2190u, 0x2191u, 0x2192u, 0x2193u,
                       0x2605u, 0x2665u, 0x266Au, 0x2713u, 0xFFFDu})
        cps.push_back(c);
    return cps;
}
}  // namespace

// Decodes one UTF-8 sequence and moves i past it; i must be below s.size(). Malformed input gives
// 0xFFFD but still consumes at least the first byte, so callers' loops end. A byte that breaks a
// sequence is not consumed and starts the next one.
uint32_t NextCodepoint(std::string_view s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i++);
    if (c < 0x80) return c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) > s.size()) return 0xFFFD;
    // The mask keeps the lead byte's payload. For E2 80 93, extra is 2 and the mask 0x0F, leaving
    // 2; the loop then makes 0x80 and 0x2013.
    uint32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        unsigned char n = byte(i);
        if ((n & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (n & 0x3F);
        ++i;
    }
    return cp;
}

Font::Font(const std::string& path) : info_(new Info) {
    std::ifstream in(path, std::ios::binary);
    file_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves file_ empty, which must be ruled out before stb reads
    // its header.
    if (file_.empty() || !stbtt_InitFont(&info_->font, file_.data(), stbtt_GetFontOffsetForIndex(file_.data(), 0))) {
        // The destructor does not run when the constructor throws.
        delete info_;
        throw std::runtime_error("cannot read the font " + path);
    }
    scale_ = stbtt_ScaleForPixelHeight(&info_->font, kBake);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info_->font, &ascent, &descent, &gap);
    // Centre the glyphs in the line box: half the spare height above the ascender.
    float fontHeight = static_cast<float>(ascent - descent) * scale_;
    // The descent is negative, so ascent - descent is the full height, which scale_ makes equal to
    // kBake. The spare height is thus 0.2 of kBake, and half of it goes above.
    ascent_ = static_cast<float>(ascent) * scale_ + (kBake * kLineHeight - fontHeight) * 0.5f;
    atlas_.assign(static_cast<size_t>(kAtlas) * kAtlas, 0);
    int penX = 1, penY = 1, rowHeight = 0;
    for (uint32_t cp : BakedCodepoints()) Place(cp, penX, penY, rowHeight);
}

Font::~Font() { delete info_; }

// Reserves atlas space in rows from left to right, with a free texel between neighbours so that
// filtering does not mix them. The pen and row height carry over from glyph to glyph.
void Font::Place(uint32_t codepoint, int& penX, int& penY, int& rowHeight) {
    int index = stbtt_FindGlyphIndex(&info_->font, static_cast<int>(codepoint));
    // Index 0 means the font lacks the character; leaving it out makes Find fall back to '?'. The
    // replacement character is kept even so.
    if (index == 0 && codepoint != 0xFFFD) return;
    Glyph g;
    g.index = index;
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&info_->font, index, &advance, &bearing);
    g.advance = static_cast<float>(advance) * scale_;
    // The distance field's box: the glyph's pixel box and the padding round it.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBoxSubpixel(&info_->font, index, scale_, scale_, 0, 0, &x0, &y0, &x1, &y1);
    const int w = x1 - x0 + 2 * kPadding, h = y1 - y0 + 2 * kPadding;
    // A blank glyph such as the space has an empty box and needs only its advance.
    if (x0 != x1 && y0 != y1) {
        if (penX + w + 1 > kAtlas) {
            penX = 1;
            penY += rowHeight + 1;
            rowHeight = 0;
        }
        // Once the atlas is full, a glyph keeps its advance but gets no place and is not drawn.
        if (penY + h + 1 <= kAtlas) {
            const float inv = 1.0f / kAtlas;
            g.x = penX, g.y = penY;
            g.u0 = static_cast<float>(penX) * inv, g.v0 = static_cast<float>(penY) * inv;
            g.u1 = static_cast<float>(penX + w) * inv, g.v1 = static_cast<float>(penY + h) * inv;
            g.xoff = static_cast<float>(x0 - kPadding), g.yoff = static_cast<float>(y0 - kPadding);
            g.width = static_cast<float>(w), g.height = static_cast<float>(h);
            penX += w + 1;
            rowHeight = std::max(rowHeight, h);
        }
    }
    g.baked = g.width == 0;  // nothing to draw
    glyphs_[codepoint] = g;
    set_.push_back(codepoint);
}

void Font::Bake(const Glyph& g) const {
    if (g.baked) return;
    // Set before the work, so a glyph whose field cannot be made is not tried again on each use.
    g.baked = true;
    int w = 0, h = 0, xoff = 0, yoff = 0;
    // The value 128 marks the outline, with higher values inside; one pixel of distance changes it
    // by kDistanceScale.
    unsigned char* sdf = stbtt_GetGlyphSDF(&info_->font, scale_, g.index, kPadding, 128, kDistanceScale, &w, &h, &xoff, &yoff);
    if (!sdf) return;
    // The field's box is the one Place measured; the copy never leaves the glyph's place.
    h = std::min(h, static_cast<int>(g.height));
    // Only the copied width is clipped; the source rows are still w bytes apart.
    const size_t row = static_cast<size_t>(std::min(w, static_cast<int>(g.width)));
    for (int y = 0; y < h; ++y)
        std::memcpy(&atlas_[static_cast<size_t>(g.y + y) * kAtlas + static_cast<size_t>(g.x)], sdf + y * w, row);
    stbtt_FreeSDF(sdf, nullptr);
    // The band is half-open and empty when bottom <= top. Rows 10 to 30 joined with 50 to 60
    // become 10 to 60.
    const bool none = changedBottom_ <= changedTop_;
    changedTop_ = none ? g.y : std::min(changedTop_, g.y);
    changedBottom_ = std::max(none ? 0 : changedBottom_, g.y + h);
}

// Returns true while glyphs remain, and the next call resumes there. The clock is read before each
// bake, so the last one may overrun the deadline.
bool Font::BakeUntil(double deadline, double (*clock)()) {
    for (; nextToBake_ < set_.size(); ++nextToBake_) {
        const Glyph& g = glyphs_.at(set_[nextToBake_]);
        if (g.baked) continue;
        if (clock() >= deadline) break;
        Bake(g);
    }
    return nextToBake_ < set_.size();
}

// Taking the band also clears it, so the caller must use the rows now; on false the outputs are
// untouched.
bool Font::TakeChangedRows(int& top, int& bottom) {
    if (changedBottom_ <= changedTop_) return false;
    top = changedTop_, bottom = changedBottom_;
    changedTop_ = changedBottom_ = 0;
    return true;
}

// Bakes on demand, so even measuring text can change the atlas. The font must contain '?', or at()
// throws.
const Font::Glyph& Font::Find(uint32_t codepoint) const {
    auto it = glyphs_.find(codepoint);
    const Glyph& g = it != glyphs_.end() ? it->second : glyphs_.at('?');
    Bake(g);
    return g;
}

// Layout repeats these kerning and advance steps; the two must agree or lines will be off centre.
float Font::LineWidth(std::string_view line, float scale) const {
    float width = 0;
    int previous = -1;
    for (size_t i = 0; i < line.size();) {
        const Glyph& g = Find(NextCodepoint(line, i));
        if (previous >= 0) width += static_cast<float>(stbtt_GetGlyphKernAdvance(&info_->font, previous, g.index)) * scale_ * scale;
        width += g.advance * scale;
        previous = g.index;
    }
    return width;
}

Font::Extent Font::Measure(std::string_view text, float pixels) const {
    Extent e;
    const float scale = pixels / kBake;
    size_t start = 0;
    // Runs at least once, so empty text counts as a line, and a trailing newline adds another. Two
    // lines at 20 pixels are 2 * 20 * 1.2 = 48 high.
    while (true) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        e.width = std::max(e.width, LineWidth(line, scale));
        ++e.lines;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    e.height = static_cast<float>(e.lines) * pixels * kLineHeight;
    return e;
}

// Appends to out without clearing it, and centres each line on centerX by itself.
void Font::Layout(std::string_view text, float pixels, float centerX, float top, std::vector<GlyphQuad>& out) const {
    const float scale = pixels / kBake;
    size_t start = 0;
    float lineTop = top;
    while (true) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        float x = centerX - LineWidth(line, scale) * 0.5f;
        const float baseline = lineTop + ascent_ * scale;
        int previous = -1;
        for (size_t i = 0; i < line.size();) {
            const Glyph& g = Find(NextCodepoint(line, i));
            if (previous >= 0) x += static_cast<float>(stbtt_GetGlyphKernAdvance(&info_->font, previous, g.index)) * scale_ * scale;
            if (g.width > 0) {
                // Y grows downwards, so a glyph above the baseline has a negative yoff.
                float x0 = x + g.xoff * scale, y0 = baseline + g.yoff * scale;
                out.push_back({x0, y0, x0 + g.width * scale, y0 + g.height * scale, g.u0, g.v0, g.u1, g.v1});
            }
            x += g.advance * scale;
            previous = g.index;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
        lineTop += pixels * kLineHeight;
    }
}

}  // namespace skylatch::gles
