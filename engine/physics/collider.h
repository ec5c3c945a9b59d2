#pragma once
// Colliders: box, sphere and capsule volumes on scene objects. A trigger collider reports
// overlaps and pushes nothing. A collider without a Rigidbody on its object (or an ancestor) is
// moved with its object's transform; one with a dynamic Rigidbody moves the object.
// Sizes are in the object's local units: the object's world scale applies to the volume (a
// sphere takes the largest axis, a capsule's radius the larger of its two cross axes).

#include <cstdint>

#include "engine/core/math.h"
#include "engine/physics/physics_world.h"
#include "engine/scene/component.h"

class btCollisionObject;
class btCollisionShape;

namespace skylatch {

template <class T>
class TypeBuilder;
class Rigidbody;
class PhysicsWorld;
struct ColliderBinding;

class Collider : public Component {
public:
    ~Collider() override;

    bool IsTrigger() const { return isTrigger; }
    /// Takes effect at the next physics step or query, like every field of a collider.
    void SetTrigger(bool trigger);
    bool Enabled() const { return enabled; }
    /// Takes effect at the next physics step or query; a collider that comes back meets its
    /// neighbours afresh.
    void SetEnabled(bool on) { enabled = on; }
    /// The rigid body this collider belongs to: on its object or the nearest ancestor; or nullptr.
    Rigidbody* AttachedRigidbody() const;

    bool isTrigger = false;
    bool enabled = true;
    Vec3 center;  ///< local offset of the volume from the object

    // Physics-world bookkeeping.
    /// The Bullet object the collider is part of (its own, or its rigid body's), or nullptr while
    /// it takes no part.
    btCollisionObject* BulletObject() const { return body_; }
    /// Order of registration with the world (from 1); contact hooks run in the order of these.
    uint32_t Serial() const { return serial_; }

protected:
    enum class Kind : uint8_t { Box, Sphere, Capsule };
    explicit Collider(Kind kind);
    void OnActiveInHierarchyChanged(bool active) override;
    /// Builds the Bullet shape for the given absolute world scale; the caller owns it.
    virtual btCollisionShape* MakeShape(Vec3 scale) const = 0;
    /// The size fields (box size; sphere radius; capsule radius, height, direction) as one value,
    /// so that the world sees when they change; without a virtual call, as it is asked for every
    /// collider in every step.
    inline Vec3 ShapeDimensions() const;

private:
    friend class PhysicsWorld;
    friend struct PhysicsWorld::Impl;
    PhysicsWorld* world_ = nullptr;      // set while registered
    ColliderBinding* binding_ = nullptr;  // the world's record of this collider
    btCollisionObject* body_ = nullptr;
    uint32_t serial_ = 0;
    Kind kind_;
};

class BoxCollider final : public Collider {
public:
    BoxCollider() : Collider(Kind::Box) {}
    static void Describe(TypeBuilder<BoxCollider>& t);
    Vec3 size{1, 1, 1};  ///< edge lengths in local units

protected:
    btCollisionShape* MakeShape(Vec3 scale) const override;
};

class SphereCollider final : public Collider {
public:
    SphereCollider() : Collider(Kind::Sphere) {}
    static void Describe(TypeBuilder<SphereCollider>& t);
    float radius = 0.5f;

protected:
    btCollisionShape* MakeShape(Vec3 scale) const override;
};

class CapsuleCollider final : public Collider {
public:
    CapsuleCollider() : Collider(Kind::Capsule) {}
    static void Describe(TypeBuilder<CapsuleCollider>& t);
    float radius = 0.5f;
    float height = 2;   ///< end to end, caps included; below 2 * radius the capsule is a sphere
    int direction = 1;  ///< axis of the capsule: 0 x, 1 y, 2 z

protected:
    btCollisionShape* MakeShape(Vec3 scale) const override;
};

inline Vec3 Collider::ShapeDimensions() const {
    switch (kind_) {
        case Kind::Box:
            return static_cast<const BoxCollider*>(this)->size;
        case Kind::Sphere:
            return {static_cast<const SphereCollider*>(this)->radius, 0, 0};
        case Kind::Capsule:
            break;
    }
    const auto& capsule = *static_cast<const CapsuleCollider*>(this);
    return {capsule.radius, capsule.height, static_cast<float>(capsule.direction)};
}

}  // namespace skylatch
