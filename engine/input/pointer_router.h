#pragma once
// Pointer and keyboard input of a window, routed the way a player expects: a press on a button
// presses it when released over it and never reaches the game; a drag that begins in the
// joystick's area steers; every other press is the game's pointer going down. No GL, no GLFW:
// the window feeds it pixels, so tests can drive it too.

#include "engine/core/object.h"
#include "engine/input/input.h"
#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"

namespace skylatch {
class Engine;
}

namespace skylatch {

/// Buttons are at least this many reference pixels (dp) on each side, however they are authored.
inline constexpr float kMinButtonDp = 48;


/// The joystick's knob: its radius as a fraction of the stick's (the drag for full deflection).
inline constexpr float kKnobFraction = 0.5f;

/// A button's rectangle as drawn and as hit: its UiRect grown about its centre to the minimum size.
UiRect::Rect ButtonRect(const UiRect& rect, int width, int height);

/// Calls `visit(object)` for every object active in the scene, parents before children, siblings
/// in order: the order widgets are drawn in, so a later one lies on top.
template <class F>
void VisitActive(const Scene& scene, F&& visit) {
    struct Walk {
        F& f;
        void operator()(SceneObject& o) {
            if (!o.ActiveSelf()) return;
            f(o);
            for (SceneObject* c : o.Children()) (*this)(*c);
        }
    };
    Walk walk{visit};
    for (SceneObject* root : scene.Roots()) walk(*root);
}

/// The topmost active, interactable button whose rectangle holds the point, or nullptr.
Button* ButtonAt(const Scene& scene, int width, int height, float x, float y);

struct StickAxes {
    float horizontal = 0, vertical = 0;
};
/// Joystick axes for a drag of (dx, dy) screen pixels (y down) from its origin: deflection is the
/// drag over `radius`, clamped to the unit circle, zero inside `deadZone` (a fraction of the
/// radius); vertical is positive for a drag upward.
StickAxes JoystickAxes(float dx, float dy, float radius, float deadZone);

/// Where a joystick takes drags: its UiRect when it has one with a size, else the lower half of
/// the screen.
UiRect::Rect JoystickArea(const Joystick& stick, int width, int height);

/// The areas a joystick takes drags in: its own and, for a mirrored stick, its mirror image. The
/// stick floats to where the drag begins, kept inside the area it began in, so each area is all
/// the stick's ring ever covers there (when it is at least the ring's size). Returns the count.
int JoystickAreas(const Joystick& stick, int width, int height, UiRect::Rect (&areas)[2]);

/// Where a drag that begins at (x, y) in `area` centres the stick: there, moved inward as far as
/// the ring of `radius` pixels needs to stay inside the area.
void FloatStick(const UiRect::Rect& area, float radius, float& x, float& y);

class PointerRouter {
public:
    explicit PointerRouter(Engine& engine) : engine_(engine) {}

    /// A pointer event of the display (live play) or of a recording (a replay), in screen pixels
    /// of the engine's screen size.
    void Handle(const PointerEvent& e);
    void Press(float x, float y);
    void Move(float x, float y);
    /// Ends a press: a button pressed by it is pressed when the release lies over it, on the screen.
    void Release(float x, float y);
    /// Ends a press without completing it: a release off the screen (so a recording, which knows
    /// only releases, replays it the same way).
    void Cancel() { Release(kOffScreen, kOffScreen); }
    static constexpr float kOffScreen = -1;
    /// The keyboard's steering, each axis in [-1, 1]; used while no drag steers.
    void SetKeyboard(float horizontal, float vertical);

    /// Writes the joystick axes for the coming frame; call before Engine::Frame. Axes are written
    /// only while the player steers and once when they let go, so a script or the autopilot can
    /// steer when the player does not.
    void BeforeFrame();

    /// What the joystick widget shows.
    struct StickView {
        bool dragging = false;
        float originX = 0, originY = 0;  ///< screen pixels
        float knobX = 0, knobY = 0;
        float radius = 0;  ///< screen pixels
        /// Where the stick rests between drags: the centre of its area (and of its mirror image).
        float restX = 0, restY = 0;
        bool mirrored = false;
        float mirrorRestX = 0;
    };
    StickView Stick() const;

private:
    Joystick* ActiveStick() const;

    Engine& engine_;
    Ref<Button> pressed_;  // the button a press landed on, until release
    bool dragging_ = false;
    float originX_ = 0, originY_ = 0, x_ = 0, y_ = 0;
    float keyH_ = 0, keyV_ = 0;
    bool steering_ = false;  // axes written last frame were non-zero
    int screenW_ = 0, screenH_ = 0;  // the screen the positions above are pixels of
};

}  // namespace skylatch
