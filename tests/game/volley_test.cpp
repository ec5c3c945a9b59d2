// The power volley: orbs every 0.55 scaled seconds, turrets blown up a second after each throw,
// the success haptic and shake only with the third, and no level completion.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/turret_arena.h"

using skylatch::testing::Arena;
using skylatch::testing::ArenaOptions;

namespace {

ArenaOptions Turrets(int n) {
    ArenaOptions o;  // 20 fps: 0.35 s is 7 frames, 0.2 s 4, 1 s 20
    const Vec3 at[] = {{-6, 0, 12}, {6, 0, 12}, {0, 0, -12}};
    for (int k = 0; k < n; ++k) o.turrets.push_back({at[k]});
    return o;
}

void StartVolley(Arena& a) { a.scene().SendMessage(*a.rig.player, "FirePower"); }

/// Yaw in degrees from the rig toward `point`.
float YawTo(const SceneObject& rig, Vec3 point) {
    const Vec3 d = point - rig.Position();
    return std::atan2(d.x, d.z) * skylatch::kRad2Deg;
}

}  // namespace

TEST(VolleyTest, ThrowsAnOrbAtEachTurretInTurnAndOnlyTheThirdDestructionShakes) {
    Arena a(Turrets(3));
    a.Step();
    Player& p = a.player();
    const Vec3 throwFrom = p.Hand->Position() + Vec3{0, 0.7f, 0};
    StartVolley(a);
    a.Step(7);  // 0.35 s: the rig starts turning toward the first turret
    EXPECT_TRUE(a.scene().Tweens().IsTweening(*a.rig.flightRig));
    a.Step(3);
    EXPECT_TRUE(a.Clones("PowerOrb").empty());
    a.Step();  // 0.55 s: the first orb
    ASSERT_EQ(a.Clones("PowerOrb").size(), 1u);
    SceneObject& orb = *a.Clones("PowerOrb")[0];
    EXPECT_NEAR(Distance(orb.Position(), throwFrom), 0, 1e-4f);
    EXPECT_EQ(a.Haptics(HapticKind::Selection), 1);
    const Vec3 thrownAt = a.turrets[0]->Position();
    a.turrets[0]->Parent()->SetPosition(a.turrets[0]->Parent()->Position() + Vec3{0, 3, 0});
    a.Step(2);  // the turn took 0.3 s
    EXPECT_NEAR(std::remainder(a.rig.flightRig->EulerAngles().y - YawTo(*a.rig.flightRig, thrownAt), 360.0f), 0, 0.5f);

    a.Step(17);  // 1.5 s: still flying
    EXPECT_TRUE(orb.ActiveSelf());
    EXPECT_EQ(p.turretDestroyCount, 0);
    a.Step();  // 1.55 s: the first turret is blown up where the orb was sent
    EXPECT_FALSE(orb.ActiveSelf());
    EXPECT_NEAR(Distance(orb.Position(), thrownAt), 0, 1e-4f);
    EXPECT_EQ(p.turretDestroyCount, 1);
    EXPECT_FALSE(a.turrets[0]->GetComponent<MeshRenderer>()->enabled);
    EXPECT_FALSE(a.siblings[0]->GetComponent<MeshRenderer>()->enabled);
    EXPECT_TRUE(a.turrets[0]->ActiveSelf()) << "left active, only invisible";
    ASSERT_EQ(a.Clones("BrokenTurret").size(), 1u);
    EXPECT_NEAR(Distance(a.Clones("BrokenTurret")[0]->Position(), a.turrets[0]->Position()), 0, 1e-5f);

    a.Step(10);  // 2.1 s
    EXPECT_EQ(a.Clones("PowerOrb").size(), 3u) << "thrown at 0.55, 1.1 and 1.65 s";
    EXPECT_EQ(p.turretDestroyCount, 1);
    a.Step();
    EXPECT_EQ(p.turretDestroyCount, 2);
    a.Step(10);  // 2.6 s
    EXPECT_EQ(a.Count("shake", "action", "once"), 0);
    a.Step();  // 2.65 s: the third destruction
    EXPECT_EQ(p.turretDestroyCount, 3);
    EXPECT_EQ(a.Haptics(HapticKind::Success), 1);
    EXPECT_EQ(a.Count("shake", "action", "once"), 1);
    EXPECT_EQ(a.Haptics(HapticKind::Selection), 3);
    EXPECT_EQ(a.Played("Explode"), 0);
    EXPECT_EQ(a.camera().turretsCount, 3);
    EXPECT_FALSE(GameManager::Instance(a.engine())->isLevelComplete);

    // The turrets are still active: a second volley throws at them again, without a second shake.
    StartVolley(a);
    a.Step(60);
    EXPECT_EQ(p.turretDestroyCount, 6);
    EXPECT_EQ(a.Clones("BrokenTurret").size(), 6u);
    EXPECT_EQ(a.Haptics(HapticKind::Success), 1);
    EXPECT_EQ(a.Count("shake", "action", "once"), 1);
    EXPECT_FALSE(GameManager::Instance(a.engine())->isLevelComplete);
}

TEST(VolleyTest, InterleavedVolleysShareTheCountAndFewerThanThreeNeverShake) {
    Arena a(Turrets(2));
    a.Step();
    AudioManager::Instance(a.engine())->isVibration = 1;  // no haptics; the shake still comes
    StartVolley(a);
    a.Step(60);
    EXPECT_EQ(a.player().turretDestroyCount, 2);
    EXPECT_EQ(a.Count("shake", "action", "once"), 0);

    StartVolley(a);
    StartVolley(a);
    a.Step(31);  // both first orbs have arrived
    EXPECT_EQ(a.player().turretDestroyCount, 4);
    EXPECT_EQ(a.Count("shake", "action", "once"), 1);
    a.Step(11);
    EXPECT_EQ(a.player().turretDestroyCount, 6);
    EXPECT_EQ(a.Count("shake", "action", "once"), 1);
    EXPECT_EQ(a.Count("haptic"), 0);
}
