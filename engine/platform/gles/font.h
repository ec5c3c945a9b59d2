#pragma once
// A TrueType font baked into a signed-distance atlas (stb_truetype), so one atlas serves every
// text size, and text layout: lines split at '\n', each line centred.
//
// Every glyph of the character set has its place in the atlas from the start, but its distance
// field is baked when text first needs it, and the others a few at a time through BakeUntil
// (baking all of them before the first frame was most of the game's start on a phone).
// Whatever the order, the atlas ends the same. The renderer uploads the rows that changed.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace skylatch::gles {

/// The font the user interface uses (Debian's fonts-dejavu-core).
inline constexpr const char* kDefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct GlyphQuad {
    float x0, y0, x1, y1;  ///< screen pixels, top left origin
    float u0, v0, u1, v1;  ///< atlas coordinates
};

class Font {
public:
    /// Loads the font and places its glyphs; they are baked as text needs them. Throws
    /// std::runtime_error when the file cannot be read or parsed.
    explicit Font(const std::string& path);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    struct Extent {
        float width = 0, height = 0;  ///< pixels
        int lines = 0;
    };
    /// Size of `text` (UTF-8) at a font size of `pixels` (the height of a line is 1.2 x pixels).
    Extent Measure(std::string_view text, float pixels) const;
    /// Appends the glyph quads of `text`, each line centred on `centerX`, the first line's top at
    /// `top`. Characters the font lacks are drawn as '?'. Bakes the glyphs not yet in the atlas.
    void Layout(std::string_view text, float pixels, float centerX, float top, std::vector<GlyphQuad>& out) const;

    /// Bakes the glyphs that no text has needed yet, one after the other, while `clock` reads
    /// before `deadline` (a glyph begun just before it ends after it); false once every glyph is
    /// baked.
    bool BakeUntil(double deadline, double (*clock)());
    /// The atlas rows [top, bottom) baked since the last call; false when none were.
    bool TakeChangedRows(int& top, int& bottom);

    /// One channel, `AtlasSize()` squared: 0.5 is the glyph's edge, larger inside. Holds the
    /// glyphs baked so far (the vector itself never moves).
    const std::vector<uint8_t>& Atlas() const { return atlas_; }
    static constexpr int AtlasSize() { return kAtlas; }
    /// How many atlas units of distance one pixel of the baked size spans (for edge softness).
    static constexpr float DistancePerPixel() { return kDistanceScale / 255.0f; }
    static constexpr float BakePixels() { return kBake; }

private:
    static constexpr int kAtlas = 1024;
    static constexpr float kBake = 48;            // the size glyphs are baked at, pixels
    static constexpr int kPadding = 8;            // distance field reach around a glyph, pixels
    static constexpr float kDistanceScale = 16;   // atlas units per pixel of distance
    struct Glyph {
        int index = 0;                 // glyph index in the font
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
        float xoff = 0, yoff = 0;      // quad offset from the pen on the baseline, bake pixels
        float width = 0, height = 0;   // quad size, bake pixels
        float advance = 0;             // bake pixels
        int x = 0, y = 0;              // its place in the atlas, pixels (width 0: none)
        mutable bool baked = false;    // its distance field is in the atlas
    };
    const Glyph& Find(uint32_t codepoint) const;
    float LineWidth(std::string_view line, float scale) const;
    /// Gives `codepoint` its glyph's metrics and place, as the atlas fills in the character set's order.
    void Place(uint32_t codepoint, int& penX, int& penY, int& rowHeight);
    /// Writes the glyph's distance field into its place, once.
    void Bake(const Glyph& g) const;

    std::vector<unsigned char> file_;
    struct Info;
    Info* info_;
    float scale_ = 1;  // font units to bake pixels
    float ascent_ = 0;
    std::unordered_map<uint32_t, Glyph> glyphs_;
    std::vector<uint32_t> set_;  // the placed code points in order
    size_t nextToBake_ = 0;      // BakeUntil's place in set_
    // Baking is how const text layout fills the atlas.
    mutable std::vector<uint8_t> atlas_;
    mutable int changedTop_ = 0, changedBottom_ = 0;  // rows baked since TakeChangedRows
};

/// Decodes the next UTF-8 code point at `i` and advances it; malformed bytes give U+FFFD.
uint32_t NextCodepoint(std::string_view s, size_t& i);

}  // namespace skylatch::gles
