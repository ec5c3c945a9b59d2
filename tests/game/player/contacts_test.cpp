// The Player's contacts: bombs, shield pickups, the three ground stages and the landing timings.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/game/game_fixture.h"

using skylatch::testing::AtFps;
using skylatch::testing::GameFixture;

namespace {

// Makes a trigger box that uses `tag` as both its name and its tag. The tests either move the
// character into it and step, so the engine reports the contact, or leave it off at x = 50 and
// hand its collider to `OnTrigger` themselves.
SceneObject& Volume(GameFixture& f, const char* tag, Vec3 at, Vec3 size = {1, 1, 1}) {
    SceneObject& o = f.scene().CreateObject(tag);
    o.SetTag(tag);
    o.SetPosition(at);
    BoxCollider& box = o.AddComponent<BoxCollider>();
    box.SetTrigger(true);
    box.SetSize(size);
    return o;
}

Collider& ColliderOf(SceneObject& o) { return *o.GetComponent<Collider>(); }

// Searches the animator's trigger list, so a test can assert that a trigger has not been fired
// yet; `State()` shows just the current state.
bool HasTrigger(const Player& p, const char* trigger) {
    const auto& t = p.animator->Triggers();
    return std::find(t.begin(), t.end(), trigger) != t.end();
}

/// Places the rig so that the character's world position is `at`.
void PutCharacterAt(GameFixture& f, Vec3 at) {
    // Only the rig is moved, so the character keeps its local pose. The offset is read from the
    // current world positions, which keeps this right after the dive has pitched the rig. With an
    // upright rig and the character 0.8 above it, a target of {0, 0, 30} puts the rig at {0, -0.8,
    // 30}.
    f.rig.flightRig->SetPosition(at - (f.rig.player->Position() - f.rig.flightRig->Position()));
}

}  // namespace

TEST(ContactsTest, BombCostsFifteenEveryTouchShieldOrNot) {
    GameFixture f(AtFps(20));
    f.Step();
    SceneObject& bomb = Volume(f, "Bomb", {50, 0, 0});
    bomb.AddComponent<MeshRenderer>();
    SceneObject& blast = f.scene().CreateObject("Blast", &bomb);
    blast.SetActive(false);
    SceneObject& shell = f.scene().CreateObject("Shell", &bomb);

    f.player().OnTrigger(ColliderOf(bomb));  // before the start
    EXPECT_FLOAT_EQ(f.health().Value(), 85);
    EXPECT_FALSE(bomb.GetComponent<MeshRenderer>()->enabled);
    EXPECT_TRUE(blast.ActiveSelf());
    EXPECT_FALSE(shell.ActiveSelf());
    // The bomb hides its mesh and shell but keeps its collider, which is why touching it again
    // below costs health again.
    EXPECT_TRUE(ColliderOf(bomb).Enabled());
    EXPECT_EQ(f.trace.Played("Explode"), 1);
    ASSERT_EQ(f.trace.Count("shake", {{"action", "once"}}), 1);
    EXPECT_TRUE(f.trace.Contains("shake", {{"action", "once"}, {"magnitude", 20}, {"roughness", 30}}));

    // Neither the shield nor a started game changes the cost: 85 - 15 = 70.
    f.player().isShieldActive = true;
    GameManager::Instance(f.engine())->isGameStart = true;
    f.player().OnTrigger(ColliderOf(bomb));
    EXPECT_FLOAT_EQ(f.health().Value(), 70);
    EXPECT_EQ(f.trace.Played("Explode"), 2);
}

// Pickups do not extend or restart a running timer. At 20 frames a second each timer lasts 70
// frames, so pickups at frames 0, 40 and 80 end the shield at frame 70 and again at frame 110.
TEST(ContactsTest, EachShieldTimerEndsTheShieldAfterThreeAndAHalfRealSeconds) {
    GameFixture f(AtFps(20));
    // In scaled time the first 70 frames would be only 1.75 seconds, so a timer on the scaled
    // clock would fail the checks below.
    f.engine().GetTime().SetTimeScale(0.5f);  // the timers count real seconds
    Player& p = f.player();
    // Each call makes a new item, because a pickup deactivates the one it used.
    auto pickup = [&] {
        SceneObject& item = Volume(f, "PowerUps", {50, 0, 0});
        p.OnTrigger(ColliderOf(item));
        EXPECT_FALSE(item.ActiveSelf());
        EXPECT_TRUE(p.isShieldActive);
        EXPECT_TRUE(f.rig.shield->ActiveSelf());
    };
    pickup();  // t = 0
    f.Step(40);
    pickup();  // t = 2
    f.Step(29);
    EXPECT_TRUE(p.isShieldActive);
    f.Step();  // t = 3.5: the first timer, not the second
    EXPECT_FALSE(p.isShieldActive);
    EXPECT_FALSE(f.rig.shield->ActiveSelf());
    f.Step(10);
    pickup();  // t = 4
    f.Step(29);
    EXPECT_TRUE(p.isShieldActive);
    f.Step();  // t = 5.5: the second pickup's timer, after only 1.5 seconds of the third
    EXPECT_FALSE(p.isShieldActive);
    EXPECT_FALSE(f.rig.shield->ActiveSelf());
}

