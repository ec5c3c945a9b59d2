// Text measuring and layout with the user interface's font.
#ifdef SKYLATCH_HAS_PLATFORM
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "engine/platform/gles/font.h"

using namespace skylatch::gles;

namespace {

// Each test gets its own Font, so glyphs baked by one test cannot show up in another's atlas. When
// the font file is missing, SetUp skips before the pointer is filled, and GoogleTest then does not
// run the test body, so the null pointer is never followed.
struct FontLayout : ::testing::Test {
    void SetUp() override {
        if (!std::filesystem::exists(kDefaultFontPath)) GTEST_SKIP() << "no " << kDefaultFontPath;
        font = std::make_unique<Font>(kDefaultFontPath);
    }
    std::unique_ptr<Font> font;
};

TEST_F(FontLayout, LinesAreMeasuredApartAndScaleWithTheSize) {
    Font::Extent one = font->Measure("abc", 20);
    Font::Extent two = font->Measure("ab\nabc", 20);
    EXPECT_EQ(two.lines, 2);
    EXPECT_FLOAT_EQ(two.width, one.width) << "the widest line sets the width";
    EXPECT_FLOAT_EQ(two.height, 2 * one.height);
    EXPECT_NEAR(font->Measure("abc", 40).width, 2 * one.width, 1e-3f);
    EXPECT_GT(font->Measure("W", 20).width, font->Measure("i", 20).width);
    EXPECT_EQ(font->Measure("", 20).width, 0);
}

TEST_F(FontLayout, LayoutCentresEachLineAndSkipsBlanks) {
    std::vector<GlyphQuad> quads;
    font->Layout("Hi\nthere you", 30, 200, 100, quads);
    // "Hi" gives quads 0 and 1, and "there you" gives quads 2 to 9, so the indices below rely on
    // this count and on quads coming out in text order.
    ASSERT_EQ(quads.size(), 2u + 8u) << "one quad per visible glyph, none for the space";
    // The middle of a line is taken from the outer edges of its first and last quads, not from the
    // measured width, hence the tolerance of 4 pixels.
    auto centre = [](const GlyphQuad* first, const GlyphQuad* last) { return (first->x0 + last->x1) * 0.5f; };
    EXPECT_NEAR(centre(&quads[0], &quads[1]), 200, 4);
    EXPECT_NEAR(centre(&quads[2], &quads[9]), 200, 4);
    EXPECT_GT(quads[2].y0, quads[0].y0 + 20) << "the second line sits a line lower";
    EXPECT_GE(quads[0].y0, 100);
    for (const GlyphQuad& q : quads) EXPECT_TRUE(q.u1 > q.u0 && q.v1 > q.v0);

    quads.clear();
    // Six characters are decoded here, two of them spaces, which leaves four quads.
    font->Layout("\xE2\x99\xAA \xC3\xA9 \x01\xFF", 30, 0, 0, quads);  // a note, e-acute, a control byte, a stray byte
    EXPECT_EQ(quads.size(), 4u) << "characters the font lacks still take a place";
}

/// The largest atlas value inside a quad's box: above 0.5 (128) where a stroke was baked.
int Peak(const Font& font, const GlyphQuad& q) {
    // Texture coordinates are fractions of the atlas side, so multiplying by the side gives
    // texels; the atlas is read row by row, one byte per texel.
    const int n = Font::AtlasSize();
    int peak = 0;
    for (int y = static_cast<int>(q.v0 * n); y < static_cast<int>(q.v1 * n); ++y)
        for (int x = static_cast<int>(q.u0 * n); x < static_cast<int>(q.u1 * n); ++x)
            peak = std::max<int>(peak, font.Atlas()[static_cast<size_t>(y) * n + x]);
    return peak;
}

TEST_F(FontLayout, GlyphsBakeWhenFirstLaidOutAndTheAtlasEndsTheSameInAnyOrder) {
    std::vector<GlyphQuad> first, ahead;
    int top = 0, bottom = 0;
    // This has to come before the first Layout, which bakes glyphs and so marks rows as changed.
    EXPECT_FALSE(font->TakeChangedRows(top, bottom)) << "nothing is baked before text needs it";
    font->Layout("Zap!", 30, 100, 0, first);
    ASSERT_EQ(first.size(), 4u);
    for (const GlyphQuad& q : first) EXPECT_GT(Peak(*font, q), 128) << "a laid-out glyph is in the atlas at once";
    ASSERT_TRUE(font->TakeChangedRows(top, bottom));
    EXPECT_LE(top, static_cast<int>(first[0].v0 * Font::AtlasSize()));
    EXPECT_GE(bottom, static_cast<int>(first[0].v1 * Font::AtlasSize()));
    EXPECT_FALSE(font->TakeChangedRows(top, bottom)) << "the rows are taken once";
    // By a deadline, on a clock that moves a millisecond a reading (read before each glyph): a
    // deadline 3.5 ms ahead bakes three glyphs a call, one already past bakes none.
    static double clockNow = 0;
    auto tick = [] { return clockNow += 0.001; };
    // The deadline equals the current time, so the very first reading, a millisecond later, is
    // already past it. The true result says that glyphs are still left to bake.
    EXPECT_TRUE(font->BakeUntil(clockNow, tick));
    EXPECT_FALSE(font->TakeChangedRows(top, bottom)) << "nothing baked past the deadline";
    for (bool more = true; more;) {
        const double before = clockNow;
        // Readings at 1, 2 and 3 ms fall before the deadline and allow a glyph each; the one at 4
        // ms stops the call, so the clock has moved 0.004 s. The final call may run out of glyphs
        // sooner, so only calls that report more work are checked.
        more = font->BakeUntil(clockNow + 0.0035, tick);
        if (more) {
            ASSERT_NEAR(clockNow - before, 0.004, 1e-9) << "three glyphs and the reading that stopped them";
        }
    }
    Font inOrder(kDefaultFontPath);  // everything ahead of any text
    EXPECT_FALSE(inOrder.BakeUntil(std::numeric_limits<double>::infinity(), tick)) << "no deadline: all at once";
    inOrder.Layout("Zap!", 30, 100, 0, ahead);
    ASSERT_EQ(ahead.size(), first.size());
    for (size_t i = 0; i < ahead.size(); ++i) EXPECT_EQ(ahead[i].u0, first[i].u0) << i;
    // Comparing whole atlases works only because the loop above has finished baking the first
    // font; otherwise it would hold little more than the glyphs of "Zap!".
    EXPECT_TRUE(inOrder.Atlas() == font->Atlas()) << "the same atlas whichever glyph was baked first";
}

TEST(Utf8, DecodesAndReplacesMalformedBytes) {
    // The index moves 0, 1, 3, 6, 7, 8: one, two and three bytes for the valid characters, then
    // one byte each for a continuation byte without a lead and a lead byte cut off by the end.
    // Both of those decode to U+FFFD.
    const std::string s = "a\xC3\xA9\xE2\x99\xAA\x80\xC3";
    size_t i = 0;
    EXPECT_EQ(NextCodepoint(s, i), 'a');
    EXPECT_EQ(NextCodepoint(s, i), 0xE9u);
    EXPECT_EQ(NextCodepoint(s, i), 0x266Au);
    EXPECT_EQ(NextCodepoint(s, i), 0xFFFDu);
    EXPECT_EQ(NextCodepoint(s, i), 0xFFFDu);
    EXPECT_EQ(i, s.size());
}

}  // namespace
#endif
