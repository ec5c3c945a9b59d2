#include "engine/physics/physics_world.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/core/object.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/sphere_tests.h"
#include "engine/scene/scene.h"

namespace skylatch {

namespace {

/// Contact distance (units) still counted as touching: manifolds keep points a little apart.
constexpr float kTouchSlop = 1e-3f;

btVector3 ToBt(Vec3 v) { return {v.x, v.y, v.z}; }
btQuaternion ToBt(Quat q) { return {q.x, q.y, q.z, q.w}; }
Vec3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
Quat FromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
Vec3 Scaled(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
Vec3 Abs(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

/// Identity and transform versions of an object and its ancestors, hashed, to see cheaply when a
/// world transform may have changed (`version`) or the chain itself did (`structure`).
struct ChainKey {
    uint64_t structure = 0;
    uint64_t version = 0;
    bool operator==(const ChainKey&) const = default;
};

ChainKey KeyOf(const SceneObject& object) {
    constexpr uint64_t kPrime = 1099511628211ull;
    ChainKey k;
    for (const SceneObject* o = &object; o; o = o->Parent()) {
        k.structure = (k.structure ^ reinterpret_cast<uintptr_t>(o)) * kPrime;
        k.version = (k.version ^ (o->TransformVersion() + 1)) * kPrime;
    }
    k.version ^= k.structure;
    return k;
}

uint64_t PairKey(uint32_t a, uint32_t b) {
    return a < b ? (uint64_t{a} << 32) | b : (uint64_t{b} << 32) | a;
}
bool PairHas(uint64_t key, uint32_t serial) {
    return static_cast<uint32_t>(key >> 32) == serial || static_cast<uint32_t>(key) == serial;
}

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

const BulletTag& TagOf(const btCollisionObject* o) { return *static_cast<const BulletTag*>(o->getUserPointer()); }

/// How a collider takes part: not at all, as its own kinematic Bullet object that follows its
/// object, as a child of the compound shape of the rigid body on its object, or as a trigger
/// sphere of a grouped layer, tested by the world itself against the few colliders its layer meets.
enum class Role : uint8_t { Out, Own, Member, Grouped };

/// A layer's trigger spheres are grouped (kept out of Bullet's broadphase) from this many on, and
/// back in Bullet below the lower count: a few spheres gain nothing, and the gap stops flapping.
constexpr int kGroupJoin = 64, kGroupLeave = 32;
/// ... and while the layers it meets hold at most this many colliders (more: back in Bullet).
constexpr int kGroupPartnersJoin = 8, kGroupPartnersLeave = 16;

enum class BodyMode : uint8_t { Out, Kinematic, Dynamic };

/// The settings last given to Bullet, to apply only what changed.
struct BodySettings {
    float mass = -1, drag = -1, angularDrag = -1;
    bool useGravity = false;
    int constraints = -1;
    CollisionDetection detection = CollisionDetection::Discrete;
    Vec3 gravity;
    bool operator==(const BodySettings&) const = default;
};

/// Lets a pair through only when its contacts can matter: trigger pairs of any kind (also two
/// kinematic objects, which Bullet skips by default), solid pairs with a dynamic body, on layers
/// that meet, not two parts of one rigid body.
bool Interacts(const BulletTag& a, const BulletTag& b, const PhysicsWorld& world) {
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
    explicit PairFilter(const PhysicsWorld& world) : world_(world) {}
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
        return Interacts(TagOf(static_cast<const btCollisionObject*>(a->m_clientObject)),
                         TagOf(static_cast<const btCollisionObject*>(b->m_clientObject)), world_);
    }

private:
    const PhysicsWorld& world_;
};

}  // namespace

struct ColliderBinding {
    Collider* collider = nullptr;
    uint32_t serial = 0;
    Role role = Role::Out;
    bool resolve = true;  // ownBody and attached need looking up
    bool moved = false;   // a new transform was pushed since the last step
    bool sphere = false;  // a SphereCollider: may be grouped when it is a trigger
    uint32_t groupIndex = 0;  // in Impl::grouped, in Role::Grouped
    size_t index = 0;         // in Impl::colliders
    bool awake = false;       // its object is in the active scene: synced at every step
    RigidbodyBinding* ownBody = nullptr;   // the rigid body on the collider's own object
    RigidbodyBinding* attached = nullptr;  // the rigid body on its object or nearest ancestor
    ChainKey key;                          // of the collider's object when last matched
    // What the shape was built for.
    Vec3 dims, center, scale{1, 1, 1};
    bool trigger = false;
    int layer = 0;
    btCollisionShape* shape = nullptr;    // owned
    btCollisionObject* object = nullptr;  // owned; in the Bullet world in Role::Own, else only the pose
    BulletTag tag;

    ~ColliderBinding() {
        delete object;
        delete shape;
    }
};

struct RigidbodyBinding {
    explicit RigidbodyBinding(Rigidbody& rb)
        : rigidbody(&rb), compound(std::make_unique<btCompoundShape>(true, 1)),
          body(std::make_unique<btRigidBody>(btScalar(0), nullptr, compound.get(), btVector3(0, 0, 0))) {
        body->setUserPointer(&tag);
        body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        tag.body = this;
        tag.owner = this;
    }

