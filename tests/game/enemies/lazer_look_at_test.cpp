// The aiming turret's stream of straight lasers: one per frame, all along the current aim, each
// removed 1 second after first coming within 5 units of the character.
#include <gtest/gtest.h>

#include "enemies/lazer_look_at.h"
#include "enemies/turret_look_at.h"
#include "tests/game/game_fixture.h"

using skylatch::testing::AtFps;
using skylatch::testing::GameFixture;

namespace {

struct Stream {
    TurretLookAt* turret;
    SceneObject* look;
};

/// An aiming turret at `at` looking at `look` (a new object at `lookAt` when null), added to the
/// running scene; its lasers move `speed` per frame.
Stream AddAimer(GameFixture& f, Vec3 at, Vec3 lookAt, float speed, SceneObject* look = nullptr) {
    Scene& s = f.scene();
    SceneObject& beam = s.CreateTemplate("Beam");
    beam.AddComponent<Rigidbody>().isKinematic = true;
    beam.AddComponent<LazerLookAt>().speed = speed;
    if (!look) {
        look = &s.CreateObject("Look");
        look->SetPosition(lookAt);
    }
    SceneObject& aimer = s.CreateObject("Aimer");
    aimer.SetPosition(at);
    s.CreateObject("ShootPoint", &aimer);
    TurretLookAt& t = aimer.AddComponent<TurretLookAt>();
    t.Lazer = &beam;
    t.playerLookObject = look;
    t.spawnDistance = 10;
    t.spawnRetuenSpeed = 1;
    return {&t, look};
}

std::vector<LazerLookAt*> Beams(GameFixture& f) { return f.scene().FindAllActive<LazerLookAt>(); }

}  // namespace

TEST(LazerLookAtTest, OneLaserPerFrameAndTheSpawnDistanceStepsDownToTwo) {
    GameFixture f(AtFps(60));
    Stream stream = AddAimer(f, {0, 5, 50}, {0, 5, 100}, 0.1f);  // aims away: never near the character
    f.Step(1);
    EXPECT_FLOAT_EQ(stream.turret->spawnDistance, 9);
    f.Step(7);
    EXPECT_FLOAT_EQ(stream.turret->spawnDistance, 2);
    f.Step(52);
    EXPECT_FLOAT_EQ(stream.turret->spawnDistance, 2);
    EXPECT_EQ(Beams(f).size(), 60u);  // one second at 60 frames per second, none removed
    LazerLookAt& first = *Beams(f).front();
    EXPECT_EQ(first.rb.Get(), first.Owner().GetComponent<Rigidbody>());
    EXPECT_EQ(first.turret.Get(), stream.turret);

    stream.turret->spawnDistance = 2.5f;
    f.Step();
    EXPECT_FLOAT_EQ(stream.turret->spawnDistance, 1.5f);
    f.Step(5);
    EXPECT_FLOAT_EQ(stream.turret->spawnDistance, 1.5f);

    // The unused shot places its laser spawnDistance ahead along the turret's aim.
    const size_t before = Beams(f).size();
    stream.turret->shootLazer();
    ASSERT_EQ(Beams(f).size(), before + 1);
    const Vec3 expected = stream.turret->shootPoint->Position() + stream.turret->Owner().Forward() * 1.5f;
    EXPECT_NEAR(Distance(Beams(f).back()->Owner().Position(), expected), 0, 1e-4f);
}

