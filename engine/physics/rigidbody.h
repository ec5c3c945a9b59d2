#pragma once
// Rigid bodies. A dynamic body (mass > 0, not kinematic) is simulated and moves its object; a
// kinematic one follows its object or the moves asked of it within the physics step. The body's
// shape is made of the solid colliders on its own object; its centre of mass is the object's
// origin. Its inertia is that of its one collider, or of the bounding box of several.

#include <cstdint>

#include "engine/core/math.h"
#include "engine/physics/physics_world.h"
#include "engine/scene/component.h"
#include "engine/scene/scene_object.h"

class btRigidBody;

namespace skylatch {

template <class T>
class TypeBuilder;
class PhysicsWorld;
struct RigidbodyBinding;

enum RigidbodyConstraints : uint32_t {
    kFreezeNone = 0,
    kFreezePositionX = 1u << 1,
    kFreezePositionY = 1u << 2,
    kFreezePositionZ = 1u << 3,
    kFreezeRotationX = 1u << 4,
    kFreezeRotationY = 1u << 5,
    kFreezeRotationZ = 1u << 6,
    kFreezePosition = kFreezePositionX | kFreezePositionY | kFreezePositionZ,
    kFreezeRotation = kFreezeRotationX | kFreezeRotationY | kFreezeRotationZ,
    kFreezeAll = kFreezePosition | kFreezeRotation,
};

enum class CollisionDetection { Discrete = 0, Continuous = 1, ContinuousDynamic = 2, ContinuousSpeculative = 3 };
enum class ForceMode { Force, Impulse };

class Rigidbody final : public Component {
public:
    static void Describe(TypeBuilder<Rigidbody>& t);
    ~Rigidbody() override;

    /// Moves the body to `position` during the next physics step: a kinematic body is there for
    /// that step's contacts (pushing what it sweeps) and its object after it; a dynamic one is
    /// placed there before the step, keeping its velocity.
    void MovePosition(Vec3 position) {
        move_ = position;
        hasMove_ = true;
    }
    void MoveRotation(Quat rotation) {
        moveRotation_ = rotation;
        hasRotation_ = true;
    }
    /// World position of the body's object.
    Vec3 Position() const { return Owner().Position(); }
    /// Force with linear falloff from `center` to `radius` (nothing beyond it), along the
    /// direction from the centre to the body, lifted by `upwardsModifier` as an offset of the centre
    /// below the body; a plain force acts for one physics step.
    void AddExplosionForce(float force, Vec3 center, float radius, float upwardsModifier = 0, ForceMode mode = ForceMode::Force);
    /// A force acts during the next physics step only; an impulse changes the velocity by
    /// impulse / mass as that step begins. Frozen axes and kinematic bodies ignore both.
    void AddForce(Vec3 force, ForceMode mode = ForceMode::Force);
    /// Units per second; the simulated velocity while the body takes part, else the one it will
    /// start with.
    Vec3 Velocity() const;
    void SetVelocity(Vec3 v);
    /// Radians per second, world axes.
    Vec3 AngularVelocity() const;

    float mass = 1;
    float drag = 0;             ///< linear damping per second: v shrinks by 1 / (1 + drag * dt) roughly
    float angularDrag = 0.05f;  ///< the same for the angular velocity
    bool useGravity = true;
    bool isKinematic = false;
    int constraints = kFreezeNone;  ///< RigidbodyConstraints bits, world axes
    /// Continuous modes sweep a sphere inside the body's shape when a step moves it further than
    /// half its smallest extent.
    CollisionDetection collisionDetection = CollisionDetection::Discrete;
    /// Kept for the scene; Bullet has no per-body limit. Its split-impulse solver (on) separates
    /// overlapping bodies without adding that push to their velocity.
    float maxDepenetrationVelocity = 1e32f;

    // Physics-world bookkeeping.
    bool HasPendingMove() const { return hasMove_; }
    Vec3 PendingMove() const { return move_; }
    void ClearPendingMove() { hasMove_ = false; hasRotation_ = false; }
    bool HasPendingRotation() const { return hasRotation_; }
    Quat PendingRotation() const { return moveRotation_; }
    Vec3 PendingForce() const { return force_; }
    Vec3 PendingImpulse() const { return impulse_; }
    void ClearForces() { force_ = {}; impulse_ = {}; }

protected:
    void OnActiveInHierarchyChanged(bool active) override;

private:
    friend class PhysicsWorld;
    friend struct PhysicsWorld::Impl;
    PhysicsWorld* world_ = nullptr;       // set while registered
    RigidbodyBinding* binding_ = nullptr;  // the world's record of this body
    btRigidBody* body_ = nullptr;          // while the body takes part in the simulation
    Vec3 move_;
    Quat moveRotation_;
    bool hasMove_ = false, hasRotation_ = false;
    Vec3 force_, impulse_;
    Vec3 velocity_, angularVelocity_;
};

}  // namespace skylatch
