#include "engine/physics/physics_world.h"

#include <algorithm>

#include "engine/physics/sphere_tests.h"
#include "engine/physics/world_impl.h"

namespace skylatch {

PhysicsWorld::PhysicsWorld() {
    for (auto& row : layerMatrix_) row = ~0u;
    impl_ = std::make_unique<Impl>(*this);
}

PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::Register(Collider& c) {
    if (c.binding_) {
        impl_->SetAwake(*c.binding_, true);
        impl_->Mark(*c.binding_);
        return;
    }
    auto binding = std::make_unique<ColliderBinding>();
    binding->collider = &c;
    binding->serial = impl_->nextSerial++;
    binding->kind = c.kind_ == Collider::Kind::Sphere    ? ShapeKind::Sphere
                    : c.kind_ == Collider::Kind::Capsule ? ShapeKind::Capsule
                                                         : ShapeKind::Box;
    binding->index = impl_->colliders.size();
    // Room for every registered collider among the grouped ones, grown while registering (when
    // clones are made), so that activating pooled objects later allocates nothing.
    if (impl_->grouped.capacity() < impl_->colliders.size() + 1) {
        impl_->grouped.reserve(2 * impl_->colliders.size() + 64);
        impl_->groupedNear.reserve(impl_->grouped.capacity());
    }
    c.world_ = this;
    c.binding_ = binding.get();
    c.serial_ = binding->serial;
    ColliderBinding& b = *binding;
    impl_->colliders.push_back(std::move(binding));
    impl_->SetAwake(b, true);
    impl_->Watch(b);
}

void PhysicsWorld::Unregister(Collider& c) {
    ColliderBinding* binding = c.binding_;
    if (!binding) return;
    impl_->Leave(*binding, true);
    impl_->Unwatch(*binding);
    c.world_ = nullptr;
    c.binding_ = nullptr;
    impl_->SetAwake(*binding, false);
    impl_->colliders[binding->index].reset();
    impl_->colliderHoles = true;
}

void PhysicsWorld::Withdraw(Collider& c) {
    if (!c.binding_) return;
    if (c.binding_->role != Role::Out) impl_->Leave(*c.binding_, true);
    impl_->SetAwake(*c.binding_, false);
}

void PhysicsWorld::Register(Rigidbody& b) {
    if (b.binding_) return impl_->SetAwake(*b.binding_, true);
    auto binding = std::make_unique<RigidbodyBinding>(b);
    binding->order = impl_->nextBodyOrder++;
    b.world_ = this;
    b.binding_ = binding.get();
    RigidbodyBinding& added = *binding;
    impl_->bodies.push_back(std::move(binding));
    // Room for every registered body among the awake ones, so that activations allocate nothing.
    if (impl_->awakeBodies.capacity() < impl_->bodies.size()) impl_->awakeBodies.reserve(2 * impl_->bodies.size());
    impl_->SetAwake(added, true);
    impl_->resolveAll = true;
}

void PhysicsWorld::Unregister(Rigidbody& b) {
    RigidbodyBinding* binding = b.binding_;
    if (!binding) return;
    impl_->RemoveBody(*binding);
    impl_->SetAwake(*binding, false);
    // Its colliders leave the compound; those that live on become colliders of their own at the
    // next step, still touching what they touched.
    for (ColliderBinding* m : binding->members) {
        m->role = Role::Out;
        m->collider->body_ = nullptr;
        --impl_->taking;
    }
    for (auto& c : impl_->colliders) {
        if (!c) continue;
        if (c->ownBody == binding) c->ownBody = nullptr;
        if (c->attached == binding) {
            c->attached = nullptr;
            c->tag.owner = nullptr;
        }
    }
    impl_->resolveAll = true;
    b.world_ = nullptr;
    b.binding_ = nullptr;
    auto& list = impl_->bodies;
    list.erase(std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == binding; }));
}

void PhysicsWorld::Withdraw(Rigidbody& b) {
    if (!b.binding_) return;
    // Moves and forces asked for before the object left do not follow it back.
    b.ClearPendingMove();
    b.ClearForces();
    impl_->RemoveBody(*b.binding_);
    b.binding_->mode = BodyMode::Out;
    b.binding_->rebuild = true;
    impl_->SetAwake(*b.binding_, false);
}