    Rigidbody* rigidbody;
    uint64_t order = 0;  // of registration: awake bodies are stepped in this order
    bool awake = false;  // its object is in the active scene: in Impl::awakeBodies
    BodyMode mode = BodyMode::Out;
    bool inWorld = false;
    bool rebuild = true;  // shape or mass properties are stale
    ChainKey key;
    // The solid colliders on the body's object, in compound child order. A single one without
    // offset is the body's shape itself, since compound pairs cost Bullet heap allocations.
    std::vector<ColliderBinding*> members;
    BodySettings applied;
    bool hasTarget = false;  // a move asked for this step
    btTransform target;
    // A kinematic body without solid colliders (hollow) meets nothing: it is kept out of Bullet's
    // world, which would only refresh its bounds and work out its velocity (a rotation
    // difference) in every step. Its motion in the last step is kept instead, and Bullet's own
    // saveKinematicState derives the velocity from it when the game asks (BodyVelocities).
    bool keptOut = false;
    bool motionKept = false;
    btScalar motionStep = 0;
    btTransform motionFrom, motionTo;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btRigidBody> body;
    BulletTag tag;
};

namespace {

/// The body's velocities as Bullet has them, or, for a hollow kinematic body, as Bullet would have
/// saved them: its kept motion is saved on `scratch` by Bullet's own saveKinematicState.
void BodyVelocities(const RigidbodyBinding& b, btRigidBody& scratch, btVector3& linear, btVector3& angular) {
    if (b.motionKept) {
        scratch.setInterpolationWorldTransform(b.motionFrom);
        scratch.setWorldTransform(b.motionTo);
        scratch.saveKinematicState(b.motionStep);
        linear = scratch.getLinearVelocity();
        angular = scratch.getAngularVelocity();
    } else {
        linear = b.body->getLinearVelocity();
        angular = b.body->getAngularVelocity();
    }
}

}  // namespace

struct PhysicsWorld::Impl {
    explicit Impl(PhysicsWorld& w)
        : owner(w), dispatcher(&config, w), world(&dispatcher, &broadphase, &solver, &config), filter(w) {
        world.getPairCache()->setOverlapFilterCallback(&filter);
        // Bullet refreshes the bounds of active objects only; colliders that follow transforms are
        // put to sleep while they stay put (see SyncCollider).
        world.setForceUpdateAllAabbs(false);
        // A moving object's bounds in the broadphase tree reach half its size ahead of it (besides
        // the usual margin), so that the lasers and falling pieces, which move a little in each
        // small step, outgrow them and need a new place in the tree less often.
        broadphase.m_prediction = 1;
        world.getSolverInfo().m_splitImpulse = 1;
        SetGravity(w.gravity);
        // Room for a busy scene's contacts up front, so the first crowded steps of a level do
        // not grow these lists mid-play.
        touching.reserve(kContactReserve);
        previous.reserve(kContactReserve);
        began.reserve(kContactReserve);
        partners.reserve(kGroupPartnersLeave + 1);
        partnerPoses.reserve(kGroupPartnersLeave + 1);
    }
    static constexpr size_t kContactReserve = 512;
    ~Impl();

    struct Contact {
        uint64_t key;
        ColliderBinding* a;  // lower serial
        ColliderBinding* b;
        bool trigger;
    };
    struct Began {
        Ref<Collider> a, b;
        bool trigger;
    };

    void Sync(bool forStep);
    /// Drops the holes unregistering left in `colliders`, keeping the order.
    void CloseHoles();
    void SyncBodyMode(RigidbodyBinding& b, bool forStep);
    void SyncCollider(ColliderBinding& c, bool forStep);
    void SyncBody(RigidbodyBinding& b, bool forStep);
    void Resolve(ColliderBinding& c);
    void Enter(ColliderBinding& c, Role role);
    void Leave(ColliderBinding& c, bool purge);
    void Push(ColliderBinding& c, bool updateBounds);
    btTransform PoseOf(const ColliderBinding& c) const;
    void RebuildBody(RigidbodyBinding& b);
    void RemoveBody(RigidbodyBinding& b);
    void ApplySettings(RigidbodyBinding& b, bool force);
    void ApplyMass(RigidbodyBinding& b);
    void ApplyPending(RigidbodyBinding& b);
    /// What Bullet's saveKinematicState does in a step, for the bodies kept out of its world.
    void KeepMotions(btScalar step);
    void PullBodies();
    void GatherContacts();
    void PurgePairs(uint32_t serial);
    void Refilter();
    // Grouped trigger spheres.
    bool Candidate(const ColliderBinding& c) const { return c.sphere && c.trigger && (c.role == Role::Own || c.role == Role::Grouped); }
    bool MeetsGrouped(int layer) const;
    void Count(const ColliderBinding& c, int delta);
    void UpdateGroups();
    void Group(ColliderBinding& c);
    void Ungroup(ColliderBinding& c);
    void AddGrouped(ColliderBinding& c);
    void RemoveGrouped(ColliderBinding& c);
    void FindPartners();
    /// Before the step: the partners' poses, as Bullet's contact search of the step will use them
    /// (a dynamic body is searched where it starts the step, before Bullet integrates it).
    void PosePartners();
    void GatherGrouped();
    void SetGravity(Vec3 g) {
        gravity = g;
        world.setGravity(ToBt(g));
    }
    ColliderBinding* MemberAt(const RigidbodyBinding& b, int index) const {
        if (index >= 0 && static_cast<size_t>(index) < b.members.size()) return b.members[static_cast<size_t>(index)];
        return b.members.size() == 1 ? b.members[0] : nullptr;
    }

