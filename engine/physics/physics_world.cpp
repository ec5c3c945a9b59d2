// Placeholder until the Bullet world lands.
#include "engine/physics/physics_world.h"

#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/reflect/register.h"
#include "engine/scene/scene.h"

namespace skylatch {

struct PhysicsWorld::Impl {};

PhysicsWorld::PhysicsWorld(Scene& scene) : impl_(std::make_unique<Impl>()), scene_(scene) {
    for (auto& row : layerMatrix_) row = ~0u;
}
PhysicsWorld::~PhysicsWorld() = default;
void PhysicsWorld::Register(Collider&) {}
void PhysicsWorld::Unregister(Collider&) {}
void PhysicsWorld::Register(Rigidbody&) {}
void PhysicsWorld::Unregister(Rigidbody&) {}
void PhysicsWorld::Step(float) {}
void PhysicsWorld::DispatchContacts() {}
bool PhysicsWorld::Raycast(Vec3, Vec3, RaycastHit&, float, uint32_t) const { return false; }
void PhysicsWorld::SetLayerCollision(int a, int b, bool collide) {
    if (a < 0 || a > 31 || b < 0 || b > 31) return;
    if (collide) {
        layerMatrix_[a] |= 1u << b;
        layerMatrix_[b] |= 1u << a;
    } else {
        layerMatrix_[a] &= ~(1u << b);
        layerMatrix_[b] &= ~(1u << a);
    }
}
bool PhysicsWorld::LayersCollide(int a, int b) const { return (layerMatrix_[a & 31] >> (b & 31)) & 1u; }
size_t PhysicsWorld::ColliderCount() const { return 0; }

Collider::Collider() = default;
Collider::~Collider() = default;
void Collider::SetTrigger(bool trigger) { isTrigger = trigger; }
Rigidbody* Collider::AttachedRigidbody() const {
    for (SceneObject* o = &Owner(); o; o = o->Parent())
        if (auto* rb = o->GetComponent<Rigidbody>()) return rb;
    return nullptr;
}
void Collider::OnActiveInHierarchyChanged(bool) {}

void BoxCollider::Describe(TypeBuilder<BoxCollider>& t) {
    t.Field("isTrigger", &BoxCollider::isTrigger).Field("enabled", &BoxCollider::enabled).Field("center", &BoxCollider::center)
        .Field("size", &BoxCollider::size);
}
SKYLATCH_REGISTER(BoxCollider)
btCollisionShape* BoxCollider::MakeShape(Vec3) const { return nullptr; }

void SphereCollider::Describe(TypeBuilder<SphereCollider>& t) {
    t.Field("isTrigger", &SphereCollider::isTrigger).Field("enabled", &SphereCollider::enabled)
        .Field("center", &SphereCollider::center).Field("radius", &SphereCollider::radius);
}
SKYLATCH_REGISTER(SphereCollider)
btCollisionShape* SphereCollider::MakeShape(Vec3) const { return nullptr; }

void CapsuleCollider::Describe(TypeBuilder<CapsuleCollider>& t) {
    t.Field("isTrigger", &CapsuleCollider::isTrigger).Field("enabled", &CapsuleCollider::enabled)
        .Field("center", &CapsuleCollider::center).Field("radius", &CapsuleCollider::radius)
        .Field("height", &CapsuleCollider::height).Field("direction", &CapsuleCollider::direction);
}
SKYLATCH_REGISTER(CapsuleCollider)
btCollisionShape* CapsuleCollider::MakeShape(Vec3) const { return nullptr; }

void Rigidbody::Describe(TypeBuilder<Rigidbody>& t) {
    t.Field("mass", &Rigidbody::mass).Field("drag", &Rigidbody::drag).Field("angularDrag", &Rigidbody::angularDrag)
        .Field("useGravity", &Rigidbody::useGravity).Field("isKinematic", &Rigidbody::isKinematic)
        .Field("constraints", &Rigidbody::constraints).Field("collisionDetection", &Rigidbody::collisionDetection)
        .Field("maxDepenetrationVelocity", &Rigidbody::maxDepenetrationVelocity);
}
SKYLATCH_REGISTER(Rigidbody)
Rigidbody::~Rigidbody() = default;
void Rigidbody::MovePosition(Vec3 p) { move_ = p; hasMove_ = true; }
void Rigidbody::MoveRotation(Quat q) { moveRotation_ = q; hasRotation_ = true; }
Vec3 Rigidbody::Position() const { return Owner().Position(); }
void Rigidbody::AddExplosionForce(float, Vec3, float, float, ForceMode) {}
void Rigidbody::AddForce(Vec3 f, ForceMode mode) { (mode == ForceMode::Force ? force_ : impulse_) += f; }
Vec3 Rigidbody::Velocity() const { return velocity_; }
void Rigidbody::SetVelocity(Vec3 v) { velocity_ = v; }
Vec3 Rigidbody::AngularVelocity() const { return angularVelocity_; }

}  // namespace skylatch
