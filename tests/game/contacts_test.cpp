// The Player's contacts: bombs, shield pickups, the three ground stages and the landing timings.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/game/turret_arena.h"

using skylatch::testing::Arena;

namespace {

// The tag doubles as the object's name. Tests that park a volume at x = 50 hand its collider to
// OnTrigger themselves; the three-stage test places its volumes on the rig's way and lets a frame
// find the contact.
SceneObject& Volume(Arena& a, const char* tag, Vec3 at, Vec3 size = {1, 1, 1}) {
    SceneObject& o = a.scene().CreateObject(tag);
    o.SetTag(tag);
    o.SetPosition(at);
    BoxCollider& box = o.AddComponent<BoxCollider>();
    box.isTrigger = true;
    box.size = size;
    return o;
}

Collider& ColliderOf(SceneObject& o) { return *o.GetComponent<Collider>(); }

// Looks through the triggers the animator holds at this moment, so a false result before a timed
// step proves that the trigger has not come early.
bool HasTrigger(const Player& p, const char* trigger) {
    const auto& t = p.animator->Triggers();
    return std::find(t.begin(), t.end(), trigger) != t.end();
}

/// Places the rig so that the character's world position is `at`.
void PutCharacterAt(Arena& a, Vec3 at) {
    // The character rides the rig, so the rig goes to the target less the character's current
    // world offset from it. With the character 1 above the rig, a target of (0, 0, 30) puts the
    // rig at (0, -1, 30). The offset turns with the rig, so it is measured anew on each call, as
    // the dive changes it.
    a.rig.flightRig->SetPosition(at - (a.rig.player->Position() - a.rig.flightRig->Position()));
}

}  // namespace

// Two touches take the health from 100 to 85 to 70. The second comes with the shield up and the
// game started, so neither state changes the price.
TEST(ContactsTest, BombCostsFifteenEveryTouchShieldOrNot) {
    Arena a;
    a.Step();
    SceneObject& bomb = Volume(a, "Bomb", {50, 0, 0});
    bomb.AddComponent<MeshRenderer>();
    // The order of creation matters: the touch shows the first child and hides the second.
    SceneObject& blast = a.scene().CreateObject("Blast", &bomb);
    blast.SetActive(false);
    SceneObject& shell = a.scene().CreateObject("Shell", &bomb);

    a.player().OnTrigger(ColliderOf(bomb));  // before the start
    EXPECT_FLOAT_EQ(a.health().Value(), 85);
    EXPECT_FALSE(bomb.GetComponent<MeshRenderer>()->enabled);
    EXPECT_TRUE(blast.ActiveSelf());
    EXPECT_FALSE(shell.ActiveSelf());
    // The collider stays on although the bomb is no longer drawn, which is why the same bomb can
    // cost another 15 below.
    EXPECT_TRUE(ColliderOf(bomb).Enabled());
    EXPECT_EQ(a.Played("Explode"), 1);
    // An ASSERT, because the search below is dereferenced without a check and needs a record to
    // find.
    ASSERT_EQ(a.Count("shake", "action", "once"), 1);
    const auto shake = std::find_if(a.trace.begin(), a.trace.end(), [](auto& j) { return j.value("action", "") == "once"; });
    EXPECT_EQ((*shake)["magnitude"], 20);
    EXPECT_EQ((*shake)["roughness"], 30);

    a.player().isShieldActive = true;
    GameManager::Instance(a.engine())->isGameStart = true;
    a.player().OnTrigger(ColliderOf(bomb));
    EXPECT_FLOAT_EQ(a.health().Value(), 70);
    EXPECT_EQ(a.Played("Explode"), 2);
}

// Each pickup starts a timer of its own, and a later pickup neither cancels nor extends an earlier
// one. At 0.05 s per frame a timer runs 70 frames: the first spans 40 + 29 + 1 of them.
TEST(ContactsTest, EachShieldTimerEndsTheShieldAfterThreeAndAHalfRealSeconds) {
    Arena a;  // 20 frames per second
    a.engine().GetTime().SetTimeScale(0.5f);  // the timers count real seconds
    Player& p = a.player();
    auto pickup = [&] {
        // A new item each time, since the contact switches the taken one off.
        SceneObject& item = Volume(a, "PowerUps", {50, 0, 0});
        p.OnTrigger(ColliderOf(item));
        EXPECT_FALSE(item.ActiveSelf());
        EXPECT_TRUE(p.isShieldActive);
        EXPECT_TRUE(a.rig.shield->ActiveSelf());
    };
    pickup();  // t = 0
    a.Step(40);
    pickup();  // t = 2
    a.Step(29);
    EXPECT_TRUE(p.isShieldActive);
    a.Step();  // t = 3.5: the first timer, not the second
    EXPECT_FALSE(p.isShieldActive);
    EXPECT_FALSE(a.rig.shield->ActiveSelf());
    a.Step(10);
    pickup();  // t = 4
    a.Step(29);
    EXPECT_TRUE(p.isShieldActive);
    a.Step();  // t = 5.5: the second pickup's timer, after only 1.5 seconds of the third
    EXPECT_FALSE(p.isShieldActive);
    EXPECT_FALSE(a.rig.shield->ActiveSelf());
}