    PhysicsWorld& owner;
    btDefaultCollisionConfiguration config;
    PairDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    PairFilter filter;
    Vec3 gravity;
    /// Takes a hollow kinematic body's place when its velocity is asked (see BodyVelocities).
    btEmptyShape scratchShape;
    btRigidBody scratch{0, nullptr, &scratchShape};

    /// In registration order; an unregistered one leaves a hole (nullptr) until the next Sync.
    std::vector<std::unique_ptr<ColliderBinding>> colliders;
    bool colliderHoles = false;
    /// Bit i: colliders[i] is awake. Only those are synced; the others take no part and wait for
    /// their object to come back, so that inactive pooled objects cost nothing per step.
    std::vector<uint64_t> awakeBits;
    void SetAwake(ColliderBinding& c, bool awake) {
        c.awake = awake;
        if (awakeBits.size() * 64 <= c.index) awakeBits.resize(c.index / 64 + 1, 0);
        const uint64_t bit = uint64_t{1} << (c.index % 64);
        if (awake)
            awakeBits[c.index / 64] |= bit;
        else
            awakeBits[c.index / 64] &= ~bit;
    }
    std::vector<std::unique_ptr<RigidbodyBinding>> bodies;    // in registration order
    /// The bodies whose object is in the active scene, in registration order: only those are
    /// synced, stepped and pulled, so that inactive pooled objects cost nothing per step.
    std::vector<RigidbodyBinding*> awakeBodies;
    uint64_t nextBodyOrder = 0;
    void SetAwake(RigidbodyBinding& b, bool awake) {
        if (b.awake == awake) return;
        b.awake = awake;
        auto at = std::lower_bound(awakeBodies.begin(), awakeBodies.end(), b.order,
                                   [](const RigidbodyBinding* x, uint64_t order) { return x->order < order; });
        if (awake)
            awakeBodies.insert(at, &b);
        else
            awakeBodies.erase(at);
    }
    uint32_t nextSerial = 1;
    size_t taking = 0;        // colliders not Out
    bool resolveAll = false;  // a rigid body came or went: colliders look theirs up again
    bool refilter = false;    // the layer matrix changed: pairs are found again

    uint32_t groupedLayers = 0;               // layers whose trigger spheres are grouped
    int takingOn[32] = {};                    // colliders taking part, per layer
    int candidatesOn[32] = {};                // trigger spheres taking part on their own, per layer
    bool countsChanged = false;               // since groupedLayers was last decided
    /// A grouped trigger sphere where the last push put it, kept in one array for the contact test.
    struct GroupedSphere {
        btVector3 center;
        btScalar radius;
        ColliderBinding* binding;
    };
    std::vector<GroupedSphere> grouped;       // Role::Grouped, in no order
    std::vector<ColliderBinding*> partners;   // in Bullet, on a layer a grouped layer meets
    std::vector<btTransform> partnerPoses;    // where Bullet's contact search of this step sees them
    bool partnersStale = true;

