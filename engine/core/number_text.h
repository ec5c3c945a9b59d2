#pragma once
// Decimal text of floating-point numbers, the same on every C library the game is built with.

#include <string_view>

namespace skylatch {

/// Parses a decimal number already checked against JSON's number grammar into `out`. Returns false
/// when its magnitude is beyond a double's range; a number too small for a double rounds towards
/// zero (to a subnormal or a signed zero) and is accepted.
bool ParseDecimal(std::string_view text, double& out);

/// The double nearest to the shortest decimal text that reads back as `f` (the digits a float
/// "means": 0.05f gives 0.05, not 0.05000000074505806). Infinities come back unchanged.
double ShortestDecimalOf(float f);

}  // namespace skylatch
