// The target point patterns by level slot, in scaled time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/game_fixture.h"

using skylatch::testing::GameFixture;
using skylatch::testing::GameOptions;

namespace {
// Authored local positions of the fixture's points.
constexpr Vec3 kLeft{-0.5f, 0.1f, 1}, kMiddle{0, 0.2f, 1}, kRight{0.5f, 0.3f, 1};

// Expected local positions at one moment. Times must rise through a list, because RunPattern only
// steps forward by the gap between neighbours.
struct Sample {
    double seconds;  ///< real seconds after the start button
    Vec3 left, middle, right;
};

// Compares local positions, so movement of the points' parent does not affect the result.
void ExpectAt(const SceneObject& o, Vec3 p, const char* which) {
    const Vec3 q = o.LocalPosition();
    EXPECT_NEAR(q.x, p.x, 1e-3) << which;
    EXPECT_NEAR(q.y, p.y, 1e-3) << which;
    EXPECT_NEAR(q.z, p.z, 1e-3) << which;
}

// Plays one slot from a fresh scene and checks all three points at each sample. Six levels are
// built so that slot 5 is a valid selection too.
void RunPattern(int slot, float timeScale, const std::vector<Sample>& samples) {
    GameOptions o;
    o.levelCount = 6;
    o.levelSelection = slot;
    GameFixture f(o);
    f.Step();
    f.engine().GetTime().SetTimeScale(timeScale);
    GameManager::Instance(f.engine())->OnTapToStart();
    double now = 0;
    for (const Sample& s : samples) {
        // Samples hold absolute times, so only the difference is advanced: 0.5, 2 and 5 wait 0.5,
        // 1.5 and 3 seconds.
        f.Seconds(s.seconds - now);
        now = s.seconds;
        SCOPED_TRACE(testing::Message() << "slot " << slot << " scale " << timeScale << " at " << s.seconds << " s");
        ExpectAt(*f.rig.left, s.left, "left");
        ExpectAt(*f.rig.middle, s.middle, "middle");
        ExpectAt(*f.rig.right, s.right, "right");
    }
}

Vec3 WithX(Vec3 p, float x) { return {x, p.y, p.z}; }
Vec3 WithY(Vec3 p, float y) { return {p.x, y, p.z}; }
}  // namespace

TEST(TargetPatterns, SlotsWithoutAPatternLeaveThePointsAlone) {
    for (int slot : {0, 5}) RunPattern(slot, 1, {{0.5, kLeft, kMiddle, kRight}, {2, kLeft, kMiddle, kRight}, {5, kLeft, kMiddle, kRight}});
}

TEST(TargetPatterns, SlotOneSwingsLeftAndRightForEverThroughRepeatedRequests) {
    // Every leg's end sends the same two requests again; only the drop rule keeps one swing each.
    std::vector<Sample> samples;
    for (int leg = 1; leg <= 10; ++leg) {
        // Odd legs end at the inner position and even legs back at the authored one, so leg 3 is
        // checked at 1.5 s with left at x 0.2.
        const bool out = leg % 2 == 1;
        samples.push_back({leg * 0.5, out ? WithX(kLeft, 0.2f) : kLeft, kMiddle, out ? WithX(kRight, -0.2f) : kRight});
    }
    RunPattern(1, 1, samples);
}

TEST(TargetPatterns, SlotTwoRisesAndSinksEveryTwoSeconds) {
    // The time is left at 0 here and must be filled in by the caller.
    auto y = [](float v) { return Sample{0, WithY(kLeft, v), WithY(kMiddle, v), WithY(kRight, v)}; };
    std::vector<Sample> samples;
    for (int k = 1; k <= 6; ++k) {
        // Odd seconds catch the top at 0.6, even seconds the bottom at -0.6.
        Sample s = y(k % 2 ? 0.6f : -0.6f);
        s.seconds = k;
        samples.push_back(s);
    }
    RunPattern(2, 1, samples);
    // Scaled time: at half speed a cycle takes four real seconds.
    Sample rise = y(0.6f), sink = y(-0.6f);
    rise.seconds = 2;
    sink.seconds = 4;
    RunPattern(2, 0.5f, {rise, sink});
}

TEST(TargetPatterns, SlotsThreeAndFourCrossLeftAndRightEveryFourSeconds) {
    for (int slot : {3, 4}) {
        // The first leg starts from the authored x, yet takes two seconds like the full sweeps
        // after it. At 1 s, left is at (-0.5 + 1) / 2 = 0.25.
        RunPattern(slot, 1,
            {{1, WithX(kLeft, 0.25f), kMiddle, WithX(kRight, -0.25f)},  // halfway: from -0.5 to 1, from 0.5 to -1
             {2, WithX(kLeft, 1), kMiddle, WithX(kRight, -1)},
             {4, WithX(kLeft, -1), kMiddle, WithX(kRight, 1)},
             {6, WithX(kLeft, 1), kMiddle, WithX(kRight, -1)},
             {8, WithX(kLeft, -1), kMiddle, WithX(kRight, 1)}});
    }
}
