// Turrets: aim and target mapping, the fire timer, the pool running dry, cancelling, the sway.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/game_fixture.h"

using skylatch::testing::AtFps;
using skylatch::testing::GameFixture;
using skylatch::testing::GameOptions;

namespace {
constexpr float kFar = 0.001f;  // laser speed that keeps a laser near its shoot point for the test
}

TEST(TurretTest, EachTargetFacesItsPointAndArmsItsFirstLaserBeforeTheStart) {
    GameOptions o = AtFps(20);
    o.laserCount = 4;
    o.laserSpeed = kFar;
    o.fireRate = 100;
    o.turrets = {{{30, 4, 40}, TurretTarget::target1}, {{-30, 2, 40}, TurretTarget::target2}, {{0, 9, 60}, TurretTarget::target3}};
    GameFixture f(o);
    const Ref<SceneObject> expected[] = {f.rig.middle, f.rig.right, f.rig.left};
    f.Step();
    ASSERT_FALSE(GameManager::Instance(f.engine())->isGameStart);
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        SceneObject& turret = *f.rig.turrets[k];
        const Vec3 aim = (expected[k]->Position() - turret.Position()).Normalized();
        EXPECT_NEAR(Dot(turret.Forward(), aim), 1, 1e-5f);
        EXPECT_NEAR(turret.Right().y, 0, 1e-5f);  // turned with world up: no roll
        EXPECT_EQ(f.TurretAt(k).shootPoint.Get(), &turret.GetChild(0));
        EXPECT_FLOAT_EQ(f.TurretAt(k).initialDistanceRight, Distance(turret.Position(), f.rig.right->Position()));
        EXPECT_FLOAT_EQ(f.TurretAt(k).initialDistanceleft, Distance(turret.Position(), f.rig.left->Position()));
    }
    // One laser per turret left in the first frame, from its shoot point along its aim.
    int fired = 0;
    for (auto& laser : f.Lasers()) {
        if (!laser->ActiveSelf()) continue;
        ++fired;
        Lazer& l = *laser->GetComponent<Lazer>();
        size_t k = 0;
        while (k < 3 && expected[k] != l.target) ++k;
        ASSERT_LT(k, 3u);
        SceneObject& shootPoint = f.rig.turrets[k]->GetChild(0);
        EXPECT_NEAR(Distance(laser->Position(), shootPoint.Position()), 0, 0.01f);
        EXPECT_NEAR(skylatch::Angle(laser->Rotation(), shootPoint.Rotation()), 0, 0.01f);
        EXPECT_TRUE(l.isLookingAtObject);
        EXPECT_EQ(laser->Parent(), &ObjectPooler::SharedInstance.Get(f.engine())->Owner());
    }
    EXPECT_EQ(fired, 3);
}

TEST(TurretTest, FiresEveryIntervalSkipsShotsWhenThePoolIsDryAndStopsWhenCancelled) {
    GameOptions o = AtFps(20);
    o.laserCount = 2;  // no growth
    o.laserSpeed = kFar;
    o.fireRate = 0.5f;
    o.turrets = {{{0, 2, 60}, TurretTarget::target1}};
    GameFixture f(o);
    auto active = [&] {
        int n = 0;
        for (auto& l : f.Lasers()) n += l->ActiveSelf();
        return n;
    };
    f.Step();  // t = 0.05: the first shot (slot 1)
    EXPECT_EQ(active(), 1);
    f.Step(10);  // t = 0.55: the second (slot 0)
    EXPECT_EQ(active(), 2);
    const size_t errors = f.engine().ErrorCount();
    f.Step(10);  // t = 1.05: nothing free and no growth: the shot is skipped without a fault
    EXPECT_EQ(active(), 2);
    EXPECT_EQ(f.engine().ErrorCount(), errors);
    EXPECT_EQ(f.Lasers().size(), 2u);

    // The timer went on: the next shot reuses a laser that came back, with a fresh launch.
    SceneObject& back = *f.Lasers()[1];
    back.GetComponent<Lazer>()->Deactivate();
    back.SetPosition({50, 50, 50});
    back.GetComponent<Lazer>()->target = nullptr;
    f.Step(10);
    EXPECT_TRUE(back.ActiveSelf());
    EXPECT_EQ(back.GetComponent<Lazer>()->target, f.rig.middle);
    EXPECT_NEAR(Distance(back.Position(), f.rig.turrets[0]->GetChild(0).Position()), 0, 0.01f);

    // Cancelled: no further laser leaves; those in flight carry on.
    for (auto& l : f.Lasers()) l->GetComponent<Lazer>()->Deactivate();
    f.Lasers()[1]->SetActive(true);
    f.TurretAt(0).CancelPoolObject();
    f.Step(40);
    EXPECT_EQ(active(), 1);
    EXPECT_TRUE(f.Lasers()[1]->ActiveSelf());
}

TEST(TurretTest, SwayRotatesLocallyToAFreshRandomPairEachLeg) {
    GameOptions o = AtFps(20);
    o.turrets = {{{0, 2, 60}, TurretTarget::target1}};
    GameFixture f(o);
    SceneObject& holder = f.scene().CreateObject("Holder");
    SceneObject& swaying = f.scene().CreateObject("Swaying", &holder);
    holder.SetEulerAngles({0, 90, 0});
    f.scene().CreateObject("ShootPoint", &swaying);
    Turret& t = swaying.AddComponent<Turret>();  // its fire finds pool 0 empty and does nothing
    t.horizontalReference = 10;
    t.verticalReference = -20;
    t.randomRange = 5;
    t.animationTime = 1;
    t.StartAnimation();
    const float h = t.horizontalRandom, v = t.verticleRandom;
    EXPECT_GE(h, 5);
    EXPECT_LE(h, 15);
    EXPECT_GE(v, -25);
    EXPECT_LE(v, -15);
    f.Step(20);
    EXPECT_NEAR(swaying.LocalEulerAngles().x, h, 0.01f);
    EXPECT_NEAR(std::remainder(swaying.LocalEulerAngles().y - v, 360.0f), 0, 0.01f);
    EXPECT_NE(t.horizontalRandom, h);  // the completion drew the next leg
}
