/*
 * Computes an effect's particles directly from its state, with nothing stored between calls, so
 * the same seed and age give the same particles. SimulateEffect works out which indices can be
 * alive, finds each one's age and lifetime, and hands it to Make, which picks the motion for the
 * kind. Randomness comes from Hash through numbered channels: 0 sets the lifetime, 7 the birth
 * within a burst, and the motions draw from 1 to 6. Results are appended to the output, which is
 * never cleared here.
 */
#include "engine/platform/gles/particles.h"

#include <algorithm>
#include <cmath>

namespace skylatch::gles {

namespace {
using Kind = ParticleEffect::Kind;

constexpr float kBurstStagger = 0.05f;  // bursts spread their emission over this part of the duration

/// Uniform in [0, 1), a pure function of its arguments.
float Hash(uint32_t seed, uint32_t index, uint32_t channel) {
    uint32_t h = seed * 0x9E3779B1u ^ (index + 0x7F4A7C15u) * 0x85EBCA77u ^ (channel + 1u) * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    // The top 24 bits fit a float exactly, so the largest result stays just below 1.
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

float Mix(float a, float b, float t) { return a + (b - a) * t; }
float Smooth(float e0, float e1, float x) {
    float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
/// Distance covered under linear drag `k` (per second) starting at unit speed.
float Dragged(float t, float k) { return (1.0f - std::exp(-k * t)) / k; }

// Picks the height evenly in [-1, 1], which spreads directions evenly over the sphere. A larger u
// points higher: Feathers passes at least 0.3, so its directions never dip below a height of -0.4.
Vec3 RandomDirection(float u, float v) {
    float z = 2 * u - 1, a = 2 * kPi * v, r = std::sqrt(std::max(0.0f, 1 - z * z));
    return {r * std::cos(a), z, r * std::sin(a)};
}

Color WithAlpha(Color c, float alpha) { return {c.r, c.g, c.b, c.a * Clamp01(alpha)}; }

const Color kConfettiColors[] = {{0.97f, 0.33f, 0.36f, 1}, {1.0f, 0.80f, 0.25f, 1}, {0.35f, 0.80f, 0.45f, 1},
                                 {0.30f, 0.60f, 0.98f, 1}, {0.95f, 0.50f, 0.85f, 1}, {1.0f, 0.58f, 0.22f, 1}};

struct One {
    const EffectState& s;
    uint32_t index;
    float t;     // seconds since this particle was emitted
    float life;  // seconds it lives
    float R(uint32_t channel) const { return Hash(s.seed, index, channel); }
    float U() const { return t / life; }
};

Particle Speed(const One& p) {
    const EffectState& s = p.s;
    Vec3 forward = s.rotation * Vec3::Forward(), right = s.rotation * Vec3::Right(), up = s.rotation * Vec3::Up();
    float angle = 2 * kPi * p.R(1), radius = Mix(1.6f, 4.5f, p.R(2));
    // Runs from half the path ahead of the origin to half behind it. At speed 20 and a life of
    // 0.5, that is from 5 ahead to 5 behind.
    float along = s.speed * p.life * (0.5f - p.U());
    Vec3 pos = s.origin + right * (std::cos(angle) * radius) + up * (std::sin(angle) * radius) + forward * along;
    // Zero at birth and death, so streaks neither pop in nor out.
    float fade = std::sin(kPi * p.U());
    return {pos, s.size * 0.5f, WithAlpha(s.color, fade * 0.8f), forward * (s.speed * 0.05f + 0.3f), ParticleLook::Streak};
}

Particle Landing(const One& p) {
    const EffectState& s = p.s;
    // Spaces the particles evenly round a ring, then shifts each by up to a tenth of a turn. At
    // rate 20 the spacing is 18 degrees and the shift at most 36.
    float angle = 2 * kPi * (static_cast<float>(p.index) / static_cast<float>(std::max(1, s.rate)) + 0.1f * p.R(1));
    Vec3 dir{std::cos(angle), 0, std::sin(angle)};
    float v0 = s.speed * Mix(0.6f, 1.0f, p.R(2));
    float u = p.U();
    Vec3 pos = s.origin + dir * (v0 * Dragged(p.t, 3)) + Vec3::Up() * (p.R(3) * 0.3f + 0.4f * p.t);
    return {pos, s.size * (1 + 2.5f * u), WithAlpha(s.color, std::pow(1 - u, 1.5f) * 0.85f), {}, ParticleLook::SoftDisc};
}

Particle Feathers(const One& p) {
    const EffectState& s = p.s;
    Vec3 dir = RandomDirection(Mix(0.3f, 1.0f, p.R(1)), p.R(2));
    float v0 = s.speed * Mix(0.4f, 1.0f, p.R(3)), phase = 2 * kPi * p.R(4);
    float u = p.U();
    Vec3 pos = s.origin + dir * (v0 * Dragged(p.t, 2.5f)) - Vec3::Up() * (0.6f * p.t * p.t * 0.5f + 0.5f * p.t);
    // The sway grows with u, so each feather starts exactly at the origin whatever its phase.
    pos.x += std::sin(p.t * 5 + phase) * 0.25f * u;
    pos.z += std::cos(p.t * 4 + phase) * 0.15f * u;
    float shade = Mix(0.85f, 1.0f, p.R(5));
    Color c{s.color.r * shade, s.color.g * shade, s.color.b * shade, s.color.a};
    return {pos, s.size, WithAlpha(c, 1 - Smooth(0.7f, 1.0f, u)), {phase + p.t * Mix(-3, 3, p.R(6)), 0.35f, 0}, ParticleLook::Card};
}

Particle Sparks(const One& p) {
    const EffectState& s = p.s;
    Vec3 dir = RandomDirection(p.R(1), p.R(2));
    float v0 = s.speed * Mix(0.5f, 1.2f, p.R(3));
    constexpr float kDrag = 1.5f, kGravity = 9.8f;
    Vec3 pos = s.origin + dir * (v0 * Dragged(p.t, kDrag)) - Vec3::Up() * (0.5f * kGravity * p.t * p.t);
    // The time derivative of the position above, so the streak lies along the path; a change to
    // drag or gravity must be made in both.
    Vec3 vel = dir * (v0 * std::exp(-kDrag * p.t)) - Vec3::Up() * (kGravity * p.t);
    float u = p.U();
    Color c{Mix(1, s.color.r, u), Mix(1, s.color.g, u), Mix(0.9f, s.color.b, u), s.color.a};
    return {pos, s.size * (1 - 0.5f * u), WithAlpha(c, 1 - u), vel * 0.025f, ParticleLook::Streak};
}

Particle Confetti(const One& p) {
    const EffectState& s = p.s;
    float around = 2 * kPi * p.R(1), elevation = Mix(35, 88, p.R(2)) * kDeg2Rad;
    Vec3 dir{std::cos(around) * std::cos(elevation), std::sin(elevation), std::sin(around) * std::cos(elevation)};
    float v0 = s.speed * Mix(0.5f, 1.3f, p.R(3)), phase = 2 * kPi * p.R(4);
    constexpr float kDrag = 1.3f, kFall = 1.5f;  // a burst that settles to a slow flutter
    Vec3 pos = s.origin + dir * (v0 * Dragged(p.t, kDrag)) - Vec3::Up() * (kFall * p.t);
    float sway = 0.6f * Smooth(0, 1, p.t);
    pos.x += std::sin(p.t * 3 + phase) * sway;
    pos.z += std::cos(p.t * 2.5f + phase) * sway * 0.7f;
    // Gives 0 to 6: six table colours, and the effect's own colour for the seventh share. A draw
    // of 0.5 gives 3, and 0.9 gives 6.
    int pick = static_cast<int>(p.R(5) * 7);
    Color c = pick >= 6 ? s.color : kConfettiColors[pick];
    // The table's alphas are all 1, so the effect's alpha is put back.
    c.a = s.color.a;
    return {pos, s.size, WithAlpha(c, 1 - Smooth(0.8f, 1.0f, p.U())), {phase + p.t * Mix(4, 9, p.R(6)), 0.6f, 0}, ParticleLook::Card};
}

Particle Smoke(const One& p) {
    const EffectState& s = p.s;
    Vec3 drift = RandomDirection(p.R(1), p.R(2)) * 0.3f;
    float u = p.U();
    Vec3 pos = s.origin + drift * (1 + u) + Vec3::Up() * (s.speed * 0.5f * p.t);
    // Fades in over the first tenth of the life while the linear fade-out already runs, so at u =
    // 0.1 alpha is 0.54.
    float alpha = 0.6f * (1 - u) * Smooth(0, 0.1f, u);
    return {pos, s.size * (1 + 3 * u), WithAlpha(s.color, alpha), {}, ParticleLook::SoftDisc};
}

Particle Make(const One& p) {
    switch (p.s.kind) {
        case Kind::Speed: return Speed(p);
        case Kind::Landing: return Landing(p);
        case Kind::Feathers: return Feathers(p);
        case Kind::Sparks: return Sparks(p);
        case Kind::Confetti: return Confetti(p);
        case Kind::Smoke: return Smoke(p);
    }
    // Reached only by a kind value outside the cases above.
    return Sparks(p);
}

// The floor on the duration keeps lifetimes above zero, which U divides by. A duration of 2 gives
// lives from 1.2 to 2 seconds.
float Lifetime(const EffectState& s, uint32_t index) { return std::max(0.05f, s.duration) * Mix(0.6f, 1.0f, Hash(s.seed, index, 0)); }
}  // namespace

// The latest birth plus the longest life: for a duration of 2, 0.1 + 2 = 2.1 seconds.
float BurstLifetime(const EffectState& s) { return std::max(0.05f, s.duration) * (1 + kBurstStagger); }

void SimulateEffect(const EffectState& s, std::vector<Particle>& out) {
    if (s.rate <= 0 || s.age < 0) return;
    const float age = static_cast<float>(s.age);
    int emitted = 0;
    if (!s.looping) {
        if (age >= BurstLifetime(s)) return;
        for (int i = 0; i < s.rate && emitted < kMaxParticlesPerEffect; ++i) {
            uint32_t index = static_cast<uint32_t>(i);
            float born = Hash(s.seed, index, 7) * kBurstStagger * s.duration;
            One p{s, index, age - born, Lifetime(s, index)};
            // Particles not yet born or already dead do not count towards the limit.
            if (p.t < 0 || p.t >= p.life) continue;
            out.push_back(Make(p));
            ++emitted;
        }
        return;
    }
    // Looping: particle i is born at i / rate; only those still alive are visited.
    const double maxLife = std::max(0.05f, s.duration);
    // Anything born more than the longest life ago is dead. At age 10, rate 30 and duration 2, the
    // range is 240 to 300.
    const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::floor((s.age - maxLife) * s.rate)));
    const int64_t last = static_cast<int64_t>(std::floor(s.age * s.rate));
    // When too many could be alive, the start moves up and the oldest are left out.
    for (int64_t i = std::max(first, last - kMaxParticlesPerEffect); i <= last; ++i) {
        uint32_t index = static_cast<uint32_t>(i);
        // The subtraction is done in double, so a long-running loop keeps precise particle ages.
        One p{s, index, static_cast<float>(s.age - static_cast<double>(i) / s.rate), Lifetime(s, index)};
        if (p.t < 0 || p.t >= p.life) continue;
        out.push_back(Make(p));
    }
}

}  // namespace skylatch::gles
