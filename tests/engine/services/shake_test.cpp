// The camera shaker: its list of shakes, their lifetimes and the noise offsets they produce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/trace.h"
#include "engine/services/camera_shake.h"

using skylatch::CameraShaker;
using skylatch::Trace;
using skylatch::Vec3;

namespace {

// Drives the camera shaker in steps of a thirtieth of a second and reads its offsets after each
// update. The tests follow a shake from start to removal, hold its offsets under magnitude times
// influence times fade, and compare two shakers given the same calls. The last test looks at the
// drawn offsets, which are kept apart from the asked ones, and counts with MostTurnsInASecond how
// often they change direction.
constexpr float kFrame = 1.0f / 30.0f;

float MaxAbs(Vec3 v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

}  // namespace

TEST(CameraShaker, ListKeepsStartOrderAndRemoveFirstTakesTheOldest) {
    std::vector<nlohmann::json> lines;
    Trace trace;
    trace.SetWriter([&](const std::string& line) { lines.push_back(nlohmann::json::parse(line)); });
    CameraShaker shaker(&trace);

    shaker.RemoveFirst();  // empty: nothing to remove, nothing traced
    EXPECT_EQ(shaker.ActiveCount(), 0u);
    EXPECT_TRUE(lines.empty());

    const uint32_t a = shaker.StartShake(1.5f, 1.5f, 0.25f);
    const uint32_t b = shaker.ShakeOnce(20, 30, 0, 1.5f);
    EXPECT_NE(a, b);
    EXPECT_EQ(shaker.ActiveCount(), 2u);
    shaker.RemoveFirst();
    shaker.RemoveFirst();
    // The list is already empty at this third call, so it traces nothing: two starts and two
    // removals make the four lines expected below.
    shaker.RemoveFirst();
    EXPECT_EQ(shaker.ActiveCount(), 0u);

    ASSERT_EQ(lines.size(), 4u);
    const std::vector<std::string> actions{"sustained", "once", "remove", "remove"};
    // A removal is traced with the magnitude of the shake it took, so 1.5 before 20 shows that the
    // older one went first.
    const std::vector<float> magnitudes{1.5f, 20, 1.5f, 20};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i]["type"], "shake");
        EXPECT_EQ(lines[i]["action"], actions[i]);
        EXPECT_FLOAT_EQ(lines[i]["magnitude"].get<float>(), magnitudes[i]);
    }
}

TEST(CameraShaker, OneOffShakeEndsByItselfAfterFadeInAndFadeOut) {
    struct Case {
        float fadeIn, fadeOut;
    };
    for (Case c : {Case{0, 1.5f}, Case{0.5f, 1}, Case{0.25f, 0}}) {
        SCOPED_TRACE(std::to_string(c.fadeIn) + " + " + std::to_string(c.fadeOut));
        CameraShaker shaker;
        shaker.ShakeOnce(2, 10, c.fadeIn, c.fadeOut);
        // Stops short of the end so that rounding in the summed frame times can't matter. For 0.25
        // + 0 seconds, 7.5 frames floor to 7, less one is 6: the shake must still be active after
        // 6 updates and gone after 8, which is 0.267 seconds.
        const int lastActiveFrame = static_cast<int>(std::floor((c.fadeIn + c.fadeOut) / kFrame)) - 1;
        for (int i = 0; i < lastActiveFrame; ++i) shaker.Update(kFrame);
        EXPECT_EQ(shaker.ActiveCount(), 1u);
        shaker.Update(kFrame);
        shaker.Update(kFrame);
        EXPECT_EQ(shaker.ActiveCount(), 0u);
        EXPECT_EQ(shaker.PositionOffset(), Vec3::Zero());
        EXPECT_EQ(shaker.RotationOffset(), Vec3::Zero());
    }
}

TEST(CameraShaker, SustainedShakeFadesInAndStaysUntilRemoved) {
    CameraShaker shaker;
    shaker.StartShake(1.5f, 1.5f, 0.25f);
    float largest = 0;
    for (int i = 1; i <= 30 * 60; ++i) {
        shaker.Update(kFrame);
        // The bound grows with the fade-in: at frame 3, 0.1 of 0.25 seconds gives 0.4, so rotation
        // may reach 1.5 * 0.4 = 0.6. From frame 8 on it stays at the full 1.5, and at 0.225 for
        // position.
        const float fade = std::min(1.0f, i * kFrame / 0.25f);
        ASSERT_LE(MaxAbs(shaker.PositionOffset()), 1.5f * 0.15f * fade + 1e-5f) << "frame " << i;
        ASSERT_LE(MaxAbs(shaker.RotationOffset()), 1.5f * 1.0f * fade + 1e-5f) << "frame " << i;
        largest = std::max(largest, MaxAbs(shaker.RotationOffset()));
    }
    EXPECT_EQ(shaker.ActiveCount(), 1u);
    EXPECT_GT(largest, 0.5f * 1.5f);  // the noise really uses its range
    shaker.RemoveFirst();
    shaker.Update(kFrame);
    EXPECT_EQ(shaker.PositionOffset(), Vec3::Zero());
}

