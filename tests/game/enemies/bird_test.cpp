// The bird: attachment to the rig, the first glide and the hops.
#include <gtest/gtest.h>

#include "tests/game/game_fixture.h"

using skylatch::testing::GameFixture;
using skylatch::testing::GameOptions;

namespace {
GameFixture& Woken(GameFixture& f) {
    f.Step();
    GameManager::Instance(f.engine())->OnTapToStart();
    Player::Instance(f.engine())->speed = 0;  // a still rig keeps world and rig-local apart only by its pose
    f.rig.flightRig->SetPosition({1, 0, 2});
    f.Step();
    return f;
}
}  // namespace

TEST(BirdFlight, AttachesKeepingItsPlaceGlidesToTheCentreThenHops) {
    GameOptions o;
    o.levelSelection = 2;
    o.birdTime = 1;
    o.birdVerticleRandom = 0.5f;
    o.birdHorizontalRandom = 1;
    GameFixture f(o);
    Woken(f);
    Bird& bird = *Bird::Instance(f.engine());
    EXPECT_EQ(f.rig.bird->Parent(), f.rig.flightRig.Get());
    EXPECT_TRUE(f.rig.birdMesh->ActiveSelf());
    EXPECT_TRUE(bird.boxCollider->Enabled());
    EXPECT_EQ(bird.fixedVerticle, 2);
    // Attached keeping its world place (3, 2.5, 5): rig-local (2, 2.5, 3), then only x glides.
    const Vec3 attached = f.rig.bird->LocalPosition();
    EXPECT_NEAR(attached.y, 2.5f, 1e-4);
    EXPECT_NEAR(attached.z, 3, 1e-4);
    EXPECT_NEAR(attached.x, 2, 1e-4);
    f.Step(15);
    EXPECT_NEAR(f.rig.bird->LocalPosition().x, 1, 1e-3);  // linear
    f.Step(15);  // 1 s: the glide's last frame
    EXPECT_NEAR(f.rig.bird->LocalPosition().x, 0, 1e-3);
    EXPECT_NEAR(f.rig.bird->LocalPosition().y, 2.5f, 1e-4);

    // Hops stay inside x [-1, 1], y [1.5, 2.5] at the attached z, and keep going.
    Vec3 last = f.rig.bird->LocalPosition();
    int moves = 0;
    for (int frame = 0; frame < 150; ++frame) {
        f.Step();
        const Vec3 p = f.rig.bird->LocalPosition();
        ASSERT_GE(p.x, -1 - 1e-4);
        ASSERT_LE(p.x, 1 + 1e-4);
        ASSERT_GE(p.y, 1.5f - 1e-4);
        ASSERT_LE(p.y, 2.5f + 1e-4);
        ASSERT_NEAR(p.z, 3, 1e-4);
        if (p != last) ++moves;
        last = p;
    }
    EXPECT_GT(moves, 140);
}

TEST(BirdFlight, WithoutRandomRangesEveryHopGoesToTheRigPointAboveTheCentre) {
    GameOptions o;
    o.levelSelection = 4;
    o.birdVerticleRandom = 0;
    o.birdHorizontalRandom = 0;
    GameFixture f(o);
    Woken(f);
    f.Seconds(2.5);
    const Vec3 p = f.rig.bird->LocalPosition();
    EXPECT_NEAR(p.x, 0, 1e-4);
    EXPECT_NEAR(p.y, 2, 1e-4);
    EXPECT_NEAR(p.z, 3, 1e-4);
    EXPECT_TRUE(f.scene().Tweens().IsTweening(*f.rig.bird));  // the next hop, to the same point
}