// The contacts count up in `i`, and the count alone picks the stage: all three volumes carry the
// same tag. Each stage is reached by moving the rig and running a frame.
TEST(ContactsTest, ThreeGroundContactsDiveReleaseTheCameraAndLand) {
    Arena a;
    a.Step();
    Player& p = a.player();
    SceneObject* grounds[] = {&Volume(a, "Ground", {0, 0, 30}, {6, 6, 2}), &Volume(a, "Ground", {0, 0, 60}, {6, 6, 2}),
                              &Volume(a, "Ground", {0, 0, 90}, {6, 6, 2})};
    const size_t shakes = a.engine().GetShaker().ActiveCount();
    ASSERT_EQ(shakes, 1u);  // the camera's sustained shake

    // The dive: the rig pitches straight down in 1 s and the speed grows by 1 per second.
    PutCharacterAt(a, grounds[0]->Position());
    a.Step();
    EXPECT_EQ(p.i, 1);
    EXPECT_TRUE(p.increaseSpeed);
    a.Step(20);
    EXPECT_NEAR(Distance(a.rig.flightRig->Forward(), {0, -1, 0}), 0, 1e-3f);
    // 21 frames of 0.05 s at 1 per second make 1.05: the frame of the contact already adds its
    // share.
    EXPECT_NEAR(p.speed, 1.05f, 1e-3f);

    // The camera swing, in real time: 1.5 s although the game runs at half speed.
    a.engine().GetTime().SetTimeScale(0.5f);
    PutCharacterAt(a, grounds[1]->Position());
    a.Step();
    EXPECT_EQ(p.i, 2);
    EXPECT_FALSE(a.camera().isFollowPlayer);
    EXPECT_EQ(a.engine().GetShaker().ActiveCount(), shakes - 1);
    // 30 frames are 1.5 real seconds but only 0.75 scaled ones, so a swing on scaled time would
    // still be halfway here.
    a.Step(30);
    EXPECT_NEAR(Distance(a.rig.camera->LocalPosition(), {-7.81f, 4.76f, -3.42f}), 0, 1e-4f);
    EXPECT_NEAR(skylatch::Angle(a.rig.camera->LocalRotation(), Quat::Euler(-45, 0, 0)), 0, 0.01f);

    // The landing.
    p.WarpPlay();
    PutCharacterAt(a, grounds[2]->Position());
    // Taken before the frame, because the landing moves the rig to a fixed place, while its effect
    // belongs 0.8 above the spot where the character touched down.
    const Vec3 landedAt = a.rig.player->Position();
    a.Step();
    EXPECT_EQ(p.i, 3);
    EXPECT_FLOAT_EQ(p.speed, 0);
    EXPECT_TRUE(p.isLand);
    EXPECT_FLOAT_EQ(a.engine().GetTime().TimeScale(), 0.05f);
    // The fixed step shrinks with the time scale: 0.02 * 0.05 = 0.001.
    EXPECT_FLOAT_EQ(a.engine().GetTime().FixedDeltaTime(), 0.001f);
    EXPECT_FALSE(p.wrapEffect->playing);
    EXPECT_EQ(p.animator->State(), "Landing");
    EXPECT_TRUE(p.landingEffect->ActiveSelf());
    EXPECT_NEAR(Distance(p.landingEffect->Position(), landedAt + Vec3{0, 0.8f, 0}), 0, 1e-4f);
    EXPECT_FALSE(AudioManager::Instance(a.engine())->isRandomHapticOn);
    EXPECT_EQ(a.Haptics(HapticKind::MediumImpact), 1);
    // The two changes differ: the character's collider goes off, while the ground's stays and
    // merely stops being a trigger.
    EXPECT_FALSE(ColliderOf(*a.rig.player).Enabled());
    EXPECT_FALSE(ColliderOf(*grounds[2]).IsTrigger());
    EXPECT_NEAR(Distance(a.rig.flightRig->Position(), {-7.9f, -0.312f, 3.359f}), 0, 1e-5f);

    // The character meets no further triggers: no fourth stage.
    PutCharacterAt(a, grounds[0]->Position());
    a.Step(3);
    EXPECT_EQ(p.i, 3);
    EXPECT_EQ(a.Haptics(HapticKind::MediumImpact), 1);
}