TEST(ContactsTest, ThreeGroundContactsDiveReleaseTheCameraAndLand) {
    GameFixture f(AtFps(20));
    f.Step();
    Player& p = f.player();
    SceneObject* grounds[] = {&Volume(f, "Ground", {0, 0, 30}, {6, 6, 2}), &Volume(f, "Ground", {0, 0, 60}, {6, 6, 2}),
                              &Volume(f, "Ground", {0, 0, 90}, {6, 6, 2})};
    // Baseline for the second stage, which must remove exactly one shake.
    const size_t shakes = f.engine().GetShaker().ActiveCount();
    ASSERT_EQ(shakes, 1u);  // the camera's sustained shake

    // The dive: the rig pitches straight down in 1 s and the speed grows by 1 per second.
    PutCharacterAt(f, grounds[0]->Position());
    f.Step();
    EXPECT_EQ(p.i, 1);
    EXPECT_TRUE(p.increaseSpeed);
    f.Step(20);
    EXPECT_NEAR(Distance(f.rig.flightRig->Forward(), {0, -1, 0}), 0, 1e-3f);
    // The contact frame already accelerates: 21 frames of 0.05 s from a speed of 0 give 1.05.
    EXPECT_NEAR(p.speed, 1.05f, 1e-3f);

    // The camera swing, in real time: 1.5 s although the game runs at half speed.
    f.engine().GetTime().SetTimeScale(0.5f);
    PutCharacterAt(f, grounds[1]->Position());
    f.Step();
    EXPECT_EQ(p.i, 2);
    EXPECT_FALSE(f.camera().isFollowPlayer);
    EXPECT_EQ(f.engine().GetShaker().ActiveCount(), shakes - 1);
    // 30 frames are 1.5 real seconds but only 0.75 scaled ones, so a swing on the scaled clock
    // would not have arrived yet.
    f.Step(30);
    EXPECT_NEAR(Distance(f.rig.camera->LocalPosition(), {-7.81f, 4.76f, -3.42f}), 0, 1e-4f);
    EXPECT_NEAR(skylatch::Angle(f.rig.camera->LocalRotation(), Quat::Euler(-45, 0, 0)), 0, 0.01f);

    // The landing.
    p.WarpPlay();
    PutCharacterAt(f, grounds[2]->Position());
    // Read before the step, since landing moves the rig to a fixed spot while the effect stays
    // where the character touched down.
    const Vec3 landedAt = f.rig.player->Position();
    f.Step();
    EXPECT_EQ(p.i, 3);
    EXPECT_FLOAT_EQ(p.speed, 0);
    EXPECT_TRUE(p.isLand);
    EXPECT_FLOAT_EQ(f.engine().GetTime().TimeScale(), 0.05f);
    EXPECT_FLOAT_EQ(f.engine().GetTime().FixedDeltaTime(), 0.001f);
    EXPECT_FALSE(p.wrapEffect->playing);
    EXPECT_EQ(p.animator->State(), "Landing");
    EXPECT_TRUE(p.landingEffect->ActiveSelf());
    EXPECT_NEAR(Distance(p.landingEffect->Position(), landedAt + Vec3{0, 0.8f, 0}), 0, 1e-4f);
    EXPECT_FALSE(AudioManager::Instance(f.engine())->isRandomHapticOn);
    EXPECT_EQ(f.trace.Haptics(HapticKind::MediumImpact), 1);
    EXPECT_FALSE(ColliderOf(*f.rig.player).Enabled());
    EXPECT_FALSE(ColliderOf(*grounds[2]).IsTrigger());
    EXPECT_NEAR(Distance(f.rig.flightRig->Position(), {-7.9f, -0.312f, 3.359f}), 0, 1e-5f);

    // The character meets no further triggers: no fourth stage.
    PutCharacterAt(f, grounds[0]->Position());
    f.Step(3);
    EXPECT_EQ(p.i, 3);
    EXPECT_EQ(f.trace.Haptics(HapticKind::MediumImpact), 1);
}

