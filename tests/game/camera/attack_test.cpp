// The tap attack: taps accepted or not, orbs at turrets and into the distance, the destruction of
// a turret, the second orb at one turret, and the whole sequence of the last turret.
#include <gtest/gtest.h>

#include "camera/hand.h"
#include "tests/game/game_fixture.h"

using skylatch::testing::AtFps;
using skylatch::testing::GameFixture;
using skylatch::testing::GameOptions;

namespace {

/// Three turrets in front of the camera (which looks along +z from (0, 2, -6)), 20 fps.
GameOptions ThreeTurrets() {
    GameOptions o = AtFps(20);
    o.turrets = {{{-4, 2, 10}}, {{0, 2, 10}}, {{4, 2, 10}}};
    return o;
}

/// The attack view as the game reaches it: the camera no longer follows, the hand is shown and
/// the attack button was pressed.
void OpenAttack(GameFixture& f) {
    f.Step();
    f.camera().isFollowPlayer = false;
    f.rig.hand->SetActive(true);
    f.rig.hand->GetComponent<Hand>()->OnTapToAttack();
}

void TapTurret(GameFixture& f, size_t k) {
    f.Tap(f.ScreenOf(f.rig.turrets[k]->Position()));
    f.Step();
}

}  // namespace

TEST(AttackTest, TapsOutsideTheAttackTimeOrAfterCompletionDoNothing) {
    GameFixture f(ThreeTurrets());
    f.Step();
    f.rig.tapToPlay->SetActive(true);
    TapTurret(f, 1);  // before the attack button
    f.rig.hand->GetComponent<Hand>()->OnTapToAttack();
    GameManager::Instance(f.engine())->isLevelComplete = true;
    f.rig.tapToPlay->SetActive(true);
    TapTurret(f, 1);  // after completion
    EXPECT_TRUE(f.Clones("PowerOrb").empty());
    EXPECT_EQ(f.trace.Played("Power"), 0);
    EXPECT_TRUE(f.rig.tapToPlay->ActiveSelf());
    EXPECT_FALSE(f.scene().Tweens().IsTweening(*f.rig.hand));
}

TEST(AttackTest, AnOrbAtATurretBlowsItUpAndTheTurretGoesATenthOfASecondLater) {
    GameFixture f(ThreeTurrets());
    OpenAttack(f);
    SceneObject& turret = *f.rig.turrets[1];
    SceneObject& group = *turret.Parent();
    const Vec3 tappedAt = turret.Position();
    const float handZ = f.rig.hand->Position().z;
    const size_t timers = f.scene().Timers().Count();

    TapTurret(f, 1);
    ASSERT_EQ(f.Clones("PowerOrb").size(), 1u);
    SceneObject& orb = *f.Clones("PowerOrb")[0];
    EXPECT_EQ(f.trace.Played("Power"), 1);
    EXPECT_FALSE(f.rig.tapToPlay->ActiveSelf());
    group.SetPosition(group.Position() + Vec3{0, 5, 0});  // the orb keeps the point of the tap
    const Vec3 destroyedAt = turret.Position();
    f.Step(2);
    EXPECT_NEAR(f.rig.hand->Position().z, handZ - 0.075f, 1e-4f);  // the press, once
    f.Step(2);
    EXPECT_NEAR(f.rig.hand->Position().z, handZ, 1e-4f);

    f.Step(5);  // 0.45 s after the tap: still on its way
    EXPECT_TRUE(orb.ActiveSelf());
    EXPECT_EQ(f.trace.Played("Explode"), 0);
    f.Step();  // 0.5 s: arrived
    EXPECT_FALSE(orb.ActiveSelf());
    EXPECT_NEAR(Distance(orb.Position(), tappedAt), 0, 1e-4f);
    EXPECT_EQ(f.trace.Played("Explode"), 1);
    EXPECT_EQ(f.camera().turretsCount, 2);
    EXPECT_FALSE(turret.GetComponent<MeshRenderer>()->enabled);
    EXPECT_FALSE(f.rig.siblings[1]->GetComponent<MeshRenderer>()->enabled);
    EXPECT_TRUE(f.rig.siblings[1]->ActiveSelf());
    EXPECT_TRUE(f.rig.siblings[0]->GetComponent<MeshRenderer>()->enabled);
    ASSERT_EQ(f.Clones("BrokenTurret").size(), 1u);
    SceneObject& broken = *f.Clones("BrokenTurret")[0];
    EXPECT_NEAR(Distance(broken.Position(), destroyedAt), 0, 1e-5f);
    EXPECT_EQ(broken.Rotation(), Quat::Identity());
    EXPECT_FALSE(GameManager::Instance(f.engine())->isLevelComplete);

    f.Step();
    EXPECT_TRUE(turret.ActiveSelf());
    EXPECT_EQ(f.scene().Timers().Count(), timers - 1) << "its fire timer is cancelled";
    for (SceneObject* piece : broken.Children()) {  // pushed away from the turret's centre
        const Vec3 away = (piece->Position() - destroyedAt).Normalized();
        EXPECT_NEAR(Dot(piece->GetComponent<Rigidbody>()->Velocity().Normalized(), away), 1, 1e-2f);
    }
    f.Step();  // 0.1 s after the destruction
    EXPECT_FALSE(turret.ActiveSelf());
}

