#pragma once
// A colour as renderers take it: red, green, blue and opacity, each in [0, 1].

namespace skylatch {

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
};

}  // namespace skylatch
