#pragma once
// Colliders: box, sphere and capsule volumes on scene objects. A trigger collider reports
// overlaps and pushes nothing. A collider without a Rigidbody on its object (or an ancestor) is
// moved with its object's transform; one with a dynamic Rigidbody moves the object.

#include <cstdint>

#include "engine/core/math.h"
#include "engine/scene/component.h"

class btCollisionObject;
class btCollisionShape;

namespace skylatch {

template <class T>
class TypeBuilder;
class Rigidbody;
class PhysicsWorld;

class Collider : public Component {
public:
    ~Collider() override;

    bool IsTrigger() const { return isTrigger; }
    void SetTrigger(bool trigger);
    bool Enabled() const { return enabled; }
    void SetEnabled(bool on) { enabled = on; }
    /// The rigid body this collider belongs to: on its object or the nearest ancestor; or nullptr.
    Rigidbody* AttachedRigidbody() const;

    bool isTrigger = false;
    bool enabled = true;
    Vec3 center;  ///< local offset of the volume from the object

    // Physics-world bookkeeping.
    btCollisionObject* BulletObject() const { return body_; }
    uint32_t Serial() const { return serial_; }

protected:
    Collider();
    void OnActiveInHierarchyChanged(bool active) override;
    /// Builds the Bullet shape for the object's current world scale.
    virtual btCollisionShape* MakeShape(Vec3 scale) const = 0;

private:
    friend class PhysicsWorld;
    btCollisionObject* body_ = nullptr;
    btCollisionShape* shape_ = nullptr;
    Vec3 shapeScale_;
    bool inWorld_ = false;
    bool wasTrigger_ = false;
    uint32_t serial_ = 0;
    uint32_t syncedVersion_ = 0;
};

class BoxCollider final : public Collider {
public:
    static void Describe(TypeBuilder<BoxCollider>& t);
    Vec3 size{1, 1, 1};

protected:
    btCollisionShape* MakeShape(Vec3 scale) const override;
};

class SphereCollider final : public Collider {
public:
    static void Describe(TypeBuilder<SphereCollider>& t);
    float radius = 0.5f;

protected:
    btCollisionShape* MakeShape(Vec3 scale) const override;
};

class CapsuleCollider final : public Collider {
public:
    static void Describe(TypeBuilder<CapsuleCollider>& t);
    float radius = 0.5f;
    float height = 2;
    int direction = 1;  ///< 0 x, 1 y, 2 z

protected:
    btCollisionShape* MakeShape(Vec3 scale) const override;
};

}  // namespace skylatch
