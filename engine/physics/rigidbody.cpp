/*
 * Queues forces and stores velocities on the component, and leaves the simulation to the physics
 * world. Becoming active registers the body there and becoming inactive withdraws it. While it has
 * a Bullet body, velocities are read back through the world; otherwise the stored ones answer.
 */
#include "engine/physics/rigidbody.h"

#include <btBulletDynamicsCommon.h>

#include "engine/physics/physics_world.h"
#include "engine/scene/registration.h"
#include "engine/scene/scene.h"

namespace skylatch {

SKYLATCH_ENUM_RANGE(CollisionDetection, CollisionDetection::Discrete, CollisionDetection::ContinuousSpeculative)

void Rigidbody::Describe(TypeBuilder<Rigidbody>& t) {
    t.Field("mass", &Rigidbody::mass).Field("drag", &Rigidbody::drag).Field("angularDrag", &Rigidbody::angularDrag)
        .Field("useGravity", &Rigidbody::useGravity).Field("isKinematic", &Rigidbody::isKinematic)
        .Field("constraints", &Rigidbody::constraints).Field("collisionDetection", &Rigidbody::collisionDetection)
        .Field("maxDepenetrationVelocity", &Rigidbody::maxDepenetrationVelocity);
}
SKYLATCH_REGISTER(Rigidbody)

Rigidbody::~Rigidbody() {
    if (world_) world_->Unregister(*this);
}

void Rigidbody::OnActiveInHierarchyChanged(bool active) {
    PhysicsWorld& world = GetScene().Physics();
    if (active)
        world.Register(*this);
    else
        world.Withdraw(*this);
}

void Rigidbody::AddExplosionForce(float force, Vec3 center, float radius, float upwardsModifier, ForceMode mode) {
    const Vec3 position = Position();
    const float distance = Distance(position, center);
    // Written as a negated test so that a NaN distance also returns here.
    if (!(distance <= radius)) return;
    // At distance 4 of radius 10 the factor is 0.6. A zero radius gets here only at distance 0,
    // where dividing would give NaN.
    const float falloff = radius > 0 ? 1 - distance / radius : 1;
    Vec3 direction = (position - (center - Vec3::Up() * upwardsModifier)).Normalized();
    // A body exactly at the lowered centre has no direction to be pushed in, so it goes straight
    // up.
    if (direction == Vec3{}) direction = Vec3::Up();
    AddForce(direction * (force * falloff), mode);
}

void Rigidbody::AddForce(Vec3 f, ForceMode mode) { (mode == ForceMode::Force ? force_ : impulse_) += f; }

Vec3 Rigidbody::Velocity() const {
    if (!body_) return velocity_;
    Vec3 linear, angular;
    world_->VelocitiesOf(*this, linear, angular);
    return linear;
}

void Rigidbody::SetVelocity(Vec3 v) {
    velocity_ = v;
    if (body_ && !isKinematic) {
        body_->setLinearVelocity(btVector3(v.x, v.y, v.z));
        // Bullet does not wake a sleeping body when its velocity is set.
        body_->activate(true);
    }
}

Vec3 Rigidbody::AngularVelocity() const {
    if (!body_) return angularVelocity_;
    Vec3 linear, angular;
    world_->VelocitiesOf(*this, linear, angular);
    return angular;
}

}  // namespace skylatch
