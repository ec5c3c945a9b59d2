/*
 * Lays out widgets on the screen, runs button bindings and traces label changes, and registers the
 * component types with their fields. A rectangle is worked out from its parent's on each call, so
 * nothing has to be refreshed when the screen size changes. Bindings are looked up by name twice:
 * at validation, to refuse a scene whose names do not fit, and again at the press, against the
 * components present by then.
 */
#include "engine/ui/widgets.h"

#include "engine/engine.h"
#include "engine/scene/registration.h"

namespace skylatch {

SKYLATCH_ENUM_RANGE(Image::Style, Image::Style::Flat, Image::Style::Round)

void UiRect::Describe(TypeBuilder<UiRect>& t) {
    t.Field("anchor", &UiRect::anchor).Field("offset", &UiRect::offset).Field("size", &UiRect::size);
}
SKYLATCH_REGISTER(UiRect)

UiRect::Rect UiRect::ScreenRect(int width, int height) const {
    // Stands in for the parent when the object has none or its direct parent has no UiRect;
    // ancestors beyond that one are not searched.
    Rect parent{0, 0, static_cast<float>(width), static_cast<float>(height)};
    if (SceneObject* p = Owner().Parent())
        if (auto* pr = p->GetComponent<UiRect>()) parent = pr->ScreenRect(width, height);
    const float scale = UiScale(width, height);
    // A size of zero or less stretches. On 1080 x 1920 the scale is 2, so size 200 x 80 at anchor
    // (0.5, 1) with offset (0, -100) is centred at (540, 1720) and returned as {340, 1640, 400,
    // 160}.
    float w = size.x > 0 ? size.x * scale : parent.w;
    float h = size.y > 0 ? size.y * scale : parent.h;
    float cx = parent.x + anchor.x * parent.w + offset.x * scale;
    float cy = parent.y + anchor.y * parent.h + offset.y * scale;
    // A stretched axis ignores its anchor: with anchor 0 the widget would otherwise hang half
    // outside its parent.
    if (size.x <= 0) cx = parent.x + parent.w * 0.5f + offset.x * scale;
    if (size.y <= 0) cy = parent.y + parent.h * 0.5f + offset.y * scale;
    return {cx - w * 0.5f, cy - h * 0.5f, w, h};
}

void Button::Binding::Describe(RecordBuilder<Button::Binding>& t) {
    t.Field("target", &Binding::target)
        .Field("method", &Binding::method)
        .Field("argument", &Binding::argument)
        .Field("setActive", &Binding::setActive);
}

void Button::Describe(TypeBuilder<Button>& t) {
    t.Field("interactable", &Button::interactable)
        .Field("label", &Button::label)
        .Field("color", &Button::color)
        .Field("onClick", &Button::onClick)
        .Validate([](const Button& b) -> std::string {
            for (size_t i = 0; i < b.onClick.size(); ++i) CheckBinding(b.onClick[i], "onClick[" + std::to_string(i) + "]");
            return "";
        });
}

void Button::CheckBinding(const Binding& b, const std::string& at) {
    const SceneObject* target = b.target.Get();
    if (!target) throw FieldError("a binding needs a target object", at + ".target");
    // Setting the active flag needs the target alone.
    if (b.method.empty()) return;
    for (const auto& c : target->Components()) {
        // The first behaviour in component order that has the method decides, so a second one with
        // the same method name cannot make up for an unsuitable argument type.
        const MethodInfo* m = c->Type().isBehaviour ? c->Type().FindMethod(b.method) : nullptr;
        if (!m) continue;
        if (m->arg != MethodArg::Kind::None && m->arg != MethodArg::Kind::Text)
            throw FieldError(c->Type().name + "." + b.method + " takes " + ToString(m->arg) + ", which a button cannot give",
                             at + ".method");
        return;
    }
    throw FieldError("no component of '" + target->Path() + "' has a method '" + b.method + "'", at + ".method");
}
SKYLATCH_REGISTER(Button)

void Button::Press() {
    if (!interactable || !Owner().ActiveInHierarchy()) return;
    Scene& scene = GetScene();
    for (size_t i = 0; i < onClick.size(); ++i) {
        const Binding& b = onClick[i];
        try {
            SceneObject& target = *b.target;
            if (b.method.empty()) {
                target.SetActive(b.setActive);
            } else {
                auto [receiver, method] = scene.ResolveMethod(target, b.method);
                // A method without a parameter gets an empty argument, and the binding's text is
                // ignored.
                MethodArg arg = method->arg == MethodArg::Kind::Text ? MethodArg::Text(b.argument) : MethodArg{};
                scene.InvokeGuarded(*receiver, *method, arg, method->name.c_str());
            }
        } catch (const std::exception& e) {
            scene.ReportFault(*this, "onClick[" + std::to_string(i) + "]", e);
        }
    }
}

void Slider::Describe(TypeBuilder<Slider>& t) {
    t.Field("minValue", &Slider::minValue).Field("maxValue", &Slider::maxValue).Field("value", &Slider::value).Field("fill", &Slider::fill);
}
SKYLATCH_REGISTER(Slider)

void Slider::SetValue(float v) { value = Clamp(v, minValue, maxValue); }

void Image::Describe(TypeBuilder<Image>& t) { t.Field("color", &Image::color).Field("style", &Image::style); }
SKYLATCH_REGISTER(Image)

void Text::Describe(TypeBuilder<Text>& t) {
    t.Field("text", &Text::text).Field("fontSize", &Text::fontSize).Field("color", &Text::color).Field("quiet", &Text::quiet).Field("debug", &Text::debug);
}
SKYLATCH_REGISTER(Text)

void Text::Set(std::string_view value) {
    // Callers may set the same label each frame: without a change no trace line is written.
    if (value == text) return;
    text = value;
    if (!quiet) GetEngine().GetTrace().Emit("text", {{"object", Owner().Path()}, {"text", text}});
}

void Joystick::Describe(TypeBuilder<Joystick>& t) {
    t.Field("radius", &Joystick::radius)
        .Field("deadZone", &Joystick::deadZone)
        .Field("mirrored", &Joystick::mirrored)
        .Field("hideWhileActive", &Joystick::hideWhileActive);
}
SKYLATCH_REGISTER(Joystick)

}  // namespace skylatch