    std::vector<Contact> touching;   // this step's touching pairs, sorted by key
    std::vector<uint64_t> previous;  // keys of the pairs touching after the last step, sorted
    std::vector<Began> began;        // pairs that began in the last step, by key
};

PhysicsWorld::Impl::~Impl() {
    for (auto& c : colliders) {
        if (!c) continue;
        if (c->role == Role::Own) world.removeCollisionObject(c->object);
        c->collider->world_ = nullptr;
        c->collider->binding_ = nullptr;
        c->collider->body_ = nullptr;
    }
    for (auto& b : bodies) {
        if (b->inWorld && !b->keptOut) world.removeRigidBody(b->body.get());
        b->rigidbody->world_ = nullptr;
        b->rigidbody->binding_ = nullptr;
        b->rigidbody->body_ = nullptr;
    }
}

// ---- Matching the scene ------------------------------------------------------------------------

void PhysicsWorld::Impl::Sync(bool forStep) {
    if (owner.gravity != gravity) SetGravity(owner.gravity);
    if (colliderHoles) CloseHoles();
    if (resolveAll) {
        resolveAll = false;
        for (auto& c : colliders) c->resolve = true;
    }
    UpdateGroups();
    for (RigidbodyBinding* b : awakeBodies) SyncBodyMode(*b, forStep);
    for (size_t word = 0; word < awakeBits.size(); ++word)
        for (uint64_t bits = awakeBits[word]; bits; bits &= bits - 1)
            SyncCollider(*colliders[word * 64 + static_cast<size_t>(std::countr_zero(bits))], forStep);
    for (RigidbodyBinding* b : awakeBodies) SyncBody(*b, forStep);
    if (refilter) Refilter();
}

void PhysicsWorld::Impl::CloseHoles() {
    colliderHoles = false;
    std::erase(colliders, nullptr);
    awakeBits.assign(colliders.size() / 64 + 1, 0);
    for (size_t i = 0; i < colliders.size(); ++i) {
        colliders[i]->index = i;
        SetAwake(*colliders[i], colliders[i]->awake);
    }
}

void PhysicsWorld::Impl::SyncBodyMode(RigidbodyBinding& b, bool forStep) {
    Rigidbody& rb = *b.rigidbody;
    BodyMode mode = !rb.Owner().ActiveInHierarchy() ? BodyMode::Out
                    : (rb.isKinematic || rb.mass <= 0) ? BodyMode::Kinematic
                                                        : BodyMode::Dynamic;
    if (mode != b.mode) {
        RemoveBody(b);
        b.mode = mode;
        b.tag.dynamic = mode == BodyMode::Dynamic;
        b.rebuild = true;
    }
    b.hasTarget = false;
    if (forStep && mode != BodyMode::Out && (rb.hasMove_ || rb.hasRotation_)) {
        const SceneObject& o = rb.Owner();
        b.hasTarget = true;
        b.target = btTransform(ToBt(rb.hasRotation_ ? rb.moveRotation_.Normalized() : o.Rotation()),
                               ToBt(rb.hasMove_ ? rb.move_ : o.Position()));
        rb.ClearPendingMove();
    }
}

void PhysicsWorld::Impl::Resolve(ColliderBinding& c) {
    c.resolve = false;
    const SceneObject& o = c.collider->Owner();
    Rigidbody* own = o.GetComponent<Rigidbody>();
    c.ownBody = own ? own->binding_ : nullptr;
    c.attached = c.ownBody;
    for (const SceneObject* p = o.Parent(); p && !c.attached; p = p->Parent())
        if (Rigidbody* rb = p->GetComponent<Rigidbody>()) c.attached = rb->binding_;
}

void PhysicsWorld::Impl::SyncCollider(ColliderBinding& c, bool forStep) {
    Collider& col = *c.collider;
    const SceneObject& o = col.Owner();
    if (!col.enabled || !o.ActiveInHierarchy()) {
        if (c.role != Role::Out) Leave(c, true);
        return;
    }
    const ChainKey key = KeyOf(o);
    if (c.resolve || key.structure != c.key.structure) {
        Resolve(c);
        if (c.role == Role::Own || c.role == Role::Grouped) c.tag.owner = c.attached;
    }
    Role role = (c.ownBody && c.ownBody->mode != BodyMode::Out && !col.isTrigger) ? Role::Member : Role::Own;
    if (role == Role::Own && c.sphere && col.isTrigger && ((groupedLayers >> (o.GetLayer() & 31)) & 1u)) role = Role::Grouped;
    const bool keyChanged = key != c.key || c.role == Role::Out;
    const Vec3 scale = keyChanged ? Abs(o.LossyScale()) : c.scale;
    const Vec3 dims = col.ShapeDimensions();
    if (role != c.role || dims != c.dims || col.center != c.center || scale != c.scale || col.isTrigger != c.trigger ||
        o.GetLayer() != c.layer) {
        if (c.role != Role::Out) Leave(c, false);
        c.key = key;
        c.dims = dims;
        c.center = col.center;
        c.scale = scale;
        c.trigger = col.isTrigger;
        c.layer = o.GetLayer();
        delete c.shape;
        c.shape = col.MakeShape(scale);
        Enter(c, role);
    } else if (role != Role::Member && (keyChanged || (c.ownBody && c.ownBody->hasTarget))) {
        c.key = key;
        Push(c, !forStep);
    }
    c.key = key;
    if (forStep && c.role == Role::Own) {
        // Only what moved needs new bounds, and only what moved wakes sleeping bodies it touches.
        c.object->forceActivationState(c.moved ? ACTIVE_TAG : ISLAND_SLEEPING);
        c.moved = false;
    }
}

btTransform PhysicsWorld::Impl::PoseOf(const ColliderBinding& c) const {
    const SceneObject& o = c.collider->Owner();
    if (c.ownBody && c.ownBody->hasTarget) {
        const btTransform& t = c.ownBody->target;
        return btTransform(t.getRotation(), t * ToBt(Scaled(c.center, c.scale)));
    }
    // Without an offset the volume sits at the object's cached position (TransformPoint of the
    // origin gives the same value).
    return btTransform(ToBt(o.Rotation()), ToBt(c.center == Vec3{} ? o.Position() : o.TransformPoint(c.center)));
}

void PhysicsWorld::Impl::Push(ColliderBinding& c, bool updateBounds) {
    const btTransform t = PoseOf(c);
    c.moved = true;
    if (c.role == Role::Grouped) {
        grouped[c.groupIndex].center = t.getOrigin();  // all a sphere's tests need; Ungroup places the object
        return;
    }
    c.object->setWorldTransform(t);
    c.object->setInterpolationWorldTransform(t);
    if (updateBounds) world.updateSingleAabb(c.object);
}

void PhysicsWorld::Impl::Enter(ColliderBinding& c, Role role) {
    Collider& col = *c.collider;
    c.role = role;
    ++taking;
    Count(c, 1);
    if (role == Role::Member) {
        c.ownBody->members.push_back(&c);
        c.ownBody->rebuild = true;
        col.body_ = c.ownBody->body.get();
        return;
    }
    if (!c.object) {
        c.object = new btCollisionObject();
        c.object->setUserPointer(&c.tag);
    }
    c.tag = BulletTag{&c, nullptr, c.attached, c.layer, c.trigger, false};
    c.object->setCollisionShape(c.shape);
    c.object->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT |
                                (c.trigger ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0));
    const btTransform t = PoseOf(c);
    c.object->setWorldTransform(t);
    c.object->setInterpolationWorldTransform(t);
    if (role == Role::Grouped) {
        AddGrouped(c);
    } else {
        world.addCollisionObject(c.object);
        c.object->forceActivationState(ACTIVE_TAG);
    }
    c.moved = true;
    col.body_ = c.object;
}

void PhysicsWorld::Impl::Leave(ColliderBinding& c, bool purge) {
    if (c.role != Role::Out) Count(c, -1);
    if (c.role == Role::Own) {
        world.removeCollisionObject(c.object);
    } else if (c.role == Role::Grouped) {
        RemoveGrouped(c);
    } else if (c.role == Role::Member && c.ownBody) {
        // Out of the world first: the collider's shape may be deleted before the body is rebuilt.
        RemoveBody(*c.ownBody);
        auto& m = c.ownBody->members;
        m.erase(std::find(m.begin(), m.end(), &c));
        c.ownBody->rebuild = true;
    }
    if (c.role != Role::Out) --taking;
    c.role = Role::Out;
    c.collider->body_ = nullptr;
    if (purge) PurgePairs(c.serial);
}

void PhysicsWorld::Impl::SyncBody(RigidbodyBinding& b, bool forStep) {
    if (b.mode == BodyMode::Out) return;
    const ChainKey key = KeyOf(b.rigidbody->Owner());
    if (b.rebuild) {
        RebuildBody(b);
    } else {
        ApplySettings(b, false);
        btRigidBody& body = *b.body;
        if (b.hasTarget || key != b.key) {
            const SceneObject& o = b.rigidbody->Owner();
            const btTransform t = b.hasTarget ? b.target : btTransform(ToBt(o.Rotation()), ToBt(o.Position()));
            body.setWorldTransform(t);
            // A kinematic body asked to move keeps its previous pose as the start of its motion,
            // from which Bullet takes the velocity it hands to what it pushes. Moved through its
            // transform, or dynamic, the body is placed there without a sweep.
            if (!(b.hasTarget && b.mode == BodyMode::Kinematic)) body.setInterpolationWorldTransform(t);
            if (b.mode == BodyMode::Dynamic) body.activate(true);
            if (!forStep && !b.keptOut) world.updateSingleAabb(&body);
        }
    }
    b.key = key;
    if (forStep) ApplyPending(b);
}

void PhysicsWorld::Impl::RemoveBody(RigidbodyBinding& b) {
    if (!b.inWorld) return;
    Rigidbody& rb = *b.rigidbody;
    btVector3 linear, angular;
    BodyVelocities(b, scratch, linear, angular);
    rb.velocity_ = FromBt(linear);
    rb.angularVelocity_ = FromBt(angular);
    if (!b.keptOut) world.removeRigidBody(b.body.get());
    b.inWorld = false;
    rb.body_ = nullptr;
}

void PhysicsWorld::Impl::RebuildBody(RigidbodyBinding& b) {
    RemoveBody(b);
    b.rebuild = false;
    btCompoundShape& compound = *b.compound;
    while (compound.getNumChildShapes() > 0) compound.removeChildShapeByIndex(compound.getNumChildShapes() - 1);
    if (b.members.size() == 1 && b.members[0]->center == Vec3{}) {
        b.body->setCollisionShape(b.members[0]->shape);
    } else {
        for (ColliderBinding* m : b.members) {
            btTransform local;
            local.setIdentity();
            local.setOrigin(ToBt(Scaled(m->center, m->scale)));
            compound.addChildShape(local, m->shape);
        }
        compound.recalculateLocalAabb();
        b.body->setCollisionShape(&compound);
    }

    Rigidbody& rb = *b.rigidbody;
    const SceneObject& o = rb.Owner();
    b.tag.layer = o.GetLayer();
    b.tag.dynamic = b.mode == BodyMode::Dynamic;
    b.tag.hollow = b.members.empty();
    const btTransform t = b.hasTarget ? b.target : btTransform(ToBt(o.Rotation()), ToBt(o.Position()));
    b.body->setWorldTransform(t);
    b.body->setInterpolationWorldTransform(t);
    ApplySettings(b, true);
    b.motionKept = false;
    if (b.mode == BodyMode::Dynamic) {
        b.body->setLinearVelocity(ToBt(rb.velocity_));
        b.body->setAngularVelocity(ToBt(rb.angularVelocity_));
    } else {
        b.body->setLinearVelocity(btVector3(0, 0, 0));
        b.body->setAngularVelocity(btVector3(0, 0, 0));
    }
    b.keptOut = b.tag.hollow && b.mode == BodyMode::Kinematic;
    if (!b.keptOut) world.addRigidBody(b.body.get());
    b.body->forceActivationState(b.mode == BodyMode::Dynamic ? ACTIVE_TAG : DISABLE_DEACTIVATION);
    b.body->setDeactivationTime(0);
    b.inWorld = true;
    rb.body_ = b.body.get();
    for (ColliderBinding* m : b.members) m->collider->body_ = b.body.get();
}

void PhysicsWorld::Impl::ApplyMass(RigidbodyBinding& b) {
    btRigidBody& body = *b.body;
    int flags = body.getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    if (b.mode == BodyMode::Dynamic) {
        const float mass = b.rigidbody->mass;
        btVector3 inertia(mass * 0.1f, mass * 0.1f, mass * 0.1f);  // a body without colliders
        if (!b.members.empty()) b.body->getCollisionShape()->calculateLocalInertia(mass, inertia);
        body.setMassProps(mass, inertia);
    } else {
        body.setMassProps(0, btVector3(0, 0, 0));
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    }
    // setMassProps marks massless bodies static; a kinematic one must stay kinematic only.
    body.setCollisionFlags(flags);
    body.updateInertiaTensor();
}

void PhysicsWorld::Impl::ApplySettings(RigidbodyBinding& b, bool force) {
    const Rigidbody& rb = *b.rigidbody;
    const BodySettings s{rb.mass, rb.drag, rb.angularDrag, rb.useGravity, rb.constraints, rb.collisionDetection, gravity};
    if (!force && s == b.applied) return;
    const bool massChanged = force || s.mass != b.applied.mass;
    b.applied = s;
    btRigidBody& body = *b.body;
    if (massChanged) ApplyMass(b);
    // Drag d per second as Bullet's damping: v * (1 - damping)^dt ~ v * e^(-d dt).
    body.setDamping(1 - std::exp(-std::max(0.f, s.drag)), 1 - std::exp(-std::max(0.f, s.angularDrag)));
    body.setGravity(s.useGravity && b.mode == BodyMode::Dynamic ? ToBt(s.gravity) : btVector3(0, 0, 0));
    auto axis = [&](int bit) { return (s.constraints & bit) ? btScalar(0) : btScalar(1); };
    body.setLinearFactor({axis(kFreezePositionX), axis(kFreezePositionY), axis(kFreezePositionZ)});
    body.setAngularFactor(btVector3(axis(kFreezeRotationX), axis(kFreezeRotationY), axis(kFreezeRotationZ)));
    if (s.detection != CollisionDetection::Discrete && !b.members.empty()) {
        btVector3 lo, hi;
        btTransform identity;
        identity.setIdentity();
        body.getCollisionShape()->getAabb(identity, lo, hi);
        const btVector3 extent = hi - lo;
        const float smallest = std::max(1e-3f, std::min({extent.x(), extent.y(), extent.z()}) * 0.5f);
        body.setCcdMotionThreshold(smallest);
        body.setCcdSweptSphereRadius(smallest * 0.9f);
    } else {
        body.setCcdMotionThreshold(0);
    }
}

void PhysicsWorld::Impl::ApplyPending(RigidbodyBinding& b) {
    Rigidbody& rb = *b.rigidbody;
    if (b.mode == BodyMode::Dynamic && (rb.force_ != Vec3{} || rb.impulse_ != Vec3{})) {
        b.body->activate(true);
        // Bullet integrates and then clears the force, so a force lasts exactly this step.
        if (rb.force_ != Vec3{}) b.body->applyCentralForce(ToBt(rb.force_));
        if (rb.impulse_ != Vec3{}) b.body->applyCentralImpulse(ToBt(rb.impulse_));
    }
    rb.ClearForces();
}

void PhysicsWorld::Impl::Refilter() {
    // Pairs are filtered when they are found; finding them again needs fresh broadphase entries.
    refilter = false;
    for (auto& c : colliders)
        if (c->role == Role::Own) {
            world.removeCollisionObject(c->object);
            world.addCollisionObject(c->object);
        }
    for (auto& b : bodies)
        if (b->inWorld && !b->keptOut) {
            world.removeRigidBody(b->body.get());
            world.addRigidBody(b->body.get());
        }
}

// ---- After the step ------------------------------------------------------------------------------

void PhysicsWorld::Impl::KeepMotions(btScalar step) {
    for (RigidbodyBinding* bp : awakeBodies) {
        RigidbodyBinding& b = *bp;
        if (!b.inWorld || !b.keptOut) continue;
        btRigidBody& body = *b.body;
        b.motionKept = true;
        b.motionStep = step;
        b.motionFrom = body.getInterpolationWorldTransform();
        b.motionTo = body.getWorldTransform();
        body.setInterpolationWorldTransform(b.motionTo);
    }
}

void PhysicsWorld::Impl::PullBodies() {
    for (RigidbodyBinding* bp : awakeBodies) {
        RigidbodyBinding& b = *bp;
        const bool pull = b.inWorld && (b.mode == BodyMode::Dynamic ? b.body->isActive() : b.hasTarget);
        b.hasTarget = false;
        if (!pull) continue;
        SceneObject& o = b.rigidbody->Owner();
        const btTransform& t = b.body->getWorldTransform();
        o.SetPositionAndRotation(FromBt(t.getOrigin()), FromBt(t.getRotation()));
        // The body is where its object now is: nothing to push back next step.
        b.key = KeyOf(o);
        for (ColliderBinding* m : b.members) m->key = b.key;
    }
}

void PhysicsWorld::Impl::GatherContacts() {
    touching.clear();
    const int manifolds = dispatcher.getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        const BulletTag& ta = TagOf(m->getBody0());
        const BulletTag& tb = TagOf(m->getBody1());
        // A stale manifold may outlive a change of flags or layers.
        if (!Interacts(ta, tb, owner)) continue;
        for (int j = 0; j < m->getNumContacts(); ++j) {
            const btManifoldPoint& p = m->getContactPoint(j);
            if (p.getDistance() > kTouchSlop) continue;
            ColliderBinding* a = ta.collider ? ta.collider : MemberAt(*ta.body, p.m_index0);
            ColliderBinding* b = tb.collider ? tb.collider : MemberAt(*tb.body, p.m_index1);
            if (!a || !b || a == b) continue;
            if (a->serial > b->serial) std::swap(a, b);
            touching.push_back({PairKey(a->serial, b->serial), a, b, a->trigger || b->trigger});
            if (ta.collider && tb.collider) break;  // one touching point is enough for two plain shapes
        }
    }
    GatherGrouped();
    std::sort(touching.begin(), touching.end(), [](const Contact& x, const Contact& y) { return x.key < y.key; });
    touching.erase(std::unique(touching.begin(), touching.end(), [](const Contact& x, const Contact& y) { return x.key == y.key; }),
                   touching.end());
    began.clear();
    for (const Contact& c : touching)
        if (!std::binary_search(previous.begin(), previous.end(), c.key))
            began.push_back({Ref<Collider>(c.a->collider), Ref<Collider>(c.b->collider), c.trigger});
    previous.clear();
    for (const Contact& c : touching) previous.push_back(c.key);
}