TEST(ContactsTest, LandingHandsOverAfterOneScaledSecondWhileTheSlowMotionEndsAfterOneAndAHalfRealOnes) {
    GameFixture f(AtFps(20));
    f.Step();
    Player& p = f.player();
    // Skips the first two stages: the next ground contact counts as the third.
    p.i = 2;
    p.OnTrigger(ColliderOf(Volume(f, "Ground", {50, 0, 0})));
    auto& time = f.engine().GetTime();
    f.Step(29);
    EXPECT_FLOAT_EQ(time.TimeScale(), 0.05f);
    f.Step();  // 1.5 real seconds
    EXPECT_FLOAT_EQ(time.TimeScale(), 1);
    EXPECT_FLOAT_EQ(time.FixedDeltaTime(), 0.001f) << "the fixed step keeps its slow value";
    // 30 frames gave 0.075 scaled seconds; the rest of the second takes 19 frames at full speed.
    f.Step(18);
    EXPECT_FALSE(HasTrigger(p, "Idle"));
    // This frame takes the scaled time from 0.975 to 1.025 seconds, past the one-second mark.
    f.Step();
    EXPECT_EQ(p.animator->State(), "Idle");
    EXPECT_TRUE(f.scene().Tweens().IsTweening(*f.rig.camera)) << "the camera's attack view began";
    f.Step(3);
    EXPECT_FALSE(HasTrigger(p, "OnAttack"));
    // The fourth frame at full speed: 4 x 0.05 = 0.2.
    f.Step();  // 0.2 scaled seconds later
    EXPECT_EQ(p.animator->State(), "OnAttack");
    f.Step(10);
    EXPECT_TRUE(f.rig.hand->ActiveSelf());
    EXPECT_FLOAT_EQ(f.rig.vignette->color.a, 0);
}

TEST(ContactsTest, FirstGroundStageKillsALivingBirdOnlyOnTheBirdSlots) {
    struct Case {
        int slot;
        bool birdAwake, birdDead, killed;
    };
    // Slots 2 and 4 kill a living bird; a bird already dead, slot 3, and a bird never activated
    // are left as they were.
    const Case cases[] = {{2, true, false, true}, {4, true, false, true}, {4, true, true, false},
                          {3, true, false, false}, {0, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << (c.birdDead ? " dead" : ""));
        GameFixture f(AtFps(20));
        if (c.birdAwake) f.rig.bird->SetActive(true);
        // Gives an active bird time to gain a parent, show its mesh, enable its collider and start
        // its tween, all of which the kill must undo.
        f.Step(5);
        GameManager::Instance(f.engine())->levelManager = c.slot;
        Bird& bird = *f.rig.bird->GetComponent<Bird>();
        bird.isBirdDead = c.birdDead;
        f.player().OnTrigger(ColliderOf(Volume(f, "Ground", {50, 0, 0})));
        EXPECT_EQ(f.trace.Played("BirdDead"), c.killed ? 1 : 0);
        EXPECT_EQ(bird.featherExplotion->playCount, c.killed ? 1 : 0);
        // An inactive bird never gained a parent, so it counts as detached without a kill.
        EXPECT_EQ(f.rig.bird->Parent() == nullptr, c.killed || !c.birdAwake);
        EXPECT_EQ(f.rig.birdMesh->ActiveSelf(), c.birdAwake && !c.killed);
        EXPECT_EQ(bird.boxCollider->Enabled(), c.birdAwake && !c.killed);
        EXPECT_EQ(f.scene().Tweens().IsTweening(*f.rig.bird), c.birdAwake && !c.killed);
        EXPECT_EQ(bird.isBirdDead, c.birdDead) << "this kill leaves the flag alone";
    }
}

TEST(ContactsTest, SecondStageWithNoShakeLeftOnlyReleasesTheCamera) {
    GameFixture f(AtFps(20));
    f.Step();
    f.engine().GetShaker().Clear();
    // Makes the next ground contact the second stage.
    f.player().i = 1;
    f.player().OnTrigger(ColliderOf(Volume(f, "Ground", {50, 0, 0})));
    EXPECT_FALSE(f.camera().isFollowPlayer);
    // Having no shake to stop must not raise a fault either: the fixture's destructor fails the
    // test on any error the engine counted.
    EXPECT_EQ(f.engine().GetShaker().ActiveCount(), 0u);
    EXPECT_TRUE(f.scene().Tweens().IsTweening(*f.rig.camera));
}
