/*
 * Links colliders to the physics world and builds their Bullet shapes. An object becoming active
 * registers its collider with the world, becoming inactive withdraws it, and destruction
 * unregisters it. Field changes go through Touch, which only marks the collider; the next sync
 * compares its fields with those its shape was built for and calls MakeShape if they differ. A
 * size field that MakeShape reads must therefore also show in ShapeDimensions, or changing it
 * leaves the old shape in place.
 */
#include "engine/physics/collider.h"

#include <btBulletCollisionCommon.h>

#include <algorithm>

#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/world_impl.h"
#include "engine/scene/registration.h"
#include "engine/scene/scene.h"

namespace skylatch {

template <class C>
void Collider::DescribeCommon(TypeBuilder<C>& t) {
    t.Field("isTrigger", &C::isTrigger_).Field("enabled", &C::enabled_).Field("center", &C::center_);
}

void BoxCollider::Describe(TypeBuilder<BoxCollider>& t) {
    DescribeCommon(t);
    t.Field("size", &BoxCollider::size_);
}
SKYLATCH_REGISTER(BoxCollider)

void SphereCollider::Describe(TypeBuilder<SphereCollider>& t) {
    DescribeCommon(t);
    t.Field("radius", &SphereCollider::radius_);
}
SKYLATCH_REGISTER(SphereCollider)

void CapsuleCollider::Describe(TypeBuilder<CapsuleCollider>& t) {
    DescribeCommon(t);
    t.Field("radius", &CapsuleCollider::radius_).Field("height", &CapsuleCollider::height_).Field("direction", &CapsuleCollider::direction_);
}
SKYLATCH_REGISTER(CapsuleCollider)

namespace {
/// Degenerate sizes (a zero scale, a zero field) still make a valid, tiny shape.
constexpr float kSmallest = 1e-4f;
// Negative values end at kSmallest too.
float Positive(float v) { return std::max(kSmallest, v); }
}  // namespace

Collider::Collider(Kind kind) : kind_(kind) {}

// A world destroyed first has already set world_ to null, so a collider that outlives it skips the
// call.
Collider::~Collider() {
    if (world_) world_->Unregister(*this);
}

// Without a binding only the field changes, and registration reads it later.
void Collider::Touch() {
    if (binding_) binding_->Changed();
}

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
    // Bullet takes half extents: size 2 at scale 3 gives 3.
    const btVector3 half(Positive(size_.x * scale.x * 0.5f), Positive(size_.y * scale.y * 0.5f), Positive(size_.z * scale.z * 0.5f));
    auto* box = new btBoxShape(half);
    // Bullet keeps the margin inside the box; a thin box needs a thinner one.
    box->setMargin(std::min(box->getMargin(), half[half.minAxis()] * 0.5f));
    return box;
}

btCollisionShape* SphereCollider::MakeShape(Vec3 scale) const {
    return new btSphereShape(Positive(radius_ * std::max({scale.x, scale.y, scale.z})));
}

btCollisionShape* CapsuleCollider::MakeShape(Vec3 scale) const {
    // An out-of-range direction takes the nearest axis: 5 becomes z.
    const int axis = std::clamp(direction_, 0, 2);
    const float along = axis == 0 ? scale.x : axis == 1 ? scale.y : scale.z;
    const float across = axis == 0 ? std::max(scale.y, scale.z) : axis == 1 ? std::max(scale.x, scale.z) : std::max(scale.x, scale.y);
    const float r = Positive(radius_ * across);
    // Bullet's height is that of the cylinder between the two caps.
    const float cylinder = std::max(0.f, height_ * along - 2 * r);
    if (axis == 0) return new btCapsuleShapeX(r, cylinder);
    if (axis == 2) return new btCapsuleShapeZ(r, cylinder);
    return new btCapsuleShape(r, cylinder);
}

}  // namespace skylatch
