/*
 * Stores lines in a ring, overwriting the oldest beyond 256.
 */
#include "engine/services/debug_draw.h"

namespace skylatch {

void DebugDraw::DrawLine(Vec3 from, Vec3 to, Color color) {
    lines_[count_ % kCapacity] = {from, to, color};
    ++count_;
    ++total_;
}

}  // namespace skylatch
