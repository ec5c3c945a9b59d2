// Placeholder until the noise shaker lands: keeps the list, adds no offset.
#include "engine/services/camera_shake.h"

#include "engine/services/trace.h"

namespace skylatch {

uint32_t CameraShaker::StartShake(float magnitude, float roughness, float fadeIn) {
    shakes_.push_back({nextId_, magnitude, roughness, fadeIn, 0, true, 0, 0, 0});
    if (trace_) trace_->Emit("shake", {{"action", "sustained"}, {"magnitude", magnitude}, {"roughness", roughness}});
    return nextId_++;
}

uint32_t CameraShaker::ShakeOnce(float magnitude, float roughness, float fadeIn, float fadeOut) {
    shakes_.push_back({nextId_, magnitude, roughness, fadeIn, fadeOut, false, 0, fadeIn, 0});
    if (trace_) trace_->Emit("shake", {{"action", "once"}, {"magnitude", magnitude}, {"roughness", roughness}});
    return nextId_++;
}

void CameraShaker::RemoveFirst() {
    if (shakes_.empty()) return;
    Shake s = shakes_.front();
    shakes_.erase(shakes_.begin());
    if (trace_) trace_->Emit("shake", {{"action", "remove"}, {"magnitude", s.magnitude}, {"roughness", s.roughness}});
}

void CameraShaker::Update(float) {}

}  // namespace skylatch
