#pragma once
// Rigid bodies. A dynamic body is simulated and moves its object; a kinematic one follows its
// object or the moves asked of it within the physics step.

#include <cstdint>

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace skylatch {

template <class T>
class TypeBuilder;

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

    /// Moves the body to `position` during the next physics step (kinematic bodies sweep there).
    void MovePosition(Vec3 position);
    void MoveRotation(Quat rotation);
    Vec3 Position() const;
    /// Force with linear falloff from `center` to `radius` (nothing beyond it), along the
    /// direction from the centre to the body, lifted by `upwardsModifier` as an offset of the centre
    /// below the body; a plain force acts for one physics step.
    void AddExplosionForce(float force, Vec3 center, float radius, float upwardsModifier = 0, ForceMode mode = ForceMode::Force);
    void AddForce(Vec3 force, ForceMode mode = ForceMode::Force);
    Vec3 Velocity() const;
    void SetVelocity(Vec3 v);
    Vec3 AngularVelocity() const;

    float mass = 1;
    float drag = 0;
    float angularDrag = 0.05f;
    bool useGravity = true;
    bool isKinematic = false;
    int constraints = kFreezeNone;  ///< RigidbodyConstraints bits
    CollisionDetection collisionDetection = CollisionDetection::Discrete;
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

private:
    friend class PhysicsWorld;
    Vec3 move_;
    Quat moveRotation_;
    bool hasMove_ = false, hasRotation_ = false;
    Vec3 force_, impulse_;
    Vec3 velocity_, angularVelocity_;
};

}  // namespace skylatch