// ---- Grouped trigger spheres ---------------------------------------------------------------------
// Many trigger spheres on a layer that meets only a few colliders (lasers against the character)
// would cost Bullet a broadphase update and pair search each per step. Such a layer is grouped:
// its trigger spheres leave Bullet and are tested after each step against the colliders of the
// layers it meets, exactly, with the poses Bullet's own contact search would use. The pairs join
// Bullet's in the touching list, so contacts begin and end as before.

bool PhysicsWorld::Impl::MeetsGrouped(int layer) const {
    for (uint32_t g = groupedLayers; g; g &= g - 1)
        if (owner.LayersCollide(layer, std::countr_zero(g))) return true;
    return false;
}

void PhysicsWorld::Impl::Count(const ColliderBinding& c, int delta) {
    takingOn[c.layer & 31] += delta;
    if (Candidate(c)) candidatesOn[c.layer & 31] += delta;
    countsChanged = true;
    if (c.role != Role::Grouped && groupedLayers && MeetsGrouped(c.layer)) partnersStale = true;
}

void PhysicsWorld::Impl::UpdateGroups() {
    const bool wanted = owner.groupTriggerSpheres || groupedLayers;
    if (!wanted || (!countsChanged && !refilter && owner.groupTriggerSpheres)) return;
    if (refilter) partnersStale = true;
    countsChanged = false;
    uint32_t layers = 0;
    for (int l = 0; l < 32 && owner.groupTriggerSpheres; ++l) {
        const bool was = (groupedLayers >> l) & 1u;
        if (owner.LayersCollide(l, l) || candidatesOn[l] < (was ? kGroupLeave : kGroupJoin)) continue;
        int partnerCount = 0;
        for (int m = 0; m < 32; ++m)
            if (m != l && owner.LayersCollide(l, m)) partnerCount += takingOn[m];
        if (partnerCount <= (was ? kGroupPartnersLeave : kGroupPartnersJoin)) layers |= 1u << l;
    }
    if (layers == groupedLayers) return;
    const uint32_t changed = layers ^ groupedLayers;
    groupedLayers = layers;
    partnersStale = true;
    for (auto& c : colliders)
        if (Candidate(*c) && ((changed >> (c->layer & 31)) & 1u)) {
            if (c->role == Role::Own) Group(*c);
            else Ungroup(*c);
        }
}