// Two clocks run from the same contact. The slow motion counts real seconds and the hand-over
// counts scaled ones, so the end of the first speeds up the second.
TEST(ContactsTest, LandingHandsOverAfterOneScaledSecondWhileTheSlowMotionEndsAfterOneAndAHalfRealOnes) {
    Arena a;  // 20 frames per second
    a.Step();
    Player& p = a.player();
    // Two stages count as done, so the next ground contact is the landing.
    p.i = 2;
    p.OnTrigger(ColliderOf(Volume(a, "Ground", {50, 0, 0})));
    auto& time = a.engine().GetTime();
    a.Step(29);
    EXPECT_FLOAT_EQ(time.TimeScale(), 0.05f);
    a.Step();  // 1.5 real seconds
    EXPECT_FLOAT_EQ(time.TimeScale(), 1);
    EXPECT_FLOAT_EQ(time.FixedDeltaTime(), 0.001f) << "the fixed step keeps its slow value";
    // 30 frames gave 0.075 scaled seconds; the rest of the second takes 19 frames at full speed.
    a.Step(18);
    // 0.075 + 18 * 0.05 = 0.975 scaled seconds, just short of the hand-over; the next frame brings
    // 1.025.
    EXPECT_FALSE(HasTrigger(p, "Idle"));
    a.Step();
    EXPECT_EQ(p.animator->State(), "Idle");
    EXPECT_TRUE(a.scene().Tweens().IsTweening(*a.rig.camera)) << "the camera's attack view began";
    a.Step(3);
    EXPECT_FALSE(HasTrigger(p, "OnAttack"));
    a.Step();  // 0.2 scaled seconds later
    EXPECT_EQ(p.animator->State(), "OnAttack");
    // Half a second more lets the camera's move end, and that end is what shows the hand.
    a.Step(10);
    EXPECT_TRUE(a.rig.hand->ActiveSelf());
    EXPECT_FLOAT_EQ(a.rig.vignette->color.a, 0);
}

// A kill needs three things at once: slot 2 or 4, a bird that is awake, and its dead flag not set.
// Each case that expects no kill lacks at least one of them.
TEST(ContactsTest, FirstGroundStageKillsALivingBirdOnlyOnTheBirdSlots) {
    struct Case {
        int slot;
        bool birdAwake, birdDead, killed;
    };
    const Case cases[] = {{2, true, false, true}, {4, true, false, true}, {4, true, true, false},
                          {3, true, false, false}, {0, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << (c.birdDead ? " dead" : ""));
        Arena a;
        if (c.birdAwake) a.rig.bird->SetActive(true);
        // These frames let a woken bird attach to the rig and start its tween, so that the contact
        // has something to undo.
        a.Step(5);
        GameManager::Instance(a.engine())->levelManager = c.slot;
        Bird& bird = *a.rig.bird->GetComponent<Bird>();
        bird.isBirdDead = c.birdDead;
        a.player().OnTrigger(ColliderOf(Volume(a, "Ground", {50, 0, 0})));
        EXPECT_EQ(a.Played("BirdDead"), c.killed ? 1 : 0);
        EXPECT_EQ(bird.featherExplotion->playCount, c.killed ? 1 : 0);
        // No parent has two causes: a kill detaches the bird, and a bird that never woke was never
        // attached.
        EXPECT_EQ(a.rig.bird->Parent() == nullptr, c.killed || !c.birdAwake);
        // In the dead case only the flag was set by hand, so mesh, collider and tween are still
        // those of a flying bird and must stay so.
        EXPECT_EQ(a.rig.birdMesh->ActiveSelf(), c.birdAwake && !c.killed);
        EXPECT_EQ(bird.boxCollider->Enabled(), c.birdAwake && !c.killed);
        EXPECT_EQ(a.scene().Tweens().IsTweening(*a.rig.bird), c.birdAwake && !c.killed);
        EXPECT_EQ(bird.isBirdDead, c.birdDead) << "this kill leaves the flag alone";
    }
}

// The second stage normally ends the camera's sustained shake. With none running, the count must
// stay at 0 and the rest of the stage must still happen.
TEST(ContactsTest, SecondStageWithNoShakeLeftOnlyReleasesTheCamera) {
    Arena a;
    a.Step();
    // Cleared after a frame has run, because the camera's start hook begins the shake in the first
    // one.
    a.engine().GetShaker().Clear();
    a.player().i = 1;
    a.player().OnTrigger(ColliderOf(Volume(a, "Ground", {50, 0, 0})));
    EXPECT_FALSE(a.camera().isFollowPlayer);
    EXPECT_EQ(a.engine().GetShaker().ActiveCount(), 0u);
    EXPECT_TRUE(a.scene().Tweens().IsTweening(*a.rig.camera));
}
