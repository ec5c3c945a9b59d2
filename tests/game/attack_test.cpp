// The tap attack: taps accepted or not, orbs at turrets and into the distance, the destruction of
// a turret, the second orb at one turret, and the whole sequence of the last turret.
#include <gtest/gtest.h>

#include "camera/hand.h"
#include "tests/game/turret_arena.h"

using skylatch::testing::Arena;
using skylatch::testing::ArenaOptions;

namespace {

/// Three turrets in front of the camera (which looks along +z from (0, 2, -6)), 20 fps.
ArenaOptions ThreeTurrets() {
    ArenaOptions o;
    o.turrets = {{{-4, 2, 10}}, {{0, 2, 10}}, {{4, 2, 10}}};
    return o;
}

/// The attack view as the game reaches it: the camera no longer follows, the hand is shown and
/// the attack button was pressed.
void OpenAttack(Arena& a) {
    a.Step();
    a.camera().isFollowPlayer = false;
    a.rig.hand->SetActive(true);
    a.rig.hand->GetComponent<Hand>()->OnTapToAttack();
}

void TapTurret(Arena& a, size_t k) {
    a.Tap(a.ScreenOf(a.turrets[k]->Position()));
    a.Step();
}

}  // namespace

TEST(AttackTest, TapsOutsideTheAttackTimeOrAfterCompletionDoNothing) {
    Arena a(ThreeTurrets());
    a.Step();
    a.rig.tapToPlay->SetActive(true);
    TapTurret(a, 1);  // before the attack button
    a.rig.hand->GetComponent<Hand>()->OnTapToAttack();
    GameManager::Instance(a.engine())->isLevelComplete = true;
    a.rig.tapToPlay->SetActive(true);
    TapTurret(a, 1);  // after completion
    EXPECT_TRUE(a.Clones("PowerOrb").empty());
    EXPECT_EQ(a.Played("Power"), 0);
    EXPECT_TRUE(a.rig.tapToPlay->ActiveSelf());
    EXPECT_FALSE(a.scene().Tweens().IsTweening(*a.rig.hand));
}

TEST(AttackTest, AnOrbAtATurretBlowsItUpAndTheTurretGoesATenthOfASecondLater) {
    Arena a(ThreeTurrets());
    OpenAttack(a);
    SceneObject& turret = *a.turrets[1];
    SceneObject& group = *turret.Parent();
    const Vec3 tappedAt = turret.Position();
    const float handZ = a.rig.hand->Position().z;
    const size_t timers = a.scene().Timers().Count();

    TapTurret(a, 1);
    ASSERT_EQ(a.Clones("PowerOrb").size(), 1u);
    SceneObject& orb = *a.Clones("PowerOrb")[0];
    EXPECT_EQ(a.Played("Power"), 1);
    EXPECT_FALSE(a.rig.tapToPlay->ActiveSelf());
    group.SetPosition(group.Position() + Vec3{0, 5, 0});  // the orb keeps the point of the tap
    const Vec3 destroyedAt = turret.Position();
    a.Step(2);
    EXPECT_NEAR(a.rig.hand->Position().z, handZ - 0.075f, 1e-4f);  // the press, once
    a.Step(2);
    EXPECT_NEAR(a.rig.hand->Position().z, handZ, 1e-4f);

    a.Step(5);  // 0.45 s after the tap: still on its way
    EXPECT_TRUE(orb.ActiveSelf());
    EXPECT_EQ(a.Played("Explode"), 0);
    a.Step();  // 0.5 s: arrived
    EXPECT_FALSE(orb.ActiveSelf());
    EXPECT_NEAR(Distance(orb.Position(), tappedAt), 0, 1e-4f);
    EXPECT_EQ(a.Played("Explode"), 1);
    EXPECT_EQ(a.camera().turretsCount, 2);
    EXPECT_FALSE(turret.GetComponent<MeshRenderer>()->enabled);
    EXPECT_FALSE(a.siblings[1]->GetComponent<MeshRenderer>()->enabled);
    EXPECT_TRUE(a.siblings[1]->ActiveSelf());
    EXPECT_TRUE(a.siblings[0]->GetComponent<MeshRenderer>()->enabled);
    ASSERT_EQ(a.Clones("BrokenTurret").size(), 1u);
    SceneObject& broken = *a.Clones("BrokenTurret")[0];
    EXPECT_NEAR(Distance(broken.Position(), destroyedAt), 0, 1e-5f);
    EXPECT_EQ(broken.Rotation(), Quat::Identity());
    EXPECT_FALSE(GameManager::Instance(a.engine())->isLevelComplete);

    a.Step();
    EXPECT_TRUE(turret.ActiveSelf());
    EXPECT_EQ(a.scene().Timers().Count(), timers - 1) << "its fire timer is cancelled";
    for (SceneObject* piece : broken.Children()) {  // pushed away from the turret's centre
        const Vec3 away = (piece->Position() - destroyedAt).Normalized();
        EXPECT_NEAR(Dot(piece->GetComponent<Rigidbody>()->Velocity().Normalized(), away), 1, 1e-2f);
    }
    a.Step();  // 0.1 s after the destruction
    EXPECT_FALSE(turret.ActiveSelf());
}

