// Particle effects are a pure function of the effect and its age.
#ifdef SKYLATCH_HAS_PLATFORM
#include <gtest/gtest.h>

#include <cmath>

#include "engine/platform/gles/particles.h"

using namespace skylatch;
using namespace skylatch::gles;
using Kind = ParticleEffect::Kind;

namespace {

// A state with fixed values, where only kind and age vary; with these numbers a burst holds 40
// particles, the same figure as the rate.
EffectState Burst(Kind kind, double age) {
    EffectState s;
    s.kind = kind;
    s.color = {1, 0.5f, 0.2f, 1};
    s.duration = 1;
    s.rate = 40;
    s.speed = 5;
    s.age = age;
    s.seed = 3;
    s.origin = {1, 2, 3};
    return s;
}

std::vector<Particle> Simulate(const EffectState& s) {
    std::vector<Particle> out;
    SimulateEffect(s, out);
    return out;
}

TEST(Particles, EveryKindIsRepeatableFiniteAndFadesWithinItsLife) {
    for (Kind kind : {Kind::Speed, Kind::Landing, Kind::Feathers, Kind::Sparks, Kind::Confetti, Kind::Smoke}) {
        SCOPED_TRACE(static_cast<int>(kind));
        EffectState s = Burst(kind, 0.2);
        // Running one state twice would expose any random source that is not derived from the
        // seed.
        std::vector<Particle> a = Simulate(s), b = Simulate(s);
        ASSERT_EQ(a.size(), 40u) << "all of a burst is alive early on";
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].position, b[i].position);
            EXPECT_TRUE(std::isfinite(a[i].position.x) && std::isfinite(a[i].position.y) && std::isfinite(a[i].position.z));
            EXPECT_GE(a[i].color.a, 0);
            EXPECT_LE(a[i].color.a, 1);
            EXPECT_GT(a[i].size, 0);
            EXPECT_LT(Distance(a[i].position, s.origin), 20) << "particles stay near their effect";
        }
        // Just past the lifetime reported for this state, nothing may be left alive.
        EXPECT_TRUE(Simulate(Burst(kind, BurstLifetime(s) + 0.01)).empty());
        EffectState other = s;
        other.seed = 4;
        EXPECT_NE(Simulate(other)[0].position, a[0].position) << "another play, another pattern";
    }
}

TEST(Particles, LoopingEffectsKeepASteadyCountAndStayBounded) {
    // At age 0 a looping effect has barely begun, while age 30 is fifteen durations on, long after
    // the first particles have died and been replaced.
    EffectState s = Burst(Kind::Smoke, 0);
    s.looping = true;
    s.rate = 50;
    s.duration = 2;
    size_t early = Simulate(s).size();
    s.age = 30;
    size_t steady = Simulate(s).size();
    // Lifetimes run from 0.6 to 1 of the duration: about 0.8 x rate x duration alive.
    EXPECT_LE(early, 2u);
    // The expected count is 80, so 65 to 95 passes; the margin allows for the random spread of
    // lifetimes.
    EXPECT_NEAR(static_cast<double>(steady), 0.8 * 50 * 2, 15);

    // By the same estimate this rate would keep about 160000 particles alive, so the limit per
    // effect has to take hold.
    s.rate = 100000;
    EXPECT_LE(Simulate(s).size(), static_cast<size_t>(kMaxParticlesPerEffect) + 1);
}

}  // namespace
#endif
