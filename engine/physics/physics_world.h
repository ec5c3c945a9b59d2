#pragma once
// The physics world of one scene, on Bullet. Each step: colliders entering or leaving the active
// scene are added or removed, transforms of non-dynamic colliders are pushed to Bullet, pending
// moves and forces applied, the world stepped, dynamic bodies pulled back into their objects, and
// the contacts that began in the step gathered. The contacts are then dispatched in a stable order
// (by collider serial) by DispatchContacts, outside any Bullet callback.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/math.h"

namespace skylatch {

class Scene;
class Collider;
class Rigidbody;
class SceneObject;

struct RaycastHit {
    Collider* collider = nullptr;
    SceneObject* object = nullptr;           ///< the collider's object
    SceneObject* rigidbodyObject = nullptr;  ///< the object of the collider's rigid body, else the collider's object
    Vec3 point, normal;
    float distance = 0;
};

/// Layers that default raycasts test: every layer but ignore-raycast.
inline constexpr uint32_t kDefaultRaycastLayers = ~(1u << 2);

class PhysicsWorld {
public:
    explicit PhysicsWorld(Scene& scene);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    void Register(Collider& c);
    void Unregister(Collider& c);
    void Register(Rigidbody& b);
    void Unregister(Rigidbody& b);

    /// One fixed step of `seconds`.
    void Step(float seconds);
    /// Calls the trigger and collision hooks of the contacts gathered by the last Step.
    void DispatchContacts();

    /// Nearest hit along the ray within `maxDistance` (unbounded by default) on `layerMask`.
    bool Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance = 1e30f,
                 uint32_t layerMask = kDefaultRaycastLayers) const;

    /// Whether colliders on layers a and b meet (both ways). Everything meets by default.
    void SetLayerCollision(int a, int b, bool collide);
    bool LayersCollide(int a, int b) const;
    /// Whether raycasts hit trigger colliders (default true).
    bool queriesHitTriggers = true;
    Vec3 gravity{0, -9.81f, 0};

    size_t ColliderCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Scene& scene_;
    uint32_t layerMatrix_[32];
};

}  // namespace skylatch
