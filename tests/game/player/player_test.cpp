// The Player's flight: forward motion per frame, steering, the landed pose and the sway loop.
#include <gtest/gtest.h>

#include "tests/game/game_fixture.h"

using skylatch::testing::GameFixture;
using skylatch::testing::GameOptions;

namespace {
float RollOf(const SceneObject& o) { return skylatch::DeltaAngle(0, o.LocalEulerAngles().z); }
}  // namespace

TEST(PlayerFlight, SteeringTargetsAndTheSnapWhenTheFactorReachesOne) {
    struct Case {
        float horizontal, vertical, turnSpeed;
        float height, roll;  // where the character is after one frame at 30 fps
    };
    // Targets: height vertical * (up 1.5 | down 0.5) + 0.8, roll -(30 * horizontal).
    const Case cases[] = {
        {0, 0, 30, 0.8f, 0},        // at rest: 0.8, not 0; turnSpeed * dt = 1 snaps
        {0, 1, 45, 2.3f, 0},        // full up; a factor above 1 is clamped
        {0, -1, 30, 0.3f, 0},       // full down
        {1, -0.5f, 30, 0.55f, -30}, // half down, full right
        {-0.5f, 0, 30, 0.8f, 15},
        {0, 1, 3, 0.5f, 0},  // k = 0.1: a tenth of the way from 0.3 to 2.3
    };
    for (const Case& c : cases) {
        GameOptions o;
        o.turnSpeed = c.turnSpeed;
        GameFixture f(o);
        f.rig.player->SetLocalPosition({0.25f, 0.3f, -0.4f});
        f.engine().GetInput().SetAxes(c.horizontal, c.vertical);
        f.Step();
        const Vec3 p = f.rig.player->LocalPosition();
        SCOPED_TRACE(testing::Message() << "h " << c.horizontal << " v " << c.vertical << " turnSpeed " << c.turnSpeed);
        EXPECT_NEAR(p.y, c.height, 1e-4);
        EXPECT_FLOAT_EQ(p.x, 0.25f);  // the stick never moves the character sideways or along the rig
        EXPECT_FLOAT_EQ(p.z, -0.4f);
        if (c.turnSpeed >= 30) {
            EXPECT_NEAR(RollOf(*f.rig.player), c.roll, 1e-3);
        }
        EXPECT_NEAR(f.rig.player->LocalEulerAngles().x, 0, 1e-3);
        EXPECT_FLOAT_EQ(Player::Instance(f.engine())->horizontal, c.horizontal);
        EXPECT_FLOAT_EQ(Player::Instance(f.engine())->vertical, c.vertical);
    }
}

TEST(PlayerFlight, RigMovesPerFrameSoTheFrameRateSetsItsSpeed) {
    for (int fps : {30, 60}) {
        GameOptions o;
        o.playerSpeed = 0.4f;
        GameFixture f(o);
        f.engine().GetTime().SetTargetFrameRate(fps);
        f.rig.flightRig->SetEulerAngles({90, 0, 0});  // forward points down, as after the dive
        f.Seconds(1);
        EXPECT_NEAR(f.rig.flightRig->Position().y, -0.4f * fps, 1e-3) << fps << " fps";
        EXPECT_NEAR(f.rig.flightRig->Position().z, 0, 1e-3);

        // Once the speed grows, it grows by one per second of game time whatever the rate.
        Player::Instance(f.engine())->increaseSpeed = true;
        f.Seconds(1);
        EXPECT_NEAR(Player::Instance(f.engine())->speed, 1.4f, 1e-3) << fps << " fps";
    }
}

TEST(PlayerFlight, LandedPoseHoldsUprightAndTheRigStops) {
    GameOptions o;
    o.playerSpeed = 0.4f;
    o.turnSpeed = 30;
    GameFixture f(o);
    f.engine().GetInput().SetAxes(1, 1);
    f.Step(3);
    ASSERT_GT(std::abs(RollOf(*f.rig.player)), 1);
    Player& player = *Player::Instance(f.engine());
    player.isLand = true;
    player.increaseSpeed = true;
    const Vec3 rig = f.rig.flightRig->Position();
    const Vec3 local = f.rig.player->LocalPosition();
    const float speed = player.speed;
    for (int frame = 0; frame < 5; ++frame) {
        f.engine().GetInput().SetAxes(frame % 2 ? -1.0f : 1.0f, -1);
        f.Step();
        EXPECT_LT(skylatch::Angle(f.rig.player->LocalRotation(), Quat::Euler(-90, 0, 0)), 1e-3);
        EXPECT_EQ(f.rig.player->LocalPosition(), local);
        EXPECT_EQ(f.rig.flightRig->Position(), rig);
        EXPECT_EQ(player.speed, speed);
    }
    EXPECT_FLOAT_EQ(player.horizontal, 1);  // still read, without effect
}

TEST(PlayerFlight, SwayLoopPausesThenMovesToAFreshRandomPointForEver) {
    GameOptions o;
    o.swayTime = 1;
    o.swayRange = 0.25f;
    GameFixture f(o);
    f.Step();
    Player& player = *Player::Instance(f.engine());
    const Vec3 start = f.rig.holder->LocalPosition();
    player.StartAnimate();
    f.Step(44);
    EXPECT_EQ(f.rig.holder->LocalPosition(), start);  // the 1.5 s delay
    Vec3 previous = start;
    // Sampled in the middle of each pause: at 3 s, 5.5 s and 8 s.
    for (int cycle = 0; cycle < 3; ++cycle) {
        const float hx = player.horizontalRandom, vy = player.verticleRandom;  // this move's point
        SCOPED_TRACE(cycle);
        EXPECT_GE(hx, -0.25f);
        EXPECT_LE(hx, 0.25f);
        EXPECT_GE(vy, 0.75f);  // around verticalReference 1
        EXPECT_LE(vy, 1.25f);
        f.Seconds(cycle == 0 ? 3.0 - 44.0 / 30 : 2.5);
        const Vec3 p = f.rig.holder->LocalPosition();
        EXPECT_NEAR(p.x, hx, 1e-4);
        EXPECT_NEAR(p.y, vy, 1e-4);
        EXPECT_EQ(p.z, start.z);
        EXPECT_NE(p, previous);
        previous = p;
    }
}

TEST(PlayerFlight, FurtherSwayMethodsMoveRigChildrenOneAndTwo) {
    GameFixture f;
    f.Step();
    Player::Instance(f.engine())->StartAnimation2();
    Player::Instance(f.engine())->StartAnimation3();
    f.Seconds(2.5);
    EXPECT_NE(f.rig.sway2->LocalPosition(), Vec3::Zero());
    EXPECT_NE(f.rig.sway3->LocalPosition(), Vec3::Zero());
    EXPECT_TRUE(f.scene().Tweens().IsTweening(*f.rig.sway2));  // the next one, in its delay
    EXPECT_TRUE(f.scene().Tweens().IsTweening(*f.rig.sway3));
    EXPECT_FALSE(f.scene().Tweens().IsTweening(*f.rig.holder));
}