TEST(AttackTest, ATapThatMissesATurretThrowsTheOrbFiftyUnitsAlongTheRayAndOneAlongZ) {
    for (bool wall : {false, true}) {
        SCOPED_TRACE(wall ? "a wall" : "empty space");
        GameFixture f(ThreeTurrets());
        OpenAttack(f);
        const Vec3 screen{60, 80, 0};
        const auto ray = f.rig.camera->GetComponent<skylatch::Camera>()->ScreenPointToRay(screen, f.engine().ScreenWidth(),
                                                                                f.engine().ScreenHeight());
        if (wall) {
            SceneObject& w = f.scene().CreateObject("Wall");
            w.SetTag("Wall");
            w.SetPosition(ray.origin + ray.direction * 5);
            w.AddComponent<BoxCollider>();
            f.Step();
            RaycastHit hit;
            ASSERT_TRUE(f.scene().Physics().Raycast(ray.origin, ray.direction, hit));
            ASSERT_EQ(hit.object, &w);
        }
        const float handZ = f.rig.hand->Position().z;
        f.Tap(screen);
        f.Step();
        ASSERT_EQ(f.Clones("PowerOrb").size(), 1u);
        SceneObject& orb = *f.Clones("PowerOrb")[0];
        EXPECT_NEAR(Distance(orb.Position(), f.rig.camera->Position()), 0, 1e-4f);
        EXPECT_EQ(f.trace.Played("Power"), 1);
        f.Step(2);
        EXPECT_NEAR(f.rig.hand->Position().z, handZ - 0.075f, 1e-4f);
        f.Step(17);
        EXPECT_TRUE(orb.ActiveSelf());
        f.Step();  // 1 s
        EXPECT_FALSE(orb.ActiveSelf());
        EXPECT_NEAR(Distance(orb.Position(), ray.origin + ray.direction * 50 + Vec3{0, 0, 1}), 0, 1e-3f);
        EXPECT_EQ(f.trace.Played("Explode"), 0);
        EXPECT_EQ(f.camera().turretsCount, 3);
    }
}

TEST(AttackTest, TheLastTurretCompletesTheLevelAndTheCelebrationRepeats) {
    GameFixture f(ThreeTurrets());
    OpenAttack(f);
    f.rig.body->SetActive(false);  // hidden since the landing
    TapTurret(f, 0);
    TapTurret(f, 2);
    f.Step(20);
    EXPECT_EQ(f.camera().turretsCount, 1);
    EXPECT_FALSE(f.rig.levelComplete->ActiveSelf());

    TapTurret(f, 1);  // t = 0
    f.Step(10);       // t = 0.5: the orb arrives
    EXPECT_EQ(f.camera().turretsCount, 0);
    EXPECT_TRUE(GameManager::Instance(f.engine())->isLevelComplete);
    EXPECT_TRUE(f.rig.levelComplete->ActiveSelf());
    EXPECT_EQ(f.trace.Count("analytics"), 1);
    EXPECT_TRUE(f.rig.body->ActiveSelf());
    EXPECT_TRUE(f.scene().Tweens().IsTweening(*f.rig.camera));
    f.Step(2);  // t = 0.6
    EXPECT_FALSE(f.rig.turrets[1]->ActiveSelf());
    f.Step(17);
    EXPECT_FALSE(f.rig.confett1->ActiveSelf());
    f.Step();  // t = 1.5: the camera is back, confetti and the first "Confett"
    EXPECT_NEAR(Distance(f.rig.camera->Position(), {-7.93f, 1.853f, -0.151f}), 0, 1e-4f);
    EXPECT_TRUE(f.rig.confett1->ActiveSelf());
    EXPECT_TRUE(f.rig.confett2->ActiveSelf());
    EXPECT_EQ(f.trace.Played("Confett"), 1);
    // Then at 2, 2.5, 4.5 and 5 seconds after the pull-back, and so on.
    const std::pair<int, int> schedule[] = {{39, 1}, {1, 2}, {9, 2}, {1, 3}, {39, 3}, {1, 4}, {9, 4}, {1, 5}};
    for (auto [frames, plays] : schedule) {
        f.Step(frames);
        EXPECT_EQ(f.trace.Played("Confett"), plays);
    }
    const int taps = f.trace.Played("Power");
    TapTurret(f, 0);
    EXPECT_EQ(f.trace.Played("Power"), taps) << "no taps after completion";
}

TEST(AttackTest, ASecondOrbAtATurretAlreadyDestroyedOnlyGoesOut) {
    GameFixture f(ThreeTurrets());
    OpenAttack(f);
    TapTurret(f, 1);
    TapTurret(f, 1);  // the first orb is still on its way
    f.Step(10);
    const auto orbs = f.Clones("PowerOrb");
    ASSERT_EQ(orbs.size(), 2u);
    EXPECT_FALSE(orbs[0]->ActiveSelf());
    EXPECT_FALSE(orbs[1]->ActiveSelf());
    EXPECT_EQ(f.trace.Played("Explode"), 1);
    EXPECT_EQ(f.Clones("BrokenTurret").size(), 1u);
    EXPECT_EQ(f.camera().turretsCount, 2);

    TapTurret(f, 0);
    f.Step(10);
    EXPECT_FALSE(GameManager::Instance(f.engine())->isLevelComplete) << "two turrets down, one still firing";
    TapTurret(f, 2);
    f.Step(10);
    EXPECT_EQ(f.camera().turretsCount, 0);
    EXPECT_TRUE(GameManager::Instance(f.engine())->isLevelComplete);
}