void PhysicsWorld::Impl::Group(ColliderBinding& c) {
    world.removeCollisionObject(c.object);
    c.role = Role::Grouped;
    AddGrouped(c);
}

void PhysicsWorld::Impl::Ungroup(ColliderBinding& c) {
    RemoveGrouped(c);
    c.role = Role::Own;
    const btTransform t = PoseOf(c);
    c.object->setWorldTransform(t);
    c.object->setInterpolationWorldTransform(t);
    world.addCollisionObject(c.object);
    c.object->forceActivationState(ACTIVE_TAG);
    c.moved = true;
}

void PhysicsWorld::Impl::AddGrouped(ColliderBinding& c) {
    c.groupIndex = static_cast<uint32_t>(grouped.size());
    grouped.push_back({c.object->getWorldTransform().getOrigin(), static_cast<const btSphereShape*>(c.shape)->getRadius(), &c});
}

void PhysicsWorld::Impl::RemoveGrouped(ColliderBinding& c) {
    grouped[c.groupIndex] = grouped.back();
    grouped[c.groupIndex].binding->groupIndex = c.groupIndex;
    grouped.pop_back();
}

void PhysicsWorld::Impl::FindPartners() {
    partnersStale = false;
    partners.clear();
    for (auto& c : colliders)
        if ((c->role == Role::Own || c->role == Role::Member) && MeetsGrouped(c->layer)) partners.push_back(c.get());
}

