#pragma once
// The physics world of one scene, on Bullet. Order of one Step:
//   1. colliders and rigid bodies are matched to the scene: a collider takes part while it is
//      enabled and its object is active in the scene; its shape is rebuilt only when its size
//      fields or its object's world scale changed;
//   2. transforms are pushed to Bullet where the scene changed them (colliders without a dynamic
//      body, kinematic bodies), pending moves, forces and impulses are applied;
//   3. the Bullet world is stepped once by exactly the given time;
//   4. dynamic bodies are pulled back into their objects, kinematic bodies with a pending move are
//      put at their target;
//   5. the pairs of colliders touching after the step are gathered from the contact manifolds and
//      compared with the previous step's, which keeps the pairs that began.
// The scene then calls the hooks of the pairs that began (BegunContacts), in the order of their
// collider serials, outside any Bullet callback.
//
// Bullet objects: a collider on an object with a Rigidbody is a child of that body's compound
// shape (trigger colliders excepted, they stay separate); every other collider is a kinematic
// Bullet object of its own that follows its object's transform, also one on a child of a body's
// object (it belongs to that body for hit reports and is never paired with it, but it does not
// add to the body's mass or collisions). A kinematic body without solid colliders meets nothing and
// stays out of Bullet's world; only its motion is kept, for its velocities.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace skylatch {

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

/// Two colliders whose contact began in a step: their trigger hooks are due when one of them is a
/// trigger, else their collision hooks.
struct BegunContact {
    Ref<Collider> a, b;  ///< a has the lower serial
    bool trigger = false;
};

/// Layers that default raycasts test: every layer but ignore-raycast.
inline constexpr uint32_t kDefaultRaycastLayers = ~(1u << 2);

class PhysicsWorld {
public:
    PhysicsWorld();
    /// Detaches the colliders and bodies still registered, so that they may die after the world.
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    /// Makes the collider known to the world (again a no-op once known); it joins the simulation
    /// at the next Step or query. Colliders call this when their object becomes active.
    void Register(Collider& c);
    /// Forgets the collider; safe in any order with its rigid body and the other colliders.
    void Unregister(Collider& c);
    void Register(Rigidbody& b);
    void Unregister(Rigidbody& b);

    /// One fixed step of `seconds`.
    void Step(float seconds);
    /// The contacts that began in the last Step, in the order of their collider serials, for the
    /// scene to call their hooks (Scene::DispatchContacts).
    const std::vector<BegunContact>& BegunContacts() const;
    /// Past PairFilter's bound (thousands of bodies in one place) new pairs of overlapping
    /// colliders are refused; this names that once per world, the first time it is asked after a
    /// refusal, and is empty otherwise. The frames go on with the pairs the world has.
    std::string TakeRefusedPairsReport();

    /// Nearest hit along the ray within `maxDistance` (unbounded by default) on `layerMask`.
    /// Sees the colliders' current transforms, also between steps.
    bool Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance = 1e30f,
                 uint32_t layerMask = kDefaultRaycastLayers) const;

    /// Whether colliders on layers a and b meet (both ways). Everything meets by default.
    void SetLayerCollision(int a, int b, bool collide);
    bool LayersCollide(int a, int b) const;
    /// Whether raycasts hit trigger colliders (default true).
    bool queriesHitTriggers = true;
    /// Whether the trigger spheres and boxes of a layer that holds many of them, does not meet
    /// itself and meets few colliders are tested by the world itself instead of Bullet's
    /// broadphase (default true). The contacts and hits are the same either way; it decides only
    /// the cost.
    bool groupTriggers = true;
    /// Colliders tested by the world itself (see groupTriggers), as of the last Step or query.
    size_t GroupedColliderCount() const;
    /// World gravity in units per second squared; read at every step.
    Vec3 gravity{0, -9.81f, 0};

    /// Colliders taking part in the simulation now (enabled, on active objects), as of the last
    /// Step or query.
    size_t ColliderCount() const;

    struct Impl;

private:
    friend class Collider;
    friend class Rigidbody;
    /// The collider's object left the active scene: out of the simulation now, so that a later
    /// return gives fresh contacts.
    void Withdraw(Collider& c);
    void Withdraw(Rigidbody& b);
    /// The simulated velocities of a body taking part (linear, and angular about world axes).
    void VelocitiesOf(const Rigidbody& b, Vec3& linear, Vec3& angular) const;

    std::unique_ptr<Impl> impl_;
    bool pairsReported_ = false;
    uint32_t layerMatrix_[32];
};

}  // namespace skylatch