TEST(AttackTest, ATapThatMissesATurretThrowsTheOrbFiftyUnitsAlongTheRayAndOneAlongZ) {
    for (bool wall : {false, true}) {
        SCOPED_TRACE(wall ? "a wall" : "empty space");
        Arena a(ThreeTurrets());
        OpenAttack(a);
        const Vec3 screen{60, 80, 0};
        const auto ray = a.rig.camera->GetComponent<skylatch::Camera>()->ScreenPointToRay(screen, a.engine().ScreenWidth(),
                                                                                a.engine().ScreenHeight());
        if (wall) {
            SceneObject& w = a.scene().CreateObject("Wall");
            w.SetTag("Wall");
            w.SetPosition(ray.origin + ray.direction * 5);
            w.AddComponent<BoxCollider>();
            a.Step();
            RaycastHit hit;
            ASSERT_TRUE(a.scene().Physics().Raycast(ray.origin, ray.direction, hit));
            ASSERT_EQ(hit.object, &w);
        }
        const float handZ = a.rig.hand->Position().z;
        a.Tap(screen);
        a.Step();
        ASSERT_EQ(a.Clones("PowerOrb").size(), 1u);
        SceneObject& orb = *a.Clones("PowerOrb")[0];
        EXPECT_NEAR(Distance(orb.Position(), a.rig.camera->Position()), 0, 1e-4f);
        EXPECT_EQ(a.Played("Power"), 1);
        a.Step(2);
        EXPECT_NEAR(a.rig.hand->Position().z, handZ - 0.075f, 1e-4f);
        a.Step(17);
        EXPECT_TRUE(orb.ActiveSelf());
        a.Step();  // 1 s
        EXPECT_FALSE(orb.ActiveSelf());
        EXPECT_NEAR(Distance(orb.Position(), ray.origin + ray.direction * 50 + Vec3{0, 0, 1}), 0, 1e-3f);
        EXPECT_EQ(a.Played("Explode"), 0);
        EXPECT_EQ(a.camera().turretsCount, 3);
    }
}

TEST(AttackTest, TheLastTurretCompletesTheLevelAndTheCelebrationRepeats) {
    Arena a(ThreeTurrets());
    OpenAttack(a);
    a.rig.body->SetActive(false);  // hidden since the landing
    TapTurret(a, 0);
    TapTurret(a, 2);
    a.Step(20);
    EXPECT_EQ(a.camera().turretsCount, 1);
    EXPECT_FALSE(a.rig.levelComplete->ActiveSelf());

    TapTurret(a, 1);  // t = 0
    a.Step(10);       // t = 0.5: the orb arrives
    EXPECT_EQ(a.camera().turretsCount, 0);
    EXPECT_TRUE(GameManager::Instance(a.engine())->isLevelComplete);
    EXPECT_TRUE(a.rig.levelComplete->ActiveSelf());
    EXPECT_EQ(a.Count("analytics"), 1);
    EXPECT_TRUE(a.rig.body->ActiveSelf());
    EXPECT_TRUE(a.scene().Tweens().IsTweening(*a.rig.camera));
    a.Step(2);  // t = 0.6
    EXPECT_FALSE(a.turrets[1]->ActiveSelf());
    a.Step(17);
    EXPECT_FALSE(a.rig.confett1->ActiveSelf());
    a.Step();  // t = 1.5: the camera is back, confetti and the first "Confett"
    EXPECT_NEAR(Distance(a.rig.camera->Position(), {-7.93f, 1.853f, -0.151f}), 0, 1e-4f);
    EXPECT_TRUE(a.rig.confett1->ActiveSelf());
    EXPECT_TRUE(a.rig.confett2->ActiveSelf());
    EXPECT_EQ(a.Played("Confett"), 1);
    // Then at 2, 2.5, 4.5 and 5 seconds after the pull-back, and so on.
    const std::pair<int, int> schedule[] = {{39, 1}, {1, 2}, {9, 2}, {1, 3}, {39, 3}, {1, 4}, {9, 4}, {1, 5}};
    for (auto [frames, plays] : schedule) {
        a.Step(frames);
        EXPECT_EQ(a.Played("Confett"), plays);
    }
    const int taps = a.Played("Power");
    TapTurret(a, 0);
    EXPECT_EQ(a.Played("Power"), taps) << "no taps after completion";
}

TEST(AttackTest, ASecondOrbAtATurretAlreadyDestroyedOnlyGoesOut) {
    Arena a(ThreeTurrets());
    OpenAttack(a);
    TapTurret(a, 1);
    TapTurret(a, 1);  // the first orb is still on its way
    a.Step(10);
    const auto orbs = a.Clones("PowerOrb");
    ASSERT_EQ(orbs.size(), 2u);
    EXPECT_FALSE(orbs[0]->ActiveSelf());
    EXPECT_FALSE(orbs[1]->ActiveSelf());
    EXPECT_EQ(a.Played("Explode"), 1);
    EXPECT_EQ(a.Clones("BrokenTurret").size(), 1u);
    EXPECT_EQ(a.camera().turretsCount, 2);

    TapTurret(a, 0);
    a.Step(10);
    EXPECT_FALSE(GameManager::Instance(a.engine())->isLevelComplete) << "two turrets down, one still firing";
    TapTurret(a, 2);
    a.Step(10);
    EXPECT_EQ(a.camera().turretsCount, 0);
    EXPECT_TRUE(GameManager::Instance(a.engine())->isLevelComplete);
}
