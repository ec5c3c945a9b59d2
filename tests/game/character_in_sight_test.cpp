// The shipped scene on phone screens: flown with the stick held at each extreme (up, down, left,
// right, and down through the dive), the character's whole body stays on the screen and clear of
// the rectangle the joystick's ring can be drawn in, in every frame the camera follows the rig.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "camera/main_camera.h"
#include "engine/engine.h"
#include "engine/input/pointer_router.h"
#include "engine/render/components.h"
#include "engine/scenefile/scene_loader.h"
#include "engine/ui/widgets.h"
#include "player/player.h"

namespace {

using skylatch::Engine;

struct Screen {
    int width, height;  ///< CSS pixels
};
// Portrait phones from the smallest common one to the tallest aspect (1080 x 2400 at ratio 2.5).
constexpr Screen kPhones[] = {{360, 640}, {375, 667}, {390, 844}, {412, 915}, {430, 932}, {432, 960}};

struct Bounds {
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    void Add(Vec3 p) {
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
};

/// Points on the surface of a mesh in its own space, the unit shapes the renderer draws: a box's
/// corners; a sphere's (and a capsule's, whose hemispheres sit at y = +-0.5) on a latitude grid,
/// which hugs the outline where a bounding box would overstate it.
std::vector<Vec3> Outline(skylatch::Shape shape) {
    std::vector<Vec3> points;
    if (shape != skylatch::Shape::Sphere && shape != skylatch::Shape::Capsule) {
        const float tall = shape == skylatch::Shape::Cylinder ? 1.0f : 0.5f;
        for (float sx : {-0.5f, 0.5f})
            for (float sy : {-tall, tall})
                for (float sz : {-0.5f, 0.5f}) points.push_back({sx, sy, sz});
        return points;
    }
    const float lift = shape == skylatch::Shape::Capsule ? 0.5f : 0.0f;
    for (int lat = 0; lat <= 8; ++lat)
        for (int lon = 0; lon < 16; ++lon) {
            const float a = skylatch::kPi * (static_cast<float>(lat) / 8 - 0.5f), b = 2 * skylatch::kPi * static_cast<float>(lon) / 16;
            const Vec3 p{0.5f * std::cos(a) * std::cos(b), 0.5f * std::sin(a), 0.5f * std::cos(a) * std::sin(b)};
            points.push_back({p.x, p.y + (p.y >= 0 ? lift : -lift), p.z});
            if (lift > 0 && lat == 4) points.push_back({p.x, p.y - lift, p.z});
        }
    return points;
}

/// Where `world` is drawn: the main camera's view as the renderer builds it, the shake included.
Vec3 Drawn(Engine& engine, const skylatch::Camera& camera, Vec3 world, int width, int height) {
    const SceneObject& o = camera.Owner();
    const Quat rotation = o.Rotation() * Quat::Euler(engine.GetShaker().DrawnRotationOffset());
    const Vec3 position = o.Position() + o.Rotation() * engine.GetShaker().DrawnPositionOffset();
    const Vec3 local = rotation.Inverse() * (world - position);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const float tanHalf = std::tan(camera.VerticalFov(aspect) * skylatch::kDeg2Rad * 0.5f);
    const float ndcX = local.x / (local.z * tanHalf * aspect), ndcY = local.y / (local.z * tanHalf);
    return {(ndcX + 1) * 0.5f * static_cast<float>(width), (1 - ndcY) * 0.5f * static_cast<float>(height), local.z};
}

/// The screen rectangle of every mesh under `root`, from the corners of each mesh's box.
Bounds BodyOnScreen(Engine& engine, const SceneObject& root, int width, int height) {
    Bounds b;
    const skylatch::Camera& camera = *skylatch::Camera::Main(engine.CurrentScene());
    struct Walk {
        Engine& engine;
        const skylatch::Camera& camera;
        int width, height;
        Bounds& b;
        void operator()(const SceneObject& o) {
            if (!o.ActiveSelf()) return;
            if (const auto* mesh = o.GetComponent<skylatch::MeshRenderer>())
                for (const Vec3& p : Outline(mesh->shape)) b.Add(Drawn(engine, camera, o.TransformPoint(p), width, height));
            for (const SceneObject* c : o.Children()) (*this)(*c);
        }
    };
    Walk{engine, camera, width, height, b}(root);
    return b;
}

struct Extreme {
    const char* name;
    float horizontal, vertical;
};
constexpr Extreme kExtremes[] = {{"up", 0, 1}, {"down", 0, -1}, {"left", -1, 0}, {"right", 1, 0},
                                 {"down-left", -0.7071f, -0.7071f}, {"up-right", 0.7071f, 0.7071f}};

/// The lowest point of the body reached at full down-steer, per phone: printed for the record.
TEST(CharacterInSight, AtEverySteeringExtremeOnEveryPhone) {
    for (const Extreme& x : kExtremes) {
        SCOPED_TRACE(x.name);
        Engine engine;
        engine.SetErrorEcho(false);
        engine.SetSceneFactory([](Engine& e, int index) {
            return skylatch::LoadSceneFile(e, std::string(SKYLATCH_SOURCE_DIR) + "/assets/scenes/game.json", index);
        });
        engine.SetScreenSize(kPhones[0].width, kPhones[0].height);
        engine.LoadSceneNow(0);
        engine.Frame(1.0 / 30);
        skylatch::Button* start = engine.CurrentScene().Find("StartScreen/StartButton")->GetComponent<skylatch::Button>();
        engine.PressButton(*start);

        std::vector<float> lowest(std::size(kPhones), 0), highest(std::size(kPhones), 1e9f);
        std::vector<float> leftmost(std::size(kPhones), 1e9f), rightmost(std::size(kPhones), 0);
        int followed = 0;
        std::string firstFault;
        for (int frame = 0; frame < 3000; ++frame) {
            engine.GetInput().SetAxes(x.horizontal, x.vertical);
            engine.Frame(1.0 / 30);
            const MainCamera* camera = MainCamera::Instance(engine).Get();
            const Player* player = Player::Instance(engine).Get();
            if (!camera->isFollowPlayer || player->isLand) break;
            ++followed;
            // A bomb's hit shakes the view hard for a moment on purpose; steering is what is checked.
            if (engine.GetShaker().ActiveCount() > 1) continue;
            const SceneObject& body = player->Owner().GetChild(0);
            for (size_t i = 0; i < std::size(kPhones); ++i) {
                const Screen s = kPhones[i];
                const Bounds b = BodyOnScreen(engine, body, s.width, s.height);
                lowest[i] = std::max(lowest[i], b.bottom);
                highest[i] = std::min(highest[i], b.top);
                leftmost[i] = std::min(leftmost[i], b.left);
                rightmost[i] = std::max(rightmost[i], b.right);
                const auto* stick = engine.CurrentScene().FindFirstActive<skylatch::Joystick>();
                ASSERT_NE(stick, nullptr);
                skylatch::UiRect::Rect areas[2];
                const int n = skylatch::JoystickAreas(*stick, s.width, s.height, areas);
                const bool onScreen = b.left >= 0 && b.top >= 0 && b.right <= s.width && b.bottom <= s.height;
                bool clear = true;
                skylatch::UiRect::Rect ring = areas[0];
                for (int a = 0; a < n; ++a) {
                    const skylatch::UiRect::Rect& r = areas[a];
                    if (!(b.right < r.x || b.left > r.x + r.w || b.bottom < r.y || b.top > r.y + r.h)) clear = false, ring = r;
                }
                if (!(onScreen && clear) && firstFault.empty()) {
                    char line[256];
                    std::snprintf(line, sizeof line, "%dx%d frame %d: body %.0f..%.0f x %.0f..%.0f, stick %.0f..%.0f x %.0f..%.0f",
                                  s.width, s.height, frame, b.left, b.right, b.top, b.bottom, ring.x, ring.x + ring.w,
                                  ring.y, ring.y + ring.h);
                    firstFault = line;
                }
            }
        }
        EXPECT_EQ(firstFault, "") << "the body leaves the screen or goes under the stick";
        EXPECT_GT(followed, 300) << "the flight with the stick held is cut short";
        for (size_t i = 0; i < std::size(kPhones); ++i)
            std::printf("%-9s %dx%d: body %.0f..%.0f across, %.0f..%.0f down (lowest at %.0f%% of the height)\n", x.name,
                        kPhones[i].width, kPhones[i].height, leftmost[i], rightmost[i], highest[i], lowest[i],
                        100 * lowest[i] / kPhones[i].height);
    }
}

}  // namespace
