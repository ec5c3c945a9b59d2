#pragma once
// Particle effects simulated on the CPU as a pure function of the effect's settings and its age:
// the same effect at the same age gives the same particles, so a frame can be drawn (and a
// screenshot taken) without keeping particle state between frames.

#include <cstdint>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/components.h"

namespace skylatch::gles {

/// How one particle is drawn.
enum class ParticleLook : uint8_t { SoftDisc, Card, Streak };

struct Particle {
    Vec3 position;  ///< world
    float size;     ///< world units, half the quad's width
    Color color;
    /// Streak: world vector from the centre to the front end. Card: (spin in radians, aspect, 0).
    Vec3 stretch;
    ParticleLook look;
};

/// An effect as its simulation sees it: the authored settings, and where and when it plays.
struct EffectState : EffectSettings {
    /// Real seconds since the effect was played.
    double age = 0;
    /// Varies the pattern between plays of the same effect.
    uint32_t seed = 0;
    Vec3 origin;     ///< the effect object's world position
    Quat rotation;   ///< and rotation (the Speed effect streams along its backward axis)
};

/// The most particles one effect shows at once.
inline constexpr int kMaxParticlesPerEffect = 1500;

/// Appends the particles alive at `state.age`. A burst (not looping) emits `rate` particles at
/// age 0 that live up to `duration`; a looping effect emits `rate` particles per second.
void SimulateEffect(const EffectState& state, std::vector<Particle>& out);

/// Lifetime of the longest-living particle of a burst: nothing is alive after it.
float BurstLifetime(const EffectState& state);

}  // namespace skylatch::gles