TEST(CameraShaker, OffsetsStayWithinMagnitudeTimesInfluenceAndMoveFasterWhenRougher) {
    CameraShaker idle;
    idle.Update(kFrame);
    EXPECT_EQ(idle.PositionOffset(), Vec3::Zero());
    EXPECT_EQ(idle.RotationOffset(), Vec3::Zero());

    // Mean change per frame of the rotation offset, at full strength (long fade-out).
    auto meanStep = [](float roughness) {
        CameraShaker shaker;
        shaker.ShakeOnce(20, roughness, 0, 1000);
        // One update before the loop makes the first step a difference between two shaken offsets,
        // not a jump from rest.
        shaker.Update(kFrame);
        Vec3 last = shaker.RotationOffset();
        float sum = 0;
        for (int i = 0; i < 300; ++i) {
            shaker.Update(kFrame);
            EXPECT_LE(MaxAbs(shaker.PositionOffset()), 20 * CameraShaker::kDefaultPositionInfluence.x + 1e-4f);
            EXPECT_LE(MaxAbs(shaker.RotationOffset()), 20 * CameraShaker::kDefaultRotationInfluence.x + 1e-4f);
            sum += (shaker.RotationOffset() - last).Length();
            last = shaker.RotationOffset();
        }
        return sum / 300;
    };
    // Roughness differs by a factor of twenty, but the offsets are bounded and so a step can't
    // grow without limit; more than four times the mean step is enough.
    EXPECT_GT(meanStep(30), 4 * meanStep(1.5f));
}

TEST(CameraShaker, SameCallsGiveTheSameOffsets) {
    CameraShaker a, b;
    for (CameraShaker* s : {&a, &b}) {
        s->StartShake(1.5f, 1.5f, 0.25f);
        s->ShakeOnce(20, 30, 0, 1.5f);
    }
    for (int i = 0; i < 90; ++i) {
        a.Update(kFrame);
        b.Update(kFrame);
        ASSERT_EQ(a.PositionOffset(), b.PositionOffset()) << "frame " << i;
        ASSERT_EQ(a.RotationOffset(), b.RotationOffset()) << "frame " << i;
    }
}

/// The most times an axis of `offset` turned back within any one second of frames.
int MostTurnsInASecond(const std::vector<Vec3>& offsets) {
    // Rounded, not truncated: in float 1 / kFrame can land just under 30, and a cast alone would
    // then give 29.
    const int perSecond = static_cast<int>(std::lround(1 / kFrame));
    int most = 0;
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<size_t> turns;
        float lastStep = 0;
        for (size_t i = 1; i < offsets.size(); ++i) {
            const float step = (&offsets[i].x)[axis] - (&offsets[i - 1].x)[axis];
            // A pause leaves lastStep as it was, so a rise, a standstill and a fall still count as
            // one turn.
            if (std::fabs(step) < 1e-6f) continue;
            // The product is negative only when the direction changed. lastStep starts at zero, so
            // the first movement is no turn.
            if (lastStep * step < 0) turns.push_back(i);
            lastStep = step;
        }
        // Slides a window of less than one second over the turns. With turns at frames 5, 20, 34
        // and 36, the first three fit (34 - 5 = 29), then 36 - 5 = 31 pushes out frame 5, and the
        // most stays 3.
        for (size_t a = 0, b = 0; b < turns.size(); ++b) {
            while (turns[b] - turns[a] >= static_cast<size_t>(perSecond)) ++a;
            most = std::max(most, static_cast<int>(b - a + 1));
        }
    }
    return most;
}

TEST(CameraShaker, TheDrawnOffsetsSwingAtMostThreeTimesASecondAndStaySmall) {
    struct Case {
        const char* name;
        bool sustained, hit;
        bool drawnAsAsked;  ///< gentle enough to be drawn as it is
    };
    const Case cases[] = {
        {"the sustained shake alone", true, false, true},
        {"a hit alone", false, true, false},
        {"a hit during the sustained shake", true, true, false},
    };
    // Shakes of other ids follow other curves: the game's levels start a dozen or so.
    for (int earlier = 0; earlier < 12; ++earlier)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", after " + std::to_string(earlier) + " shakes");
            CameraShaker shaker;
            for (int i = 0; i < earlier; ++i) shaker.ShakeOnce(1, 1, 0, 0);
            shaker.Update(kFrame);
            if (c.sustained) shaker.StartShake(1.5f, 1.5f, 0.25f);
            if (c.hit) shaker.ShakeOnce(20, 30, 0, 1.5f);
            std::vector<Vec3> asked, drawn, drawnPosition;
            // A hundred frames are over three seconds, so the samples run past the end of the 1.5
            // second hit.
            for (int i = 0; i < 100; ++i) {
                shaker.Update(kFrame);
                asked.push_back(shaker.RotationOffset());
                drawn.push_back(shaker.DrawnRotationOffset());
                drawnPosition.push_back(shaker.DrawnPositionOffset());
                ASSERT_LE(MaxAbs(shaker.DrawnRotationOffset()), CameraShaker::kMaxDrawnMagnitude * CameraShaker::kDefaultRotationInfluence.x + 1e-4f);
                ASSERT_LE(MaxAbs(shaker.DrawnPositionOffset()), CameraShaker::kMaxDrawnMagnitude * CameraShaker::kDefaultPositionInfluence.x + 1e-4f);
                if (c.drawnAsAsked) {
                    ASSERT_EQ(shaker.DrawnRotationOffset(), shaker.RotationOffset()) << "frame " << i;
                }
            }
            // Three swings, there and back, are six turns.
            EXPECT_LE(MostTurnsInASecond(drawn), 6);
            EXPECT_LE(MostTurnsInASecond(drawnPosition), 6);
            if (c.hit) {
                // Makes sure the input is rough: if the asked offsets turned seldom anyway, the
                // limit on the drawn ones would prove nothing.
                EXPECT_GT(MostTurnsInASecond(asked), 12) << "the shake as asked is the rough one";
            }
            shaker.Clear();
            // No update comes between, so Clear itself has to reset the drawn offset.
            EXPECT_EQ(shaker.DrawnRotationOffset(), Vec3::Zero());
        }
}
