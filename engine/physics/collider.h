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

    // Every field takes effect at the next physics step or query: a setter tells the world.
    bool IsTrigger() const { return isTrigger_; }
    void SetTrigger(bool trigger) { Change(isTrigger_, trigger); }
    bool Enabled() const { return enabled_; }
    /// A collider that comes back meets its neighbours afresh.
    void SetEnabled(bool on) { Change(enabled_, on); }
    /// Local offset of the volume from the object.
    Vec3 Center() const { return center_; }
    void SetCenter(Vec3 center) { Change(center_, center); }
    /// The rigid body this collider belongs to: on its object or the nearest ancestor; or nullptr.
    Rigidbody* AttachedRigidbody() const;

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
    /// The world matches the collider again at its next step or query.
    void Touch();
    /// Sets one of the fields and tells the world.
    template <class T>
    void Change(T& field, T value) {
        field = value;
        Touch();
    }
    /// Registers the fields every collider has, first, in the order scene files list them.
    template <class C>
    static void DescribeCommon(TypeBuilder<C>& t);

    bool isTrigger_ = false;
    bool enabled_ = true;
    Vec3 center_;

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
    /// Edge lengths in local units.
    Vec3 Size() const { return size_; }
    void SetSize(Vec3 size) { Change(size_, size); }

protected:
    btCollisionShape* MakeShape(Vec3 scale) const override;

private:
    friend class Collider;
    Vec3 size_{1, 1, 1};
};

class SphereCollider final : public Collider {
public:
    SphereCollider() : Collider(Kind::Sphere) {}
    static void Describe(TypeBuilder<SphereCollider>& t);
    float Radius() const { return radius_; }
    void SetRadius(float radius) { Change(radius_, radius); }

protected:
    btCollisionShape* MakeShape(Vec3 scale) const override;

private:
    friend class Collider;
    float radius_ = 0.5f;
};

class CapsuleCollider final : public Collider {
public:
    CapsuleCollider() : Collider(Kind::Capsule) {}
    static void Describe(TypeBuilder<CapsuleCollider>& t);
    float Radius() const { return radius_; }
    void SetRadius(float radius) { Change(radius_, radius); }
    /// End to end, caps included; below 2 * radius the capsule is a sphere.
    float Height() const { return height_; }
    void SetHeight(float height) { Change(height_, height); }
    /// Axis of the capsule: 0 x, 1 y, 2 z.
    int Direction() const { return direction_; }
    void SetDirection(int direction) { Change(direction_, direction); }

protected:
    btCollisionShape* MakeShape(Vec3 scale) const override;

private:
    friend class Collider;
    float radius_ = 0.5f;
    float height_ = 2;
    int direction_ = 1;
};

inline Vec3 Collider::ShapeDimensions() const {
    switch (kind_) {
        case Kind::Box:
            return static_cast<const BoxCollider*>(this)->size_;
        case Kind::Sphere:
            return {static_cast<const SphereCollider*>(this)->radius_, 0, 0};
        case Kind::Capsule:
            break;
    }
    const auto& capsule = *static_cast<const CapsuleCollider*>(this);
    return {capsule.radius_, capsule.height_, static_cast<float>(capsule.direction_)};
}

}  // namespace skylatch
