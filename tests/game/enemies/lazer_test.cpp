// Turret lasers: straight flight and expiry, contacts with the character, the sparks and the bird.
#include <gtest/gtest.h>

#include "tests/game/game_fixture.h"

using skylatch::testing::AtFps;
using skylatch::testing::GameFixture;
using skylatch::testing::GameOptions;
using skylatch::testing::SeedWhere;

namespace {

/// 50 frames per second: one physics step per frame, so a speed of 50 is one unit per frame.
GameOptions FlightOptions() {
    GameOptions o = AtFps(50);
    o.laserCount = 2;
    o.laserSpeed = 50;
    o.fireRate = 100;
    o.turrets = {{{20, 1.2f, 5}, TurretTarget::target1}};  // fires along -x through the middle point
    return o;
}

/// Two lasers in pool 0 and no turret, 20 frames per second: tests launch them by hand.
GameOptions HitOptions() {
    GameOptions o = AtFps(20);
    o.laserCount = 2;
    return o;
}

SceneObject* ActiveLaser(GameFixture& f) {
    for (auto& l : f.Lasers())
        if (l->ActiveSelf()) return l.Get();
    return nullptr;
}

/// A laser from pool 0, launched by hand far from everything, aimed at a far point.
Lazer& Launch(GameFixture& f, Vec3 at, Quat rotation) {
    SceneObject& far = f.scene().CreateObject("FarPoint");
    far.SetPosition({0, 1000, 0});
    SceneObject& laser = *ObjectPooler::SharedInstance.Get(f.engine())->GetPooledObject(0);
    laser.SetPositionAndRotation(at, rotation);
    laser.SetActive(true);
    Lazer& l = *laser.GetComponent<Lazer>();
    l.target = &far;
    return l;
}

SceneObject& Tagged(GameFixture& f, const char* tag) {
    SceneObject& o = f.scene().CreateObject(tag);
    o.SetTag(tag);
    o.SetPosition({100, 100, 100});
    o.AddComponent<BoxCollider>();
    return o;
}

}  // namespace

TEST(LazerTest, FliesStraightAlongItsLaunchAndExpiresOneSecondAfterFirstComingWithinTen) {
    // The target point moves after the launch: a little (still passed within 10), or far away.
    struct Case {
        Vec3 holderShift;
        bool expires;
    };
    for (Case c : {Case{{0, 3, 0}, true}, Case{{0, 500, 0}, false}}) {
        SCOPED_TRACE(c.holderShift.y);
        GameFixture f(FlightOptions());
        f.Step();
        SceneObject* laser = ActiveLaser(f);
        ASSERT_NE(laser, nullptr);
        const Vec3 dir = laser->Forward();
        EXPECT_NEAR(dir.x, -1, 1e-4f);
        f.rig.holder->SetLocalPosition(f.rig.holder->LocalPosition() + c.holderShift);
        const SceneObject& target = *laser->GetComponent<Lazer>()->target;

        int firstWithin = -1, endedAt = -1;
        Vec3 last = laser->Position();
        for (int frame = 1; frame <= 150 && endedAt < 0; ++frame) {
            f.Step();
            if (!laser->ActiveSelf()) {
                endedAt = frame;
                EXPECT_GT(Distance(laser->Position(), target.Position()), 10) << "expired after flying past";
                break;
            }
            EXPECT_NEAR(Distance(laser->Position() - last, dir), 0, 1e-3f) << "frame " << frame;
            // The step measures from where the laser was before it moved.
            if (firstWithin < 0 && Distance(last, target.Position()) < 10) firstWithin = frame;
            last = laser->Position();
        }
        if (c.expires) {
            ASSERT_GT(firstWithin, 0);
            EXPECT_EQ(endedAt, firstWithin + 50);  // 1 scaled second at 50 frames per second
        } else {
            EXPECT_EQ(firstWithin, -1);
            EXPECT_EQ(endedAt, -1);
        }
        EXPECT_EQ(laser->Parent(), &ObjectPooler::SharedInstance.Get(f.engine())->Owner());
    }
}

TEST(LazerTest, TouchingTheCharacterEndsTheFlightAndAReusedLaserStartsClean) {
    GameFixture f(FlightOptions());
    f.Step();
    for (auto& l : f.Lasers()) l->GetComponent<Lazer>()->Deactivate();
    // Toward the character from 3 units ahead: ended by the physics contact, at no cost before the start.
    Lazer& l = Launch(f, f.rig.player->Position() + Vec3{0, 0, 3}, Quat::Euler(0, 180, 0));
    l.target = f.rig.middle;  // within 10 at once: expiry routines are running when it hits
    ASSERT_EQ(f.StepUntil([&] { return !l.Owner().ActiveSelf(); }, 10), 3);
    EXPECT_FLOAT_EQ(f.health().Value(), 100);
    EXPECT_FLOAT_EQ(l.rb->maxDepenetrationVelocity, 10);

    // Relaunched: no second start hook, and no routine of the last flight ends this one.
    l.rb->maxDepenetrationVelocity = 99;
    l.Owner().SetPositionAndRotation({50, 50, 50}, Quat::Identity());
    l.Owner().SetActive(true);
    l.target = f.scene().Find("FarPoint");
    f.Step(100);
    EXPECT_TRUE(l.Owner().ActiveSelf());
    EXPECT_FLOAT_EQ(l.rb->maxDepenetrationVelocity, 99);
}

