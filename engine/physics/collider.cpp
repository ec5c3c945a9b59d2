#include "engine/physics/collider.h"

#include <btBulletCollisionCommon.h>

#include <algorithm>

#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "engine/scene/registration.h"
#include "engine/scene/scene.h"

namespace skylatch {

void BoxCollider::Describe(TypeBuilder<BoxCollider>& t) {
    t.Field("isTrigger", &BoxCollider::isTrigger).Field("enabled", &BoxCollider::enabled).Field("center", &BoxCollider::center)
        .Field("size", &BoxCollider::size);
}
SKYLATCH_REGISTER(BoxCollider)

void SphereCollider::Describe(TypeBuilder<SphereCollider>& t) {
    t.Field("isTrigger", &SphereCollider::isTrigger).Field("enabled", &SphereCollider::enabled)
        .Field("center", &SphereCollider::center).Field("radius", &SphereCollider::radius);
}
SKYLATCH_REGISTER(SphereCollider)

void CapsuleCollider::Describe(TypeBuilder<CapsuleCollider>& t) {
    t.Field("isTrigger", &CapsuleCollider::isTrigger).Field("enabled", &CapsuleCollider::enabled)
        .Field("center", &CapsuleCollider::center).Field("radius", &CapsuleCollider::radius)
        .Field("height", &CapsuleCollider::height).Field("direction", &CapsuleCollider::direction);
}
SKYLATCH_REGISTER(CapsuleCollider)

namespace {
/// Degenerate sizes (a zero scale, a zero field) still make a valid, tiny shape.
constexpr float kSmallest = 1e-4f;
float Positive(float v) { return std::max(kSmallest, v); }
}  // namespace

Collider::Collider(Kind kind) : kind_(kind) {}

Collider::~Collider() {
    if (world_) world_->Unregister(*this);
}

void Collider::SetTrigger(bool trigger) { isTrigger = trigger; }

Rigidbody* Collider::AttachedRigidbody() const {
    for (SceneObject* o = &Owner(); o; o = o->Parent())
        if (auto* rb = o->GetComponent<Rigidbody>()) return rb;
    return nullptr;
}

void Collider::OnActiveInHierarchyChanged(bool active) {
    PhysicsWorld& world = GetScene().Physics();
    if (active)
        world.Register(*this);
    else
        world.Withdraw(*this);
}

btCollisionShape* BoxCollider::MakeShape(Vec3 scale) const {
    const btVector3 half(Positive(size.x * scale.x * 0.5f), Positive(size.y * scale.y * 0.5f), Positive(size.z * scale.z * 0.5f));
    auto* box = new btBoxShape(half);
    // Bullet keeps the margin inside the box; a thin box needs a thinner one.
    box->setMargin(std::min(box->getMargin(), half[half.minAxis()] * 0.5f));
    return box;
}

btCollisionShape* SphereCollider::MakeShape(Vec3 scale) const {
    return new btSphereShape(Positive(radius * std::max({scale.x, scale.y, scale.z})));
}

btCollisionShape* CapsuleCollider::MakeShape(Vec3 scale) const {
    const int axis = std::clamp(direction, 0, 2);
    const float along = axis == 0 ? scale.x : axis == 1 ? scale.y : scale.z;
    const float across = axis == 0 ? std::max(scale.y, scale.z) : axis == 1 ? std::max(scale.x, scale.z) : std::max(scale.x, scale.y);
    const float r = Positive(radius * across);
    // Bullet's height is that of the cylinder between the two caps.
    const float cylinder = std::max(0.f, height * along - 2 * r);
    if (axis == 0) return new btCapsuleShapeX(r, cylinder);
    if (axis == 2) return new btCapsuleShapeZ(r, cylinder);
    return new btCapsuleShape(r, cylinder);
}

}  // namespace skylatch
