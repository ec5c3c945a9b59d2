#pragma once
// Debug lines: a diagnostic drawing of the current frame with no effect on play. Kept in a fixed
// ring so that drawing never allocates. Whoever shows them says so (Shown), so that the work done
// only to draw them (a turret's aim cast through the whole level) can be left out while nobody
// looks.

#include <array>
#include <cstddef>

#include "engine/core/color.h"
#include "engine/core/math.h"

namespace skylatch {

class DebugDraw {
public:
    struct Line {
        Vec3 from, to;
        Color color;
    };
    static constexpr size_t kCapacity = 256;

    void DrawLine(Vec3 from, Vec3 to, Color color);
    void DrawRay(Vec3 origin, Vec3 direction, Color color) { DrawLine(origin, origin + direction, color); }
    /// Lines drawn since the last Clear (the newest kCapacity).
    size_t Count() const { return count_ < kCapacity ? count_ : kCapacity; }
    size_t TotalDrawn() const { return total_; }
    const Line& At(size_t i) const { return lines_[i]; }
    void Clear() { count_ = 0; }
    /// Whether the lines are shown (drawn on screen or read by a test): off until someone shows them.
    bool Shown() const { return shown_; }
    void SetShown(bool shown) { shown_ = shown; }

private:
    std::array<Line, kCapacity> lines_{};
    size_t count_ = 0;
    size_t total_ = 0;
    bool shown_ = false;
};

}  // namespace skylatch
