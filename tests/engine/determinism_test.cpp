// One shared scenario whose outcome is pinned by a hash: boxes tumbling onto a floor, a kinematic
// sweeper, a ping-pong tween, a routine and seeded draws. Any change to the order of a frame,
// physics settings, tween timing or the generator shows up here as a different hash.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/prelude.h"
#include "engine/scene/registration.h"
#include "tests/engine/scene_fixture.h"

using skylatch::testing::SceneFixture;

namespace {
class Dice : public Behaviour {
public:
    static void Describe(TypeBuilder<Dice>& t) { t.Method("Roll", &Dice::Roll); }
    void OnStart() override { StartRoutine(Shaker(), "Shaker"); }
    void Roll() { rolls += GetEngine().GetRandom().Range(0, 6); }
    Routine Shaker() {
        for (int i = 0; i < 5; ++i) {
            co_await WaitForSeconds(0.25f);
            Owner().GetComponent<Rigidbody>()->AddForce({GetEngine().GetRandom().Range(-30.0f, 30.0f), 80, 0});
        }
    }
    int rolls = 0;
};
SKYLATCH_REGISTER(Dice)

uint64_t Fnv(uint64_t h, const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}
}  // namespace

TEST(Determinism, SharedScenarioEndsInThePinnedState) {
    std::string trace;
    SceneFixture f([](Scene& s) {
        SceneObject& floor = s.CreateObject("Floor");
        floor.SetLocalScale({20, 1, 20});
        floor.AddComponent<BoxCollider>();
        for (int i = 0; i < 6; ++i) {
            SceneObject& box = s.CreateObject("Box" + std::to_string(i));
            box.SetLocalPosition({static_cast<float>(i % 3) - 1.0f, 2.0f + static_cast<float>(i), static_cast<float>(i / 3)});
            box.SetLocalRotation(Quat::Euler(10.0f * static_cast<float>(i), 5, 0));
            box.AddComponent<BoxCollider>().SetSize({0.8f, 0.8f, 0.8f});
            box.AddComponent<Rigidbody>();
            box.AddComponent<Dice>();
        }
        SceneObject& sweeper = s.CreateObject("Sweeper");
        sweeper.SetLocalPosition({-6, 1, 0});
        sweeper.AddComponent<BoxCollider>().SetSize({0.5f, 2, 4});
        sweeper.AddComponent<Rigidbody>().isKinematic = true;
    });
    f.engine.GetTrace().SetWriter([&](const std::string& line) { trace += line + "\n"; });
    Scene& s = f.scene();
    s.Tweens().Add(TweenRequest::MoveAxes(*s.Find("Sweeper")).X(6).Duration(1.5f).Linear().PingPong().OnComplete("Roll", s.Find("Box0")));
    f.Step(150);

    uint64_t h = 1469598103934665603ull;
    h = Fnv(h, trace.data(), trace.size());
    for (int i = 0; i < 6; ++i) {
        SceneObject& box = *s.Find("Box" + std::to_string(i));
        Vec3 p = box.Position();
        Quat q = box.Rotation();
        float values[7] = {p.x, p.y, p.z, q.x, q.y, q.z, q.w};
        h = Fnv(h, values, sizeof values);
        int rolls = box.GetComponent<Dice>()->rolls;
        h = Fnv(h, &rolls, sizeof rolls);
    }
    EXPECT_GT(s.Find("Box0")->GetComponent<Dice>()->rolls, 0);  // the ping-pong legs called back
    EXPECT_LT(s.Find("Box5")->Position().y, 2.0f);              // the boxes fell onto the floor
    // The same value in optimised and sanitizer builds.
    EXPECT_EQ(h, 15525567890726550951ull) << "state hash changed: if the change is intended, pin the new value " << h;
}