void PhysicsWorld::Step(float seconds) {
    impl_->Sync(true);
    impl_->PosePartners();
    if (seconds > 0) {
        // The broadphase's tree of resting objects takes a rebalancing pass in every step for a
        // while after an object comes to rest (with each turret's aim and each target's sway, so
        // in most steps of a level); its few dozen leaves are found as fast without.
        impl_->broadphase.m_fixedleft = 0;
        impl_->world.stepSimulation(seconds, 0);
    }
    impl_->PullBodies(seconds > 0 && !btFuzzyZero(seconds) ? seconds : 0);
    impl_->GatherContacts();
}
namespace {

/// The nearest hit on the allowed layers, with the compound child that was hit.
struct NearestHit final : btCollisionWorld::RayResultCallback {
    NearestHit(uint32_t mask, bool triggers) : mask_(mask), triggers_(triggers) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const BulletTag& t = TagOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (t.trigger && !triggers_) return false;
        if (t.hollow) return false;
        return (mask_ >> (t.layer & 31)) & 1u;
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        normal = normalInWorldSpace ? r.m_hitNormalLocal : m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        return r.m_hitFraction;
    }

    int child = -1;
    btVector3 normal{0, 0, 0};

private:
    uint32_t mask_;
    bool triggers_;
};

}  // namespace

bool PhysicsWorld::Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, uint32_t layerMask) const {
    impl_->Sync(false);
    const Vec3 dir = direction.Normalized();
    if (dir == Vec3{} || !(maxDistance > 0) || impl_->taking == 0) return false;
    // An unbounded ray ends just past the far side of everything in the world it can hit (the
    // grouped triggers too, when rays hit triggers), which keeps the hit fraction precise.
    const bool hitsGrouped = queriesHitTriggers && !impl_->grouped.empty();
    btVector3 lo, hi;
    impl_->broadphase.getBroadphaseAabb(lo, hi);
    if (hitsGrouped)
        for (const Impl::GroupedSphere& g : impl_->grouped) {
            const btVector3 r(g.radius, g.radius, g.radius);
            lo.setMin(g.center - r);
            hi.setMax(g.center + r);
        }
    const float reach = (ToBt(origin) - (lo + hi) * 0.5f).length() + (hi - lo).length() * 0.5f + 1;
    const float length = std::min(maxDistance, reach);
    const btVector3 from = ToBt(origin), to = ToBt(origin + dir * length);
    NearestHit result(layerMask, queriesHitTriggers);
    impl_->world.rayTest(from, to, result);
    // Grouped triggers are not in Bullet's world: those near the ray get Bullet's own ray test,
    // which keeps the nearest hit in the same result.
    if (hitsGrouped) {
        const btTransform fromPose(btQuaternion::getIdentity(), from), toPose(btQuaternion::getIdentity(), to);
        for (size_t i = 0; i < impl_->grouped.size(); ++i) {
            const Impl::GroupedSphere& g = impl_->grouped[i];
            if (SegmentDistance(g.center, from, to) > g.radius * 1.01f + kTouchSlop) continue;
            const ColliderBinding& c = *g.binding;
            if (!((layerMask >> (c.tag.layer & 31)) & 1u)) continue;
            const btTransform pose = c.kind == ShapeKind::Box ? btTransform(impl_->groupedNear[i].basis, g.center)
                                                              : btTransform(btQuaternion::getIdentity(), g.center);
            btCollisionWorld::rayTestSingle(fromPose, toPose, c.object, c.shape, pose, result);
        }
    }
    if (!result.hasHit()) return false;
    const BulletTag& t = TagOf(result.m_collisionObject);
    ColliderBinding* c = t.collider ? t.collider : impl_->MemberAt(*t.body, result.child);
    if (!c) return false;
    hit.collider = c->collider;
    hit.object = &c->collider->Owner();
    Rigidbody* rb = c->collider->AttachedRigidbody();
    hit.rigidbodyObject = rb ? &rb->Owner() : hit.object;
    hit.distance = result.m_closestHitFraction * length;
    hit.point = origin + dir * hit.distance;
    hit.normal = FromBt(result.normal.normalized());
    return true;
}

void PhysicsWorld::SetLayerCollision(int a, int b, bool collide) {
    if (a < 0 || a > 31 || b < 0 || b > 31) return;
    if (collide) {
        layerMatrix_[a] |= 1u << b;
        layerMatrix_[b] |= 1u << a;
    } else {
        layerMatrix_[a] &= ~(1u << b);
        layerMatrix_[b] &= ~(1u << a);
    }
    impl_->refilter = true;
}

bool PhysicsWorld::LayersCollide(int a, int b) const { return (layerMatrix_[a & 31] >> (b & 31)) & 1u; }

size_t PhysicsWorld::ColliderCount() const { return impl_->taking; }

size_t PhysicsWorld::GroupedColliderCount() const { return impl_->grouped.size(); }

void PhysicsWorld::VelocitiesOf(const Rigidbody& b, Vec3& linear, Vec3& angular) const {
    btVector3 l, a;
    BodyVelocities(*b.binding_, impl_->scratch, l, a);
    linear = FromBt(l);
    angular = FromBt(a);
}

}  // namespace skylatch
