#include "engine/services/camera_shake.h"

#include <algorithm>
#include <cmath>

#include "engine/core/trace.h"

namespace skylatch {
namespace {

/// A value in [-1, 1] for lattice point `i` of noise channel `channel`.
float LatticeValue(int64_t i, uint32_t channel) {
    uint32_t h = static_cast<uint32_t>(i) * 0x9E3779B1u ^ channel * 0x85EBCA77u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return static_cast<float>(h) / 4294967295.0f * 2.0f - 1.0f;
}

/// Smooth value noise: random values on the integers, eased between them with a quintic whose
/// first and second derivatives vanish at the lattice, so the camera never jerks. Since it only
/// blends two values of [-1, 1], it stays within [-1, 1].
float SmoothNoise(double t, uint32_t channel) {
    const double cell = std::floor(t);
    const int64_t i = static_cast<int64_t>(cell);
    const float u = static_cast<float>(t - cell);
    const float s = u * u * u * (u * (u * 6.0f - 15.0f) + 10.0f);
    const float a = LatticeValue(i, channel), b = LatticeValue(i + 1, channel);
    return a + (b - a) * s;
}

Vec3 NoiseVec(double t, uint32_t firstChannel) {
    return {SmoothNoise(t, firstChannel), SmoothNoise(t, firstChannel + 1), SmoothNoise(t, firstChannel + 2)};
}

Vec3 Scale(Vec3 v, Vec3 s) { return {v.x * s.x, v.y * s.y, v.z * s.z}; }

}  // namespace

uint32_t CameraShaker::StartShake(float magnitude, float roughness, float fadeIn) {
    shakes_.push_back({nextId_, magnitude, roughness, fadeIn, 0, true, 0, 0, 0});
    if (trace_) trace_->Emit("shake", {{"action", "sustained"}, {"magnitude", magnitude}, {"roughness", roughness}});
    return nextId_++;
}

uint32_t CameraShaker::ShakeOnce(float magnitude, float roughness, float fadeIn, float fadeOut) {
    shakes_.push_back({nextId_, magnitude, roughness, fadeIn, fadeOut, false, 0, 0, 0});
    if (trace_) trace_->Emit("shake", {{"action", "once"}, {"magnitude", magnitude}, {"roughness", roughness}});
    return nextId_++;
}

void CameraShaker::RemoveFirst() {
    if (shakes_.empty()) return;
    Shake s = shakes_.front();
    shakes_.erase(shakes_.begin());
    if (trace_) trace_->Emit("shake", {{"action", "remove"}, {"magnitude", s.magnitude}, {"roughness", s.roughness}});
}

float CameraShaker::Fade(const Shake& s) {
    if (s.time < s.fadeIn) return static_cast<float>(s.time / s.fadeIn);
    if (s.sustained) return 1;
    if (s.fadeOut <= 0) return 0;
    return Clamp01(1.0f - static_cast<float>((s.time - s.fadeIn) / s.fadeOut));
}

bool CameraShaker::Finished(const Shake& s) {
    // The tolerance absorbs the rounding of many summed frame times.
    return !s.sustained && s.time + 1e-6 >= static_cast<double>(s.fadeIn) + s.fadeOut;
}

void CameraShaker::Update(float seconds) {
    const double dt = seconds > 0 ? seconds : 0;
    positionOffset_ = rotationOffset_ = drawnPosition_ = drawnRotation_ = Vec3::Zero();
    for (Shake& s : shakes_) {
        s.time += dt;
        s.noiseTime += dt * s.roughness;
        s.drawnTime += dt * std::min(std::fabs(s.roughness), kMaxDrawnRoughness);
    }
    shakes_.erase(std::remove_if(shakes_.begin(), shakes_.end(), Finished), shakes_.end());
    float weight = 0;
    for (const Shake& s : shakes_) {
        const float amplitude = std::fabs(s.magnitude) * Fade(s);
        weight += amplitude;
        // Six channels per shake, so no two shakes or axes follow the same curve.
        const uint32_t channel = s.id * 6;
        positionOffset_ += Scale(NoiseVec(s.noiseTime, channel), kDefaultPositionInfluence) * amplitude;
        rotationOffset_ += Scale(NoiseVec(s.noiseTime, channel + 3), kDefaultRotationInfluence) * amplitude;
        drawnPosition_ += Scale(NoiseVec(s.drawnTime, channel), kDefaultPositionInfluence) * amplitude;
        drawnRotation_ += Scale(NoiseVec(s.drawnTime, channel + 3), kDefaultRotationInfluence) * amplitude;
    }
    if (weight > kMaxDrawnMagnitude) {
        const float tame = kMaxDrawnMagnitude / weight;
        drawnPosition_ = drawnPosition_ * tame;
        drawnRotation_ = drawnRotation_ * tame;
    }
}

}  // namespace skylatch
