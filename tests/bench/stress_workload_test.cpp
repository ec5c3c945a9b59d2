// The stress workload counts what the peer counts on the same workload: the ten-turret run as the
// peer's reference run, the lane turret's six player hits as the peer's collision check.

#include <gtest/gtest.h>

#include "bench/stress_workload.h"

namespace skylatch::stress {
namespace {

struct Case {
    const char* name;
    Options options;
    Counts expected;  // frames and turrets are taken from the options
};

TEST(StressWorkload, CountsMatchThePeer) {
    const Case cases[] = {
        // Ten turrets for five seconds: 20 shots each, every laser made once, 26 gone near a target.
        {"ten turrets", {.turrets = 10, .frames = 150}, {.lasersPool = 174, .active = 174, .shots = 200, .nearKills = 26,
                                                         .playerHits = 0, .physicsSteps = 250}},
        // One turret in the flight lane: its lasers reach the player through the physics contacts.
        {"lane turret", {.turrets = 0, .frames = 150, .check = true}, {.lasersPool = 9, .active = 4, .shots = 20,
                                                                      .nearKills = 20, .playerHits = 6,
                                                                      .physicsSteps = 250}},
        // The same with a pool large enough for its lasers to be grouped apart from Bullet.
        {"lane turret, grouped lasers", {.turrets = 0, .frames = 150, .pool = 100, .check = true},
         {.lasersPool = 100, .active = 4, .shots = 20, .nearKills = 20, .playerHits = 6, .physicsSteps = 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workload w(c.options);
        for (int i = 0; i < c.options.frames; ++i) w.Frame();
        const Counts got = w.Current();
        EXPECT_EQ(got.frames, c.options.frames);
        EXPECT_EQ(got.lasersPool, c.expected.lasersPool);
        EXPECT_EQ(got.active, c.expected.active);
        EXPECT_EQ(got.shots, c.expected.shots);
        EXPECT_EQ(got.nearKills, c.expected.nearKills);
        EXPECT_EQ(got.playerHits, c.expected.playerHits);
        EXPECT_EQ(got.physicsSteps, c.expected.physicsSteps);
    }
}

}  // namespace
}  // namespace skylatch::stress
