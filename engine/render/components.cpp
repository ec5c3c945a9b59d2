/*
 * Lists the authored fields of the drawable components and implements the small behaviour they
 * have. An effect keeps a flag and a start time, from which its playing state is worked out on
 * demand. The camera converts between pixels and world space in both directions, and both
 * conversions take their field of view from VerticalFov, so they must change together to stay
 * inverse.
 */
#include "engine/render/components.h"

#include <cmath>

#include "engine/engine.h"
#include "engine/scene/registration.h"

namespace skylatch {

// Each range runs from the enum's first to its last enumerator, so one declared after Cone or
// Smoke falls outside until it is named here.
SKYLATCH_ENUM_RANGE(Shape, Shape::Box, Shape::Cone)
SKYLATCH_ENUM_RANGE(ParticleEffect::Kind, ParticleEffect::Kind::Speed, ParticleEffect::Kind::Smoke)

void MeshRenderer::Describe(TypeBuilder<MeshRenderer>& t) {
    t.Field("shape", &MeshRenderer::shape).Field("color", &MeshRenderer::color).Field("enabled", &MeshRenderer::enabled)
        .Field("unlit", &MeshRenderer::unlit)
        .Field("endsAt", &MeshRenderer::endsAt);
}
SKYLATCH_REGISTER(MeshRenderer)

void LineRenderer::Describe(TypeBuilder<LineRenderer>& t) {
    t.Field("color", &LineRenderer::color).Field("width", &LineRenderer::width).Field("enabled", &LineRenderer::enabled);
}
SKYLATCH_REGISTER(LineRenderer)

void ParticleEffect::Describe(TypeBuilder<ParticleEffect>& t) {
    t.Field("kind", &ParticleEffect::kind)
        .Field("color", &ParticleEffect::color)
        .Field("duration", &ParticleEffect::duration)
        .Field("looping", &ParticleEffect::looping)
        .Field("playOnAwake", &ParticleEffect::playOnAwake)
        .Field("rate", &ParticleEffect::rate)
        .Field("size", &ParticleEffect::size)
        .Field("speed", &ParticleEffect::speed);
}
SKYLATCH_REGISTER(ParticleEffect)

void ParticleEffect::Play() {
    playing = true;
    // Unscaled time keeps a burst's length independent of the game's time scale.
    playedAt = GetEngine().GetTime().UnscaledNow();
    ++playCount;
}

void ParticleEffect::Stop() { playing = false; }

bool ParticleEffect::IsPlaying() const {
    if (!playing) return false;
    if (looping) return true;
    // A burst that runs out leaves the flag set and is judged by its age: with duration 1 and
    // playedAt 10 it plays at 10.9 and not at 11.
    return GetEngine().GetTime().UnscaledNow() - playedAt < duration;
}

void ParticleEffect::SetPosition(Vec3 p) { Owner().SetPosition(p); }

void ParticleEffect::OnActiveInHierarchyChanged(bool active) {
    if (active && playOnAwake && !playing) Play();
}

void Animator::Describe(TypeBuilder<Animator>&) {}
SKYLATCH_REGISTER(Animator)

void Animator::SetTrigger(const std::string& name) {
    triggers_.push_back(name);
    state_ = name;
}

void Camera::Describe(TypeBuilder<Camera>& t) {
    t.Field("fieldOfView", &Camera::fieldOfView)
        .Field("keepWidthBelowAspect", &Camera::keepWidthBelowAspect)
        .Field("nearClip", &Camera::nearClip)
        .Field("farClip", &Camera::farClip)
        .Field("background", &Camera::background);
}
SKYLATCH_REGISTER(Camera)

Camera* Camera::Main(const Scene& scene) {
    Camera* first = nullptr;
    for (Component* c : scene.ComponentsOfType(TypeRegistry::Of<Camera>())) {
        // The scene's list can hold null entries, so test before use.
        if (!c || !c->Owner().ActiveInHierarchy()) continue;
        if (c->Owner().CompareTag("MainCamera")) return static_cast<Camera*>(c);
        if (!first) first = static_cast<Camera*>(c);
    }
    return first;
}

float Camera::VerticalFov(float aspect) const {
    // With keepWidthBelowAspect at 0 every positive aspect returns here; the first test also keeps
    // zero out of the division below.
    if (aspect <= 0 || aspect >= keepWidthBelowAspect) return fieldOfView;
    // Scaling the half-angle's tangent holds the horizontal extent: 60 degrees, a limit of 1.5 and
    // an aspect of 0.75 double tan 30 to 1.155, giving about 98.2 degrees.
    const float tanHalf = std::tan(fieldOfView * kDeg2Rad * 0.5f) * keepWidthBelowAspect / aspect;
    return 2 * std::atan(tanHalf) / kDeg2Rad;
}

Camera::Ray Camera::ScreenPointToRay(Vec3 screen, int width, int height) const {
    const SceneObject& o = Owner();
    float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    float tanHalf = std::tan(VerticalFov(aspect) * kDeg2Rad * 0.5f);
    float ndcX = width > 0 ? (screen.x / static_cast<float>(width)) * 2.0f - 1.0f : 0;
    // Pixel y grows downwards and view y upwards, hence the flip: the top left pixel maps to (-1,
    // 1).
    float ndcY = height > 0 ? 1.0f - (screen.y / static_cast<float>(height)) * 2.0f : 0;
    Vec3 local{ndcX * tanHalf * aspect, ndcY * tanHalf, 1.0f};
    Vec3 dir = (o.Rotation() * local).Normalized();
    return {o.Position() + dir * nearClip, dir};
}

Vec3 Camera::WorldToScreenPoint(Vec3 world, int width, int height) const {
    const SceneObject& o = Owner();
    Vec3 local = o.Rotation().Inverse() * (world - o.Position());
    float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    float tanHalf = std::tan(VerticalFov(aspect) * kDeg2Rad * 0.5f);
    // A point level with the camera has no projection, and dividing by its depth would blow up.
    if (std::fabs(local.z) < 1e-6f) return {0, 0, local.z};
    // Behind the camera z is negative and both coordinates come out mirrored, so a caller must
    // check z before using x and y.
    float ndcX = local.x / (local.z * tanHalf * aspect);
    float ndcY = local.y / (local.z * tanHalf);
    return {(ndcX + 1.0f) * 0.5f * static_cast<float>(width), (1.0f - ndcY) * 0.5f * static_cast<float>(height), local.z};
}

}  // namespace skylatch