void PhysicsWorld::Impl::PosePartners() {
    partnerPoses.clear();
    if (grouped.empty()) return;
    if (partnersStale) FindPartners();
    for (ColliderBinding* p : partners) {
        // Its own object, or its place in its body.
        const bool member = p->role == Role::Member;
        if (member && (!p->ownBody || !p->ownBody->inWorld)) {
            partnerPoses.push_back(btTransform::getIdentity());  // skipped by GatherGrouped
            continue;
        }
        partnerPoses.push_back(member ? p->ownBody->body->getWorldTransform() *
                                            btTransform(btQuaternion::getIdentity(), ToBt(Scaled(p->center, p->scale)))
                                      : p->object->getWorldTransform());
    }
}

void PhysicsWorld::Impl::GatherGrouped() {
    if (grouped.empty() || partnerPoses.size() != partners.size()) return;
    for (size_t i = 0; i < partners.size(); ++i) {
        const ColliderBinding* p = partners[i];
        const bool member = p->role == Role::Member;
        if (member && (!p->ownBody || !p->ownBody->inWorld)) continue;
        const BulletTag& tp = member ? p->ownBody->tag : p->tag;
        const btTransform& pose = partnerPoses[i];
        // A sphere about the partner's shape rules out the far ones without a root.
        btVector3 lo, hi;
        p->shape->getAabb(btTransform::getIdentity(), lo, hi);
        const btScalar reach = std::max(lo.length(), hi.length()) + kTouchSlop;
        const btVector3& at = pose.getOrigin();
        for (const GroupedSphere& g : grouped) {
            const btScalar near = reach + g.radius;
            if ((g.center - at).length2() > near * near) continue;
            if (!Interacts(g.binding->tag, tp, owner)) continue;
            btScalar distance;
            if (!SphereDistance(g.center, g.radius, *p->shape, pose, distance) || distance > kTouchSlop) continue;
            ColliderBinding* a = g.binding;
            ColliderBinding* b = partners[i];
            if (a->serial > b->serial) std::swap(a, b);
            touching.push_back({PairKey(a->serial, b->serial), a, b, true});
        }
    }
}

