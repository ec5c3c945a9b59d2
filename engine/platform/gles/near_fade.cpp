#include "engine/platform/gles/near_fade.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/render/components.h"
#include "engine/scene/scene_object.h"

namespace skylatch::gles {

namespace {

/// Meshes whose bounding sphere comes nearer the camera than this (scene units) fade out, and
/// are gone at `kNearFadeGone`: what flies past the eye must not fill the screen. Only meshes
/// smaller than `kNearFadeLargest` (radius) fade; ground, walls and towers never do.
constexpr float kNearFade = 1.2f;
constexpr float kNearFadeGone = 0.2f;
constexpr float kNearFadeLargest = 2.0f;
/// Such meshes also fade as they fill the view: from an apparent radius of about 5 degrees (the
/// sine of it) to about 8.5, as a bomb that is passed does at the lower edge; the character
/// seen from the follow camera is about 4.5.
constexpr float kWideFade = 0.09f;
constexpr float kWideFadeGone = 0.15f;
/// ...but only within this distance (scene units): the turrets and brackets of the attack view,
/// 7 units away and more, stay solid.
constexpr float kWideFadeReach = 6.0f;

float Smooth(float t) {
    t = Clamp01(t);
    return t * t * (3 - 2 * t);
}

/// The opacity left to a sphere of `radius` whose centre is `distance` from the camera; the
/// fade by apparent size applies only nearer than `wideReach`.
float NearFade(float distance, float radius, float wideReach = kWideFadeReach) {
    const float near = Smooth((distance - radius - kNearFadeGone) / (kNearFade - kNearFadeGone));
    if (distance >= wideReach) return near;
    const float wide = distance > radius ? Smooth((kWideFadeGone - radius / distance) / (kWideFadeGone - kWideFade)) : 0.0f;
    return std::min(near, wide);
}

/// The mesh whose fade `mesh` shares: the outermost of the unbroken chain of drawn meshes above
/// it, so that a part fades with the object it belongs to (a bomb's cap with the bomb, the
/// head with the body), else the mesh itself.
const MeshRenderer& FadeLeader(const MeshRenderer& mesh) {
    const MeshRenderer* leader = &mesh;
    for (const SceneObject* p = mesh.Owner().Parent(); p; p = p->Parent()) {
        const auto* above = p->GetComponent<MeshRenderer>();
        if (!above || !above->enabled) break;
        leader = above;
    }
    return *leader;
}

/// The near fade of one mesh seen from `eye` (only small meshes fade).
float OwnNearFade(const MeshRenderer& mesh, Vec3 eye) {
    const SceneObject& o = mesh.Owner();
    const float radius = BoundingRadius(mesh.shape, o.LossyScale());
    return radius < kNearFadeLargest ? NearFade((o.Position() - eye).Length(), radius) : 1.0f;
}

/// The opacity left to `mesh` near the eye: its own near fade, and never more than its
/// leader's, so a part is gone no later than what it belongs to.
float NearFadeOf(const MeshRenderer& mesh, Vec3 eye) {
    const MeshRenderer& leader = FadeLeader(mesh);
    const float own = OwnNearFade(mesh, eye);
    return &leader == &mesh ? own : std::min(own, OwnNearFade(leader, eye));
}

/// The opacity left to a mesh with an `endsAt` object: 1 well beyond the object along the view,
/// 0 once the mesh's centre has passed it by its own bounding radius, and 0 while the object is
/// inactive or gone.
float EndFade(const MeshRenderer& mesh, Vec3 eye, Vec3 forward) {
    if (mesh.endsAt.Empty()) return 1;
    const SceneObject* end = mesh.endsAt.Get();
    if (!end || !end->ActiveInHierarchy()) return 0;
    const SceneObject& o = mesh.Owner();
    const float radius = BoundingRadius(mesh.shape, o.LossyScale());
    if (radius <= 0) return 1;
    const float beyond = Dot(o.Position() - eye, forward) - Dot(end->Position() - eye, forward);
    return Smooth((beyond + radius) / (2 * radius));
}

}  // namespace

float BoundingRadius(Shape shape, Vec3 scale) {
    const Vec3 s{std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)};
    if (shape == Shape::Capsule || shape == Shape::Cylinder) return 0.5f * Vec3{s.x, 2 * s.y, s.z}.Length();
    if (shape == Shape::Sphere) return 0.5f * std::max({s.x, s.y, s.z});
    return 0.5f * s.Length();
}

float ParticleFade(float distance, float size) { return NearFade(distance, std::max(0.0f, size), std::numeric_limits<float>::infinity()); }

float MeshFade(const MeshRenderer& mesh, Vec3 eye, Vec3 forward) { return NearFadeOf(mesh, eye) * EndFade(mesh, eye, forward); }

}  // namespace skylatch::gles
