#pragma once
// Input as the game sees it: the virtual joystick's two axes and the primary pointer. Platforms
// (the desktop window, the browser, the headless runner's script) write it before a frame.
// Screen coordinates are pixels with the origin at the top left, y growing downward.

#include "engine/core/math.h"

namespace skylatch {

enum class Axis { Horizontal, Vertical };

/// One event of the primary pointer (the mouse, or the first touch) in screen pixels, as a display
/// queues it and a recording replays it. A cancel ends a press without completing it: the window
/// lost focus, the page was hidden, the browser took the touch, or the finger lifted while the
/// game was paused.
struct PointerEvent {
    enum class Kind { Down, Move, Up, Cancel };
    Kind kind = Kind::Down;
    float x = 0, y = 0;
};

class Input {
public:
    /// Joystick axis in [-1, 1], 0 at rest.
    float GetAxis(Axis axis) const { return axis == Axis::Horizontal ? horizontal_ : vertical_; }
    /// True in the frame in which the primary pointer (the first touch) went down.
    bool PointerWentDown() const { return pointerDown_; }
    bool PointerHeld() const { return pointerHeld_; }
    /// Screen position of the primary pointer, in pixels from the top left.
    Vec3 PointerPosition() const { return pointer_; }

    /// Clamped to [-1, 1].
    void SetAxes(float horizontal, float vertical);
    void PointerDown(float x, float y);
    void PointerMove(float x, float y) { pointer_ = {x, y, 0}; }
    void PointerUp() { pointerHeld_ = false; }
    /// Clears the per-frame edges; called after each frame.
    void EndFrame() { pointerDown_ = false; }

private:
    float horizontal_ = 0, vertical_ = 0;
    bool pointerDown_ = false, pointerHeld_ = false;
    Vec3 pointer_;
};

}  // namespace skylatch