TEST(LazerLookAtTest, EveryLaserInFlightFollowsTheCurrentAim) {
    GameFixture f(AtFps(20));
    f.engine().GetDebug().SetShown(true);
    Stream stream = AddAimer(f, {0, 5, 50}, {0, 5, 100}, 0.5f);
    f.Step(10);
    stream.look->SetPosition({30, 20, 60});
    std::vector<std::pair<LazerLookAt*, Vec3>> before;
    for (LazerLookAt* b : Beams(f)) before.emplace_back(b, b->Owner().Position());
    f.Step();

    const Vec3 aim = (stream.look->Position() - stream.turret->shootPoint->Position()).Normalized();
    EXPECT_NEAR(Distance(stream.turret->moveDirection, aim), 0, 1e-5f);
    EXPECT_NEAR(Dot(stream.turret->Owner().Forward(), aim), 1, 1e-5f);
    for (auto& [beam, was] : before) {
        EXPECT_NEAR(Distance(beam->Owner().Forward(), aim), 0, 1e-5f);
        EXPECT_NEAR(Distance(beam->Owner().Position(), was + aim * 0.5f), 0, 1e-4f);
    }
    // The aim drawn for diagnosis: unbounded, 5000 units when nothing is hit, else to the hit.
    const auto& debug = f.engine().GetDebug();
    ASSERT_EQ(debug.Count(), 1u);
    const Vec3 origin = stream.turret->shootPoint->Position();
    EXPECT_NEAR(Distance(debug.At(0).to, origin + aim * 5000), 0, 0.05f);
    EXPECT_EQ(debug.At(0).color, (Color{0, 0, 1, 1}));
    SceneObject& wall = f.scene().CreateObject("Wall");
    wall.SetPosition(origin + aim * 8);
    wall.AddComponent<BoxCollider>();
    f.Step();
    ASSERT_EQ(debug.Count(), 1u);
    const Vec3 to = debug.At(0).to;
    EXPECT_NEAR(Dot((to - origin).Normalized(), aim), 1, 1e-4f);
    EXPECT_GT(Distance(to, origin), 7);
    EXPECT_LT(Distance(to, origin), 8);
    // Hidden, the lines are not drawn; the aim and the stream go on.
    f.engine().GetDebug().SetShown(false);
    const size_t beams = Beams(f).size();
    f.Step();
    EXPECT_EQ(debug.Count(), 0u);
    EXPECT_EQ(Beams(f).size(), beams + 1);
}

TEST(LazerLookAtTest, RemovedOneSecondAfterFirstComingWithinFiveEvenWhenPastTheCharacter) {
    GameFixture f(AtFps(20));
    const Vec3 character = f.rig.player->Position();
    AddAimer(f, character + Vec3{0, 0, 20}, {}, 1, f.rig.player.Get());
    f.Step();
    Ref<LazerLookAt> first = Beams(f).front();
    int within = -1;
    for (int frame = 2; frame <= 60 && first; ++frame) {
        f.Step();
        if (within < 0 && first && first->dist < 5) within = frame;
        if (within > 0 && frame == within + 19) {
            ASSERT_TRUE(first);
            EXPECT_GT(first->dist, 5) << "flew on past the character";
        }
        if (within > 0 && frame == within + 20) {
            EXPECT_FALSE(first);
        }
    }
    EXPECT_GT(within, 0);
    EXPECT_FALSE(first);
    EXPECT_FLOAT_EQ(f.health().Value(), 100);
    EXPECT_EQ(f.trace.Played("Injured"), 0);
    EXPECT_EQ(f.trace.Count("haptic"), 0);
}

TEST(LazerLookAtTest, TheLasersOfTwoTurretsInOneFrameEachFollowTheirOwnAim) {
    GameFixture f(AtFps(20));
    Stream left = AddAimer(f, {-20, 5, 50}, {-40, 5, 100}, 0.5f);
    AddAimer(f, {20, 5, 50}, {40, 25, 100}, 0.5f);
    f.Step();
    for (int frame = 1; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        const std::vector<LazerLookAt*> flying = Beams(f);  // a laser cloned in the next frame turns in the one after
        f.Step();
        int fromLeft = 0;
        for (LazerLookAt* beam : flying) {
            fromLeft += beam->turret.Get() == left.turret;
            EXPECT_NEAR(Distance(beam->Owner().Forward(), beam->turret->moveDirection), 0, 1e-5f);
        }
        EXPECT_EQ(fromLeft, frame);
        EXPECT_EQ(flying.size(), 2u * frame);
    }
}
