/*
 * Stores clamped joystick axes and the start of a pointer press.
 */
#include "engine/input/input.h"

namespace skylatch {

void Input::SetAxes(float horizontal, float vertical) {
    horizontal_ = Clamp(horizontal, -1.0f, 1.0f);
    vertical_ = Clamp(vertical, -1.0f, 1.0f);
}

void Input::PointerDown(float x, float y) {
    pointer_ = {x, y, 0};
    // This flag lasts until EndFrame, the held one until PointerUp.
    pointerDown_ = true;
    pointerHeld_ = true;
}

}  // namespace skylatch
