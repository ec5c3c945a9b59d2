/*
 * Turns pointer events and keyboard axes into button presses, pointer state and joystick axes.
 * Press decides who gets the pointer: a button under it, or else the game's Input, with a drag
 * starting if the point lies in a joystick area. Release queues the button's press on the engine,
 * and BeforeFrame turns the drag or the keyboard into axes. Stored positions are pixels of the
 * last seen screen size, which Press and BeforeFrame both record.
 */
#include "engine/input/pointer_router.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"

namespace skylatch {

UiRect::Rect ButtonRect(const UiRect& rect, int width, int height) {
    UiRect::Rect r = rect.ScreenRect(width, height);
    const float minimum = kMinButtonDp * UiScale(width, height);
    // Half the missing width goes to each side: at scale 1, a width of 20 at x 100 becomes 48 at x
    // 86.
    if (r.w < minimum) r.x -= (minimum - r.w) * 0.5f, r.w = minimum;
    if (r.h < minimum) r.y -= (minimum - r.h) * 0.5f, r.h = minimum;
    return r;
}

Button* ButtonAt(const Scene& scene, int width, int height, float x, float y) {
    Button* top = nullptr;
    VisitActive(scene, [&](SceneObject& o) {
        auto* b = o.GetComponent<Button>();
        if (!b || !b->interactable) return;
        auto* rect = o.GetComponent<UiRect>();
        // Later objects are drawn on top, so each hit replaces the one before and the walk must
        // run to its end.
        if (rect && ButtonRect(*rect, width, height).Contains(x, y)) top = b;
    });
    return top;
}

StickAxes JoystickAxes(float dx, float dy, float radius, float deadZone) {
    if (radius <= 0) return {};
    // Screen y grows downward, hence the minus. With radius 100, a drag of (30, -40) gives (0.3,
    // 0.4), while (300, -400) has length 5 and is scaled back to (0.6, 0.8).
    float h = dx / radius, v = -dy / radius;
    float length = std::sqrt(h * h + v * v);
    if (length < deadZone) return {};
    if (length > 1) h /= length, v /= length;
    return {h, v};
}

UiRect::Rect JoystickArea(const Joystick& stick, int width, int height) {
    if (auto* rect = stick.Owner().GetComponent<UiRect>(); rect && rect->size.x > 0 && rect->size.y > 0)
        return rect->ScreenRect(width, height);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    return {0, h * 0.5f, w, h * 0.5f};
}

int JoystickAreas(const Joystick& stick, int width, int height, UiRect::Rect (&areas)[2]) {
    areas[0] = JoystickArea(stick, width, height);
    if (!stick.mirrored) return 1;
    areas[1] = areas[0];
    // On a screen 540 wide, an area at x 20 with width 200 is mirrored to x 320.
    areas[1].x = static_cast<float>(width) - areas[0].x - areas[0].w;
    return 2;
}

void FloatStick(const UiRect::Rect& area, float radius, float& x, float& y) {
    auto inside = [radius](float v, float lo, float extent) {
        // An area narrower than the ring centres it, which also keeps Clamp's lower bound from
        // passing its upper one. With radius 50 in an area from 0 to 300, a press at 10 moves to
        // 50.
        return extent < 2 * radius ? lo + extent * 0.5f : Clamp(v, lo + radius, lo + extent - radius);
    };
    x = inside(x, area.x, area.w);
    y = inside(y, area.y, area.h);
}

Joystick* PointerRouter::ActiveStick() const {
    return engine_.HasScene() ? engine_.CurrentScene().FindFirstActive<Joystick>() : nullptr;
}

void PointerRouter::Handle(const PointerEvent& e) {
    switch (e.kind) {
        case PointerEvent::Kind::Down: Press(e.x, e.y); break;
        case PointerEvent::Kind::Move: Move(e.x, e.y); break;
        case PointerEvent::Kind::Up: Release(e.x, e.y); break;
        case PointerEvent::Kind::Cancel: Cancel(); break;
    }
}

void PointerRouter::Press(float x, float y) {
    x_ = x, y_ = y;
    const int w = engine_.ScreenWidth(), h = engine_.ScreenHeight();
    screenW_ = w, screenH_ = h;
    if (!engine_.HasScene()) return;
    if (Button* b = ButtonAt(engine_.CurrentScene(), w, h, x, y)) {
        // Held as a Ref because the button may be destroyed before the release, which then finds
        // null.
        pressed_ = Ref<Button>(b);
        return;
    }
    engine_.GetInput().PointerDown(x, y);
    Joystick* stick = ActiveStick();
    if (!stick) return;
    UiRect::Rect areas[2];
    for (int i = 0, n = JoystickAreas(*stick, w, h, areas); i < n; ++i) {
        if (!areas[i].Contains(x, y)) continue;
        dragging_ = true;
        originX_ = x, originY_ = y;
        // Only the origin moves inward; x_ and y_ stay at the press, so a drag begun near an edge
        // can deflect the stick at once.
        FloatStick(areas[i], stick->radius * UiScale(w, h), originX_, originY_);
        return;
    }
}

void PointerRouter::Move(float x, float y) {
    x_ = x, y_ = y;
    engine_.GetInput().PointerMove(x, y);
}

void PointerRouter::Release(float x, float y) {
    x_ = x, y_ = y;
    dragging_ = false;
    engine_.GetInput().PointerUp();
    Button* b = pressed_.Get();
    // Cleared before the checks below, so a rejected release leaves no button behind for the next
    // one.
    pressed_ = Ref<Button>();
    if (!b || !engine_.HasScene() || !b->interactable || !b->Owner().ActiveInHierarchy()) return;
    const int w = engine_.ScreenWidth(), h = engine_.ScreenHeight();
    // Cancel releases at (-1, -1), which fails here even when a button's rectangle reaches past
    // the screen edge.
    const bool onScreen = x >= 0 && y >= 0 && x <= static_cast<float>(w) && y <= static_cast<float>(h);
    auto* rect = b->Owner().GetComponent<UiRect>();
    if (onScreen && rect && ButtonRect(*rect, w, h).Contains(x, y)) engine_.PressButton(*b);
}

void PointerRouter::SetKeyboard(float horizontal, float vertical) {
    keyH_ = Clamp(horizontal, -1, 1);
    keyV_ = Clamp(vertical, -1, 1);
}

void PointerRouter::BeforeFrame() {
    // The screen changed size under a drag (a resized window, the browser's resolution
    // governor): the drag's pixels follow it, so the stick does not jump.
    const int w = engine_.ScreenWidth(), h = engine_.ScreenHeight();
    if (dragging_ && screenW_ > 0 && screenH_ > 0 && (w != screenW_ || h != screenH_)) {
        const float sx = static_cast<float>(w) / static_cast<float>(screenW_), sy = static_cast<float>(h) / static_cast<float>(screenH_);
        originX_ *= sx, x_ *= sx;
        originY_ *= sy, y_ *= sy;
    }
    screenW_ = w, screenH_ = h;
    Joystick* stick = ActiveStick();
    // A drag cannot outlive its stick; the drag branch below relies on this when it dereferences
    // `stick`.
    if (!stick) dragging_ = false;
    StickAxes axes;
    if (dragging_) {
        axes = JoystickAxes(x_ - originX_, y_ - originY_, stick->radius * UiScale(engine_.ScreenWidth(), engine_.ScreenHeight()), stick->deadZone);
    } else {
        axes = {keyH_, keyV_};
        float length = std::sqrt(axes.horizontal * axes.horizontal + axes.vertical * axes.vertical);
        // Both keys held give (1, 1), scaled to about (0.71, 0.71) so diagonals are no stronger
        // than a full drag.
        if (length > 1) axes.horizontal /= length, axes.vertical /= length;
    }
    // A drag resting in the dead zone still counts as steering, so it writes zeros instead of
    // leaving the axes to another writer.
    const bool steering = dragging_ || axes.horizontal != 0 || axes.vertical != 0;
    // steering_ still holds the previous frame's answer here, which is what lets the zeros through
    // once after letting go.
    if (steering || steering_) engine_.GetInput().SetAxes(axes.horizontal, axes.vertical);
    steering_ = steering;
}

PointerRouter::StickView PointerRouter::Stick() const {
    StickView v;
    Joystick* stick = ActiveStick();
    if (!stick) return v;
    v.radius = stick->radius * UiScale(engine_.ScreenWidth(), engine_.ScreenHeight());
    v.dragging = dragging_;
    v.originX = originX_, v.originY = originY_;
    UiRect::Rect areas[2];
    const int n = JoystickAreas(*stick, engine_.ScreenWidth(), engine_.ScreenHeight(), areas);
    v.restX = areas[0].x + areas[0].w * 0.5f, v.restY = areas[0].y + areas[0].h * 0.5f;
    v.mirrored = n > 1;
    // Without a mirror image n is 1, so this equals restX.
    v.mirrorRestX = areas[n - 1].x + areas[n - 1].w * 0.5f;
    if (dragging_) {
        // Dead zone 0 lets the knob follow drags too small to steer, while the unit-circle limit
        // keeps its centre within the radius.
        StickAxes a = JoystickAxes(x_ - originX_, y_ - originY_, v.radius, 0);
        v.knobX = originX_ + a.horizontal * v.radius;
        v.knobY = originY_ - a.vertical * v.radius;
    }
    return v;
}

}  // namespace skylatch
