// Decimal text of numbers: the shortest digits of a float, and the scene reader's parse of
// fractions and exponents, written without the floating-point charconv that some C++ libraries lack.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <version>

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#include <charconv>
#endif

#include "engine/core/number_text.h"

using skylatch::ParseDecimal;
using skylatch::ShortestDecimalOf;

TEST(NumberText, ShortestDecimalOfAFloat) {
    struct Case {
        float value;
        double expected;
    };
    // Expected values are doubles: 0.05f widened is about 0.0500000007, so a plain cast to double
    // would fail the first row. The smallest denormal is about 1.4e-45, yet 1e-45 already reads
    // back as the same float.
    const Case cases[] = {
        {0.05f, 0.05},
        {1.0f / 3.0f, 0.33333334},
        {16777216.0f, 16777216.0},
        {100.0f, 100.0},
        {-2.5f, -2.5},
        {std::numeric_limits<float>::max(), 3.4028235e38},
        {std::numeric_limits<float>::denorm_min(), 1e-45},
        {std::numeric_limits<float>::min(), 1.1754944e-38},
        {0.0f, 0.0},
    };
    for (const Case& c : cases) EXPECT_EQ(ShortestDecimalOf(c.value), c.expected) << c.value;
    // Needs the sign bit, since -0.0 == 0.0 would hide a lost sign.
    EXPECT_TRUE(std::signbit(ShortestDecimalOf(-0.0f)));
    EXPECT_EQ(ShortestDecimalOf(std::numeric_limits<float>::infinity()), std::numeric_limits<double>::infinity());
}

TEST(NumberText, ShortestDecimalRoundTripsEveryKindOfFloat) {
    // A spread of bit patterns: every exponent, with varied mantissas.
    uint32_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        // Unsigned wraparound is the modulus here; the odd increment and a multiplier of the form
        // 4k + 1 keep states from repeating within the run.
        state = state * 1664525u + 1013904223u;
        float f;
        std::memcpy(&f, &state, sizeof f);
        if (!std::isfinite(f)) continue;
        const double d = ShortestDecimalOf(f);
        ASSERT_EQ(static_cast<float>(d), f) << i;
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
        ASSERT_EQ(ec, std::errc());
        // No out_of_range from stod: even the smallest float denormal is a normal double.
        ASSERT_EQ(d, std::stod(std::string(buf, end))) << std::string(buf, end);
#endif
    }
}

TEST(NumberText, ParseDecimal) {
    struct Case {
        std::string text;
        bool accepted;
        double expected;
    };
    // 18446744073709551616 is 2^64, one more than a uint64_t holds. Underflow is accepted as zero,
    // while overflow past the largest double is rejected.
    const Case cases[] = {
        {"3.5", true, 3.5},
        {"-1e3", true, -1000.0},
        {"18446744073709551616", true, 18446744073709551616.0},
        {"1e-400", true, 0.0},
        {"1e308", true, 1e308},
        {"1e309", false, 0},
        {"-1e309", false, 0},
        {"0." + std::string(100, '0') + "1", true, 1e-101},
    };
    for (const Case& c : cases) {
        // Starts at -1 so that a zero result must really have been written; after a rejection the
        // value is left unchecked.
        double d = -1;
        EXPECT_EQ(ParseDecimal(c.text, d), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(d, c.expected) << c.text;
        }
    }
    // Starts at positive zero, so the sign bit can only come from the parse.
    double d = 0;
    ASSERT_TRUE(ParseDecimal("-1e-400", d));
    EXPECT_TRUE(std::signbit(d));
}
