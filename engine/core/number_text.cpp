#include "engine/core/number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace skylatch {

bool ParseDecimal(std::string_view text, double& out) {
    // strtod needs a terminated string; scene numbers are short, so the copy stays on the stack.
    char small[64];
    std::string large;
    const char* s = small;
    if (text.size() < sizeof small) {
        text.copy(small, text.size());
        small[text.size()] = '\0';
    } else {
        large.assign(text);
        s = large.c_str();
    }
    errno = 0;
    out = std::strtod(s, nullptr);
    return !(errno == ERANGE && std::isinf(out));
}

double ShortestDecimalOf(float f) {
    if (!std::isfinite(f)) return f;
    // Nine significant digits always read back as the same float; the first precision that does
    // is the shortest, and printf's correct rounding makes it the nearest of that length.
    char buf[32];
    int digits = 1;
    for (; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*e", digits - 1, static_cast<double>(f));
        if (std::strtof(buf, nullptr) == f) break;
    }
    // The shortest text may be plain rather than scientific: a whole number written out in full
    // ("6528615424", not "6.5286154e+09") shows the float's exact value, not the shortest digits.
    const char* e = std::strchr(buf, 'e');
    const int exponent = std::atoi(e + 1);
    const int exponentDigits = std::abs(exponent) >= 100 ? 3 : 2;
    const int scientificLength = digits + (digits > 1 ? 1 : 0) + 2 + exponentDigits;
    if (exponent >= digits - 1 && exponent + 1 <= scientificLength) return f;
    return std::strtod(buf, nullptr);
}

}  // namespace skylatch
