#pragma once
// Between the physics world and Bullet: value conversions, the tag every Bullet object carries
// (all that pair filtering needs, so that no Bullet callback reads the scene), and the filters
// that decide which pairs Bullet finds and tests. Private to engine/physics.

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdint>

#include "engine/core/math.h"
#include "engine/physics/physics_world.h"

namespace skylatch {

struct ColliderBinding;
struct RigidbodyBinding;

/// Contact distance (units) still counted as touching: manifolds keep points a little apart.
constexpr float kTouchSlop = 1e-3f;

inline btVector3 ToBt(Vec3 v) { return {v.x, v.y, v.z}; }
inline btQuaternion ToBt(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline Vec3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline Quat FromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
inline Vec3 Scaled(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline Vec3 Abs(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

/// What a Bullet object's user pointer refers to: all that pair filtering needs, so that no Bullet
/// callback reads the scene.
struct BulletTag {
    ColliderBinding* collider = nullptr;  ///< set on a collider's own Bullet object
    RigidbodyBinding* body = nullptr;     ///< set on a rigid body's Bullet object
    const RigidbodyBinding* owner = nullptr;  ///< the body the object's colliders belong to
    int layer = 0;
    bool trigger = false;
    bool dynamic = false;
    bool hollow = false;  ///< a rigid body without solid colliders: simulated, never paired
};

inline const BulletTag& TagOf(const btCollisionObject* o) { return *static_cast<const BulletTag*>(o->getUserPointer()); }

/// Lets a pair through only when its contacts can matter: trigger pairs of any kind (also two
/// kinematic objects, which Bullet skips by default), solid pairs with a dynamic body, on layers
/// that meet, not two parts of one rigid body.
inline bool Interacts(const BulletTag& a, const BulletTag& b, const PhysicsWorld& world) {
    if (a.hollow || b.hollow || (a.owner && a.owner == b.owner)) return false;
    if (!world.LayersCollide(a.layer, b.layer)) return false;
    return a.trigger || b.trigger || a.dynamic || b.dynamic;
}

class PairDispatcher final : public btCollisionDispatcher {
public:
    PairDispatcher(btCollisionConfiguration* config, const PhysicsWorld& world) : btCollisionDispatcher(config), world_(world) {}
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
        const BulletTag& ta = TagOf(a);
        const BulletTag& tb = TagOf(b);
        // Two objects without dynamics that were not moved into this step (asleep, see SyncCollider)
        // would find the contact points their manifold already holds: the narrow phase is skipped.
        if (!a->isActive() && !b->isActive() && !ta.dynamic && !tb.dynamic) return false;
        return Interacts(ta, tb, world_);
    }

private:
    const PhysicsWorld& world_;
};

class PairFilter final : public btOverlapFilterCallback {
public:
    /// Bullet keeps a pair for each overlap of two bounds, and contact memory for each that
    /// touches: past this many pairs new ones are refused, so a heap of overlapping bodies costs
    /// bounded memory and time per step (the game's scene has a few hundred).
    static constexpr int kMaxPairs = 65536;

    explicit PairFilter(const PhysicsWorld& world) : world_(world) {}
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
        if (!Interacts(TagOf(static_cast<const btCollisionObject*>(a->m_clientObject)),
                       TagOf(static_cast<const btCollisionObject*>(b->m_clientObject)), world_))
            return false;
        if (pairs && pairs->getNumOverlappingPairs() >= kMaxPairs) return refused = true, false;
        return true;
    }

    const btOverlappingPairCache* pairs = nullptr;
    mutable bool refused = false;  ///< a pair was refused since the world was made

private:
    const PhysicsWorld& world_;
};

}  // namespace skylatch
