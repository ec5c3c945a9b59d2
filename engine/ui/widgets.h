#pragma once
// User-interface widgets as components of scene objects. A screen is an object with a UiRect
// filling the screen; widgets are its descendants. Layout is in reference pixels of a 540 x 960
// portrait screen, scaled to the real screen by its height; the engine and the renderers share it.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/color.h"
#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace skylatch {

template <class T>
class TypeBuilder;
template <class R>
class RecordBuilder;
class Engine;

/// Reference pixels to screen pixels: the interface is laid out on a 540 x 960 reference screen,
/// scaled to fit the real one (by its height, or by its width on screens narrower than 9:16, such
/// as most phones, so that nothing authored for the reference width runs off the sides).
inline float UiScale(int width, int height) {
    return std::min(static_cast<float>(height) / 960.0f, static_cast<float>(width) / 540.0f);
}

/// Where a widget sits: `anchor` is a point of the parent's rectangle (0,0 top left, 1,1 bottom
/// right), `offset` moves the widget's centre from it and `size` is its extent, both in reference
/// pixels (UiScale). A size of 0 on an axis stretches the widget over its parent on that axis.
class UiRect final : public Component {
public:
    static void Describe(TypeBuilder<UiRect>& t);
    Vec3 anchor{0.5f, 0.5f, 0};
    Vec3 offset;
    Vec3 size;

    struct Rect {
        float x, y, w, h;  ///< screen pixels, top left corner
        bool Contains(float px, float py) const { return px >= x && px <= x + w && py >= y && py <= y + h; }
    };
    /// The widget's rectangle on a screen of `width` x `height` pixels.
    Rect ScreenRect(int width, int height) const;
};

/// A button: on press, runs its bindings in order. A binding calls a public method of a component
/// by name on an object, or sets an object's active flag.
class Button final : public Component {
public:
    static void Describe(TypeBuilder<Button>& t);

    struct Binding {
        static constexpr const char* kTypeName = "ButtonBinding";
        static void Describe(RecordBuilder<Binding>& t);
        Ref<SceneObject> target;
        std::string method;    ///< a public method of a component on `target`; empty: set active
        std::string argument;  ///< passed to methods taking a text
        bool setActive = false;
    };

    /// Runs every binding; a fault in one is reported and the others still run.
    void Press();
    bool interactable = true;
    std::string label;
    Color color{1, 1, 1, 1};
    std::vector<Binding> onClick;

private:
    /// The scene contract of a binding: checked at load, so a press finds what it names. Throws
    /// FieldError at `at` (like "onClick[2].method").
    static void CheckBinding(const Binding& b, const std::string& at);
};

class Slider final : public Component {
public:
    static void Describe(TypeBuilder<Slider>& t);
    float Value() const { return value; }
    /// Clamped to [minValue, maxValue].
    void SetValue(float v);
    float minValue = 0;
    float maxValue = 1;
    float value = 0;
    Color fill{0.9f, 0.2f, 0.2f, 1};
};

class Image final : public Component {
public:
    static void Describe(TypeBuilder<Image>& t);
    Color color{1, 1, 1, 1};
    /// How the image is drawn: a flat rectangle, or a vignette darkening toward the edges.
    enum class Style { Flat, Vignette, Round } style = Style::Flat;
};

class Text final : public Component {
public:
    static void Describe(TypeBuilder<Text>& t);
    const std::string& Get() const { return text; }
    /// Sets the label; a trace line "text" on every change unless `quiet` is set on the label.
    void Set(std::string_view value);
    std::string text;
    float fontSize = 32;  ///< reference pixels
    Color color{1, 1, 1, 1};
    bool quiet = false;  ///< leave the label out of the trace (frame statistics)
    /// Part of the debug overlay: still written every frame, drawn only while the overlay is shown.
    bool debug = false;
};

/// The on-screen joystick widget; platforms feed its deflection into Input.
class Joystick final : public Component {
public:
    static void Describe(TypeBuilder<Joystick>& t);
    float radius = 90;  ///< reference pixels
    float deadZone = 0.15f;
    /// Also takes drags in its rectangle mirrored across the screen's vertical centre line: one
    /// stick for either thumb.
    bool mirrored = false;
    /// When set, the stick is not drawn while this object is active (in the hierarchy): the
    /// screen no longer asks for steering. Drawing only; the axes are routed as before.
    Ref<SceneObject> hideWhileActive;
};

}  // namespace skylatch