void PhysicsWorld::Impl::PurgePairs(uint32_t serial) {
    previous.erase(std::remove_if(previous.begin(), previous.end(), [&](uint64_t k) { return PairHas(k, serial); }),
                   previous.end());
}

// ---- PhysicsWorld --------------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld(Scene& scene) : scene_(scene) {
    for (auto& row : layerMatrix_) row = ~0u;
    impl_ = std::make_unique<Impl>(*this);
}

PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::Register(Collider& c) {
    if (c.binding_) return impl_->SetAwake(*c.binding_, true);
    auto binding = std::make_unique<ColliderBinding>();
    binding->collider = &c;
    binding->serial = impl_->nextSerial++;
    binding->sphere = dynamic_cast<SphereCollider*>(&c) != nullptr;
    binding->index = impl_->colliders.size();
    // Room for every registered collider among the grouped ones, grown while registering (when
    // clones are made), so that activating pooled objects later allocates nothing.
    if (impl_->grouped.capacity() < impl_->colliders.size() + 1) impl_->grouped.reserve(2 * impl_->colliders.size() + 64);
    c.world_ = this;
    c.binding_ = binding.get();
    c.serial_ = binding->serial;
    ColliderBinding& b = *binding;
    impl_->colliders.push_back(std::move(binding));
    impl_->SetAwake(b, true);
}

void PhysicsWorld::Unregister(Collider& c) {
    ColliderBinding* binding = c.binding_;
    if (!binding) return;
    impl_->Leave(*binding, true);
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
        impl_->world.stepSimulation(seconds, 0);
        if (!btFuzzyZero(seconds)) impl_->KeepMotions(seconds);
    }
    impl_->PullBodies();
    impl_->GatherContacts();
}

void PhysicsWorld::DispatchContacts() {
    auto& began = impl_->began;
    auto live = [](const Ref<Collider>& r) {
        const Collider* c = r.Get();
        return c && c->enabled && c->Owner().ActiveInHierarchy();
    };
    for (size_t i = 0; i < began.size(); ++i) {
        const Impl::Began e = began[i];
        for (int side = 0; side < 2; ++side) {
            if (!live(e.a) || !live(e.b)) break;
            Collider& self = *(side == 0 ? e.a : e.b);
            Collider& other = *(side == 0 ? e.b : e.a);
            if (e.trigger)
                scene_.DispatchTrigger(self, other);
            else
                scene_.DispatchCollision(self, other);
        }
    }
    began.clear();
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
    // An unbounded ray ends just past the far side of everything in the world, which keeps the
    // hit fraction precise.
    btVector3 lo, hi;
    impl_->broadphase.getBroadphaseAabb(lo, hi);
    const float reach = (ToBt(origin) - (lo + hi) * 0.5f).length() + (hi - lo).length() * 0.5f + 1;
    const float length = std::min(maxDistance, reach);
    const btVector3 from = ToBt(origin), to = ToBt(origin + dir * length);
    NearestHit result(layerMask, queriesHitTriggers);
    impl_->world.rayTest(from, to, result);
    // Grouped trigger spheres are not in Bullet's world: those near the ray get Bullet's own ray
    // test, which keeps the nearest hit in the same result.
    if (queriesHitTriggers && !impl_->grouped.empty()) {
        const btTransform fromPose(btQuaternion::getIdentity(), from), toPose(btQuaternion::getIdentity(), to);
        for (const Impl::GroupedSphere& g : impl_->grouped) {
            if (SegmentDistance(g.center, from, to) > g.radius * 1.01f + kTouchSlop) continue;
            const ColliderBinding& c = *g.binding;
            if (!((layerMask >> (c.tag.layer & 31)) & 1u)) continue;
            btCollisionWorld::rayTestSingle(fromPose, toPose, c.object, c.shape, btTransform(btQuaternion::getIdentity(), g.center),
                                            result);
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

void PhysicsWorld::VelocitiesOf(const Rigidbody& b, Vec3& linear, Vec3& angular) const {
    btVector3 l, a;
    BodyVelocities(*b.binding_, impl_->scratch, l, a);
    linear = FromBt(l);
    angular = FromBt(a);
}

}  // namespace skylatch
