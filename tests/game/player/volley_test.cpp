// The power volley: orbs every 0.55 scaled seconds, turrets blown up a second after each throw,
// the success haptic and shake only with the third, and no level completion.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/game_fixture.h"

using skylatch::testing::AtFps;
using skylatch::testing::GameFixture;
using skylatch::testing::GameOptions;

namespace {

GameOptions Turrets(int n) {
    GameOptions o = AtFps(20);  // 0.35 s is 7 frames, 0.2 s 4, 1 s 20
    const Vec3 at[] = {{-6, 0, 12}, {6, 0, 12}, {0, 0, -12}};
    for (int k = 0; k < n; ++k) o.turrets.push_back({at[k]});
    return o;
}

void StartVolley(GameFixture& f) { f.scene().SendMessage(*f.rig.player, "FirePower"); }

/// Yaw in degrees from the rig toward `point`.
float YawTo(const SceneObject& rig, Vec3 point) {
    const Vec3 d = point - rig.Position();
    return std::atan2(d.x, d.z) * skylatch::kRad2Deg;
}

}  // namespace

TEST(VolleyTest, ThrowsAnOrbAtEachTurretInTurnAndOnlyTheThirdDestructionShakes) {
    GameFixture f(Turrets(3));
    f.Step();
    Player& p = f.player();
    const Vec3 throwFrom = p.Hand->Position() + Vec3{0, 0.7f, 0};
    StartVolley(f);
    f.Step(7);  // 0.35 s: the rig starts turning toward the first turret
    EXPECT_TRUE(f.scene().Tweens().IsTweening(*f.rig.flightRig));
    f.Step(3);
    EXPECT_TRUE(f.Clones("PowerOrb").empty());
    f.Step();  // 0.55 s: the first orb
    ASSERT_EQ(f.Clones("PowerOrb").size(), 1u);
    SceneObject& orb = *f.Clones("PowerOrb")[0];
    EXPECT_NEAR(Distance(orb.Position(), throwFrom), 0, 1e-4f);
    EXPECT_EQ(f.trace.Haptics(HapticKind::Selection), 1);
    const Vec3 thrownAt = f.rig.turrets[0]->Position();
    f.rig.turrets[0]->Parent()->SetPosition(f.rig.turrets[0]->Parent()->Position() + Vec3{0, 3, 0});
    f.Step(2);  // the turn took 0.3 s
    EXPECT_NEAR(std::remainder(f.rig.flightRig->EulerAngles().y - YawTo(*f.rig.flightRig, thrownAt), 360.0f), 0, 0.5f);

    f.Step(17);  // 1.5 s: still flying
    EXPECT_TRUE(orb.ActiveSelf());
    EXPECT_EQ(p.turretDestroyCount, 0);
    f.Step();  // 1.55 s: the first turret is blown up where the orb was sent
    EXPECT_FALSE(orb.ActiveSelf());
    EXPECT_NEAR(Distance(orb.Position(), thrownAt), 0, 1e-4f);
    EXPECT_EQ(p.turretDestroyCount, 1);
    EXPECT_FALSE(f.rig.turrets[0]->GetComponent<MeshRenderer>()->enabled);
    EXPECT_FALSE(f.rig.siblings[0]->GetComponent<MeshRenderer>()->enabled);
    EXPECT_TRUE(f.rig.turrets[0]->ActiveSelf()) << "left active, only invisible";
    ASSERT_EQ(f.Clones("BrokenTurret").size(), 1u);
    EXPECT_NEAR(Distance(f.Clones("BrokenTurret")[0]->Position(), f.rig.turrets[0]->Position()), 0, 1e-5f);

    f.Step(10);  // 2.1 s
    EXPECT_EQ(f.Clones("PowerOrb").size(), 3u) << "thrown at 0.55, 1.1 and 1.65 s";
    EXPECT_EQ(p.turretDestroyCount, 1);
    f.Step();
    EXPECT_EQ(p.turretDestroyCount, 2);
    f.Step(10);  // 2.6 s
    EXPECT_EQ(f.trace.Count("shake", {{"action", "once"}}), 0);
    f.Step();  // 2.65 s: the third destruction
    EXPECT_EQ(p.turretDestroyCount, 3);
    EXPECT_EQ(f.trace.Haptics(HapticKind::Success), 1);
    EXPECT_EQ(f.trace.Count("shake", {{"action", "once"}}), 1);
    EXPECT_EQ(f.trace.Haptics(HapticKind::Selection), 3);
    EXPECT_EQ(f.trace.Played("Explode"), 0);
    EXPECT_EQ(f.camera().turretsCount, 3);
    EXPECT_FALSE(GameManager::Instance(f.engine())->isLevelComplete);

    // The turrets are still active: a second volley throws at them again, without a second shake.
    StartVolley(f);
    f.Step(60);
    EXPECT_EQ(p.turretDestroyCount, 6);
    EXPECT_EQ(f.Clones("BrokenTurret").size(), 6u);
    EXPECT_EQ(f.trace.Haptics(HapticKind::Success), 1);
    EXPECT_EQ(f.trace.Count("shake", {{"action", "once"}}), 1);
    EXPECT_FALSE(GameManager::Instance(f.engine())->isLevelComplete);
}

TEST(VolleyTest, InterleavedVolleysShareTheCountAndFewerThanThreeNeverShake) {
    GameFixture f(Turrets(2));
    f.Step();
    AudioManager::Instance(f.engine())->isVibration = 1;  // no haptics; the shake still comes
    StartVolley(f);
    f.Step(60);
    EXPECT_EQ(f.player().turretDestroyCount, 2);
    EXPECT_EQ(f.trace.Count("shake", {{"action", "once"}}), 0);

    StartVolley(f);
    StartVolley(f);
    f.Step(31);  // both first orbs have arrived
    EXPECT_EQ(f.player().turretDestroyCount, 4);
    EXPECT_EQ(f.trace.Count("shake", {{"action", "once"}}), 1);
    f.Step(11);
    EXPECT_EQ(f.player().turretDestroyCount, 6);
    EXPECT_EQ(f.trace.Count("shake", {{"action", "once"}}), 1);
    EXPECT_EQ(f.trace.Count("haptic"), 0);
}
