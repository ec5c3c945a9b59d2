#include "engine/input/pointer_router.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"

namespace skylatch {

UiRect::Rect ButtonRect(const UiRect& rect, int width, int height) {
    UiRect::Rect r = rect.ScreenRect(width, height);
    const float minimum = kMinButtonDp * UiScale(width, height);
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
        if (rect && ButtonRect(*rect, width, height).Contains(x, y)) top = b;
    });
    return top;
}

StickAxes JoystickAxes(float dx, float dy, float radius, float deadZone) {
    if (radius <= 0) return {};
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

UiRect::Rect JoystickReach(const Joystick& stick, int width, int height) {
    const UiRect::Rect area = JoystickArea(stick, width, height);
    const float r = stick.radius * UiScale(width, height);
    return {area.x - r, area.y - r, area.w + 2 * r, area.h + 2 * r};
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
    if (!engine_.HasScene()) return;
    const int w = engine_.ScreenWidth(), h = engine_.ScreenHeight();
    if (Button* b = ButtonAt(engine_.CurrentScene(), w, h, x, y)) {
        pressed_ = Ref<Button>(b);
        return;
    }
    engine_.GetInput().PointerDown(x, y);
    if (Joystick* stick = ActiveStick(); stick && JoystickArea(*stick, w, h).Contains(x, y)) {
        dragging_ = true;
        originX_ = x, originY_ = y;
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
    pressed_ = Ref<Button>();
    if (!b || !engine_.HasScene() || !b->interactable || !b->Owner().ActiveInHierarchy()) return;
    const int w = engine_.ScreenWidth(), h = engine_.ScreenHeight();
    const bool onScreen = x >= 0 && y >= 0 && x <= static_cast<float>(w) && y <= static_cast<float>(h);
    auto* rect = b->Owner().GetComponent<UiRect>();
    if (onScreen && rect && ButtonRect(*rect, w, h).Contains(x, y)) engine_.PressButton(*b);
}

void PointerRouter::SetKeyboard(float horizontal, float vertical) {
    keyH_ = Clamp(horizontal, -1, 1);
    keyV_ = Clamp(vertical, -1, 1);
}

void PointerRouter::BeforeFrame() {
    Joystick* stick = ActiveStick();
    if (!stick) dragging_ = false;
    StickAxes axes;
    if (dragging_) {
        axes = JoystickAxes(x_ - originX_, y_ - originY_, stick->radius * UiScale(engine_.ScreenWidth(), engine_.ScreenHeight()), stick->deadZone);
    } else {
        axes = {keyH_, keyV_};
        float length = std::sqrt(axes.horizontal * axes.horizontal + axes.vertical * axes.vertical);
        if (length > 1) axes.horizontal /= length, axes.vertical /= length;
    }
    const bool steering = dragging_ || axes.horizontal != 0 || axes.vertical != 0;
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
    const UiRect::Rect area = JoystickArea(*stick, engine_.ScreenWidth(), engine_.ScreenHeight());
    v.restX = area.x + area.w * 0.5f, v.restY = area.y + area.h * 0.5f;
    if (dragging_) {
        StickAxes a = JoystickAxes(x_ - originX_, y_ - originY_, v.radius, 0);
        v.knobX = originX_ + a.horizontal * v.radius;
        v.knobY = originY_ - a.vertical * v.radius;
    }
    return v;
}

}  // namespace skylatch