TEST(LazerTest, OneContactInThirtyCostsFiveAboveFifteenOnceStartedAndUnshielded) {
    struct Case {
        const char* name;
        bool started, shield, drawTen;
        int vibration;
        float before, after;
        bool costs;
    };
    const Case cases[] = {
        {"costs", true, false, true, 0, 100, 95, true},
        {"other draw", true, false, false, 0, 100, 100, false},
        {"before the start", false, false, true, 0, 100, 100, false},
        {"shielded", true, true, true, 0, 100, 100, false},
        {"at 17", true, false, true, 0, 17, 12, true},
        {"at the floor", true, false, true, 0, 15, 15, true},
        {"haptics off", true, false, true, 1, 100, 95, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFixture f(HitOptions());
        Lazer& l = Launch(f, {50, 50, 50}, Quat::Identity());
        GameManager::Instance(f.engine())->isGameStart = c.started;
        f.player().isShieldActive = c.shield;
        AudioManager::Instance(f.engine())->isVibration = c.vibration;
        f.health().SetValue(c.before);
        const uint64_t seed = SeedWhere([&](skylatch::Random& r) { return (r.Range(0, 30) == 10) == c.drawTen; });
        f.engine().GetRandom().Seed(seed);

        l.OnTrigger(*f.rig.player->GetComponent<BoxCollider>());
        EXPECT_FLOAT_EQ(f.health().Value(), c.after);
        EXPECT_EQ(f.trace.Played("Injured"), c.costs ? 1 : 0);
        EXPECT_EQ(f.trace.Haptics(HapticKind::Selection), c.costs && c.vibration == 0 ? 1 : 0);
        EXPECT_FALSE(l.Owner().ActiveSelf());
        // One draw on every contact (the sound draws its clip after a costing hit).
        skylatch::Random expected(seed);
        expected.Range(0, 30);
        if (c.costs) expected.Range(0, 3);
        EXPECT_EQ(f.engine().GetRandom().NextU32(), expected.NextU32());
    }
}

TEST(LazerTest, SparkShowsAnImpactOneInTenOnlyWhileShielded) {
    struct Case {
        bool shield, drawFive, impact;
    };
    for (Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.shield << c.drawFive);
        GameFixture f(HitOptions());
        Lazer& l = Launch(f, {7, 8, 9}, Quat::Identity());
        f.player().isShieldActive = c.shield;
        const uint64_t seed = SeedWhere([&](skylatch::Random& r) { return (r.Range(0, 10) == 5) == c.drawFive; });
        f.engine().GetRandom().Seed(seed);
        const int plays = f.player().spark->playCount;

        l.OnTrigger(*Tagged(f, "Spark").GetComponent<BoxCollider>());
        EXPECT_EQ(f.trace.Played("BulletImpact"), c.impact ? 1 : 0);
        EXPECT_EQ(f.player().spark->playCount, plays + (c.impact ? 1 : 0));
        if (c.impact) {
            EXPECT_EQ(f.player().spark->Owner().Position(), Vec3(7, 8, 9));
        }
        EXPECT_FALSE(l.Owner().ActiveSelf());
        EXPECT_FLOAT_EQ(f.health().Value(), 100);
        skylatch::Random expected(seed);
        if (c.shield) expected.Range(0, 10);  // no draw without the shield
        if (c.impact) expected.Range(0.95f, 1.0f);
        EXPECT_EQ(f.engine().GetRandom().NextU32(), expected.NextU32());
    }
}

TEST(LazerTest, KillsTheBirdAndFliesOnToHitTheCharacter) {
    GameFixture f(HitOptions());
    f.rig.bird->SetActive(true);
    f.Step(10);
    Bird& bird = *f.rig.bird->GetComponent<Bird>();
    ASSERT_EQ(f.rig.bird->Parent(), f.rig.flightRig.Get());
    ASSERT_TRUE(f.scene().Tweens().IsTweening(*f.rig.bird));
    const Vec3 where = f.rig.bird->Position();
    Lazer& l = Launch(f, {50, 50, 50}, Quat::Identity());

    l.OnTrigger(*bird.boxCollider);
    EXPECT_EQ(f.rig.bird->Parent(), nullptr);
    EXPECT_NEAR(Distance(f.rig.bird->Position(), where), 0, 1e-4f);
    EXPECT_FALSE(f.scene().Tweens().IsTweening(*f.rig.bird));
    EXPECT_FALSE(bird.boxCollider->Enabled());
    EXPECT_FALSE(f.rig.birdMesh->ActiveSelf());
    EXPECT_EQ(bird.featherExplotion->playCount, 1);
    EXPECT_TRUE(bird.isBirdDead);
    EXPECT_EQ(f.trace.Played("BirdDead"), 1);
    EXPECT_TRUE(l.Owner().ActiveSelf());
    EXPECT_TRUE(f.rig.bird->ActiveSelf());

    l.OnTrigger(*f.rig.player->GetComponent<BoxCollider>());
    EXPECT_FALSE(l.Owner().ActiveSelf());
}
