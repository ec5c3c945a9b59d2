// Touch targets of the shipped scene and the pause menu on portrait phones: every button and the
// joystick's knob at least 48 CSS pixels in both directions, buttons shown together at least 8 CSS
// pixels apart, and each of the stick's areas big enough for its ring. The rectangles are those
// the router hits and the renderer draws, on the framebuffer of each pixel ratio, in CSS pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/pause_menu.h"
#include "engine/engine.h"
#include "engine/input/pointer_router.h"
#include "engine/scenefile/scene_loader.h"
#include "engine/ui/widgets.h"

namespace {

using skylatch::Engine;
using skylatch::UiRect;

constexpr float kMinTarget = 48, kMinGap = 8;  // CSS pixels

struct Phone {
    int width, height;  ///< CSS pixels
};
constexpr Phone kPhones[] = {{360, 640}, {375, 667}, {390, 844}, {412, 915}, {430, 932}};
constexpr float kPixelRatios[] = {1, 2, 3};

struct Target {
    std::string name, group;  ///< group: the screen it shows on (buttons of one group show together)
    UiRect::Rect rect;        ///< CSS pixels
};

UiRect::Rect ToCss(UiRect::Rect r, float ratio) { return {r.x / ratio, r.y / ratio, r.w / ratio, r.h / ratio}; }

float Gap(const UiRect::Rect& a, const UiRect::Rect& b) {
    const float dx = std::max({0.0f, b.x - (a.x + a.w), a.x - (b.x + b.w)});
    const float dy = std::max({0.0f, b.y - (a.y + a.h), a.y - (b.y + b.h)});
    return std::max(dx, dy);
}

/// Every button of the scene, shown or not, and the pause menu's choices, on a framebuffer of
/// `w` x `h` pixels.
std::vector<Target> Targets(Engine& engine, int w, int h, float ratio) {
    std::vector<Target> out;
    for (skylatch::Component* c : engine.CurrentScene().ComponentsOfType(skylatch::TypeRegistry::Of<skylatch::Button>())) {
        const skylatch::SceneObject* root = &c->Owner();
        while (root->Parent()) root = root->Parent();
        const auto* rect = c->Owner().GetComponent<UiRect>();
        if (rect) out.push_back({c->Owner().Path(), root->Name(), ToCss(skylatch::ButtonRect(*rect, w, h), ratio)});
    }
    for (const auto& choice : skylatch::app::PauseMenu(true).View(w, h).choices)
        out.push_back({"pause menu " + choice.label, "PauseMenu", ToCss(choice.rect, ratio)});
    return out;
}

TEST(TouchTargets, BigEnoughAndApartOnEveryPortraitPhone) {
    Engine engine;
    engine.SetErrorEcho(false);
    engine.SetSceneFactory([](Engine& e, int index) {
        return skylatch::LoadSceneFile(e, std::string(SKYLATCH_SOURCE_DIR) + "/assets/scenes/game.json", index);
    });
    engine.LoadSceneNow(0);
    const auto* stick = engine.CurrentScene().Find("GameScreen/Joystick")->GetComponent<skylatch::Joystick>();
    ASSERT_NE(stick, nullptr);
    for (const Phone& phone : kPhones) {
        for (float ratio : kPixelRatios) {
            const int w = static_cast<int>(phone.width * ratio), h = static_cast<int>(phone.height * ratio);
            SCOPED_TRACE(std::to_string(phone.width) + "x" + std::to_string(phone.height) + " at ratio " + std::to_string(ratio));
            const std::vector<Target> targets = Targets(engine, w, h, ratio);
            for (const Target& t : targets) {
                EXPECT_GE(t.rect.w, kMinTarget - 0.01f) << t.name;
                EXPECT_GE(t.rect.h, kMinTarget - 0.01f) << t.name;
                EXPECT_TRUE(t.rect.x >= 0 && t.rect.y >= 0 && t.rect.x + t.rect.w <= phone.width + 0.01f &&
                            t.rect.y + t.rect.h <= phone.height + 0.01f)
                    << t.name << " runs off the screen";
            }
            for (size_t i = 0; i < targets.size(); ++i)
                for (size_t j = i + 1; j < targets.size(); ++j) {
                    const Target &a = targets[i], &b = targets[j];
                    // Two buttons in one place are the two faces of one switch: one shows at a time.
                    const bool faces = a.rect.x == b.rect.x && a.rect.y == b.rect.y;
                    if (a.group != b.group || faces) continue;
                    EXPECT_GE(Gap(a.rect, b.rect), kMinGap) << a.name << " and " << b.name;
                }

            const float radius = stick->radius * skylatch::UiScale(w, h) / ratio;
            EXPECT_GE(2 * radius * skylatch::kKnobFraction, kMinTarget) << "the stick's knob";
            UiRect::Rect areas[2];
            for (int i = 0, n = skylatch::JoystickAreas(*stick, w, h, areas); i < n; ++i) {
                const UiRect::Rect area = ToCss(areas[i], ratio);
                EXPECT_GE(std::min(area.w, area.h), 2 * radius) << "the stick's ring must fit its area " << i;
            }
        }
        if (phone.width == kPhones[0].width || phone.height == 844 || phone.height == 932) {
            for (const Target& t : Targets(engine, phone.width, phone.height, 1))
                std::printf("%dx%d  %-44s %5.1f x %5.1f\n", phone.width, phone.height, t.name.c_str(), t.rect.w, t.rect.h);
            const float radius = stick->radius * skylatch::UiScale(phone.width, phone.height);
            std::printf("%dx%d  %-44s %5.1f x %5.1f (ring %.1f)\n", phone.width, phone.height, "stick knob",
                        2 * radius * skylatch::kKnobFraction, 2 * radius * skylatch::kKnobFraction, 2 * radius);
        }
    }
}

}  // namespace
