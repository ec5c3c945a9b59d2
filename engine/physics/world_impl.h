#pragma once
// The physics world's own state, shared by its files: the bindings that match colliders and rigid
// bodies to Bullet objects (bindings.cpp), the contacts of a step (contacts.cpp), the grouped
// triggers (trigger_groups.cpp) and the API with raycasts (physics_world.cpp).
// Private to engine/physics.

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/physics/bullet_glue.h"
#include "engine/physics/dynamics_world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/trigger_box_pairs.h"
#include "engine/scene/scene_object.h"

namespace skylatch {

/// The identity of an object and its ancestors, hashed, to see cheaply when the chain changed and
/// the rigid bodies a collider belongs to need looking up again.
inline uint64_t StructureOf(const SceneObject& object) {
    constexpr uint64_t kPrime = 1099511628211ull;
    uint64_t structure = 0;
    for (const SceneObject* o = &object; o; o = o->Parent()) structure = (structure ^ reinterpret_cast<uintptr_t>(o)) * kPrime;
    return structure;
}

inline uint64_t PairKey(uint32_t a, uint32_t b) {
    return a < b ? (uint64_t{a} << 32) | b : (uint64_t{b} << 32) | a;
}
inline bool PairHas(uint64_t key, uint32_t serial) {
    return static_cast<uint32_t>(key >> 32) == serial || static_cast<uint32_t>(key) == serial;
}

/// How a collider takes part: not at all, as its own kinematic Bullet object that follows its
/// object, as a child of the compound shape of the rigid body on its object, or as a trigger
/// sphere or box of a grouped layer, tested by the world itself against the colliders its layer
/// meets.
enum class Role : uint8_t { Out, Own, Member, Grouped };

enum class ShapeKind : uint8_t { Box, Sphere, Capsule };

/// A layer's trigger spheres and boxes are grouped (kept out of Bullet's broadphase) from this
/// many on, and back in Bullet below the lower count: a few gain less than the partners' poses
/// cost, and the gap stops flapping.
constexpr int kGroupJoin = 8, kGroupLeave = 4;
/// ... and while the layers it meets hold at most this many colliders (more: back in Bullet).
constexpr int kGroupPartnersJoin = 64, kGroupPartnersLeave = 96;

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

/// Watches its collider's object: a change of the object's placement or layer, or of one of the
/// collider's fields, marks the binding for the next sync, which visits only marked colliders.
struct ColliderBinding final : ChangeWatcher {
    /// Marked, and the next collider on the same object told in turn.
    void Changed() override;

    Collider* collider = nullptr;
    PhysicsWorld::Impl* world = nullptr;
    ColliderBinding* nextWatcher = nullptr;  // the object's next collider: only bindings watch objects
    uint32_t serial = 0;
    Role role = Role::Out;
    bool resolve = true;  // ownBody and attached need looking up
    bool moved = false;   // a new transform was pushed since the last step
    ShapeKind kind = ShapeKind::Box;  // a trigger sphere or box may be grouped
    uint32_t groupIndex = 0;  // in Impl::grouped, in Role::Grouped
    static constexpr uint32_t kNoPartner = ~uint32_t{0};
    uint32_t partner = kNoPartner;  // in Impl::partners, while it is one
    size_t index = 0;         // in Impl::colliders
    bool awake = false;       // its object is in the active scene: synced at every step
    RigidbodyBinding* ownBody = nullptr;   // the rigid body on the collider's own object
    RigidbodyBinding* attached = nullptr;  // the rigid body on its object or nearest ancestor
    uint64_t structure = 0;  // StructureOf the collider's object when its bodies were looked up
    uint32_t version = 0;    // the object's WorldVersion when last matched
    uint32_t pulled = 0;     // ... when its own body's pull last placed the object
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
    uint32_t version = 0;  // the object's WorldVersion when the body was last placed or pulled
    // The solid colliders on the body's object, in compound child order. A single one without
    // offset is the body's shape itself, since compound pairs cost Bullet heap allocations.
    std::vector<ColliderBinding*> members;
    BodySettings applied;
    bool hasTarget = false;  // a move asked for this step
    bool turnAsked = false;  // ... with a rotation (MoveRotation); else the object keeps its own
    bool pulledGrouped = false;  // the last pull moved grouped triggers of its object, left unmarked
    btTransform target;
    btQuaternion targetRotation;  // target's rotation as Bullet reads it back from the basis
    /// The last target rotation asked for and what it gave, bit for bit: a body that moves without
    /// turning (most steps of a kinematic one) reuses them.
    struct TurnMemo {
        bool known = false;
        Quat asked;
        btMatrix3x3 basis;          // of `asked`, the target's
        btQuaternion readBack;      // read back from `basis`
        btMatrix3x3 readBackBasis;  // of `readBack`, the basis of the colliders that follow
    } turn;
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

/// The body's velocities as Bullet has them, or, for a hollow kinematic body, as Bullet would have
/// saved them: its kept motion is saved on `scratch` by Bullet's own saveKinematicState.
inline void BodyVelocities(const RigidbodyBinding& b, btRigidBody& scratch, btVector3& linear, btVector3& angular) {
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

struct PhysicsWorld::Impl {
    explicit Impl(PhysicsWorld& w)
        : owner(w), dispatcher(&config, w), world(&dispatcher, &broadphase, &solver, &config), filter(w) {
        world.getPairCache()->setOverlapFilterCallback(&filter);
        filter.pairs = world.getPairCache();
        UseTriggerBoxPairs(dispatcher);
        // Bullet refreshes the bounds of active objects only; colliders that follow transforms are
        // put to sleep while they stay put (see SyncCollider).
        world.setForceUpdateAllAabbs(false);
        // A moving object's bounds in the broadphase tree reach half its size ahead of it (besides
        // the usual margin), so that the lasers and falling pieces, which move a little in each
        // small step, outgrow them and need a new place in the tree less often.
        broadphase.m_prediction = 1;
        world.getSolverInfo().m_splitImpulse = 1;
        // The solver's iterations stop once none changed a row's relative velocity by more than
        // about 0.3 mm/s (its residual is the square of that change), mostly well before the
        // ten; the penetration recovery of the split impulse stops likewise.
        world.getSolverInfo().m_leastSquaresResidualThreshold = 1e-7f;
        SetGravity(w.gravity);
        // Room for a busy scene's contacts up front, so the first crowded steps of a level do
        // not grow these lists mid-play.
        touching.reserve(kContactReserve);
        previous.reserve(kContactReserve);
        began.reserve(kContactReserve);
        partners.reserve(2 * kGroupPartnersLeave);
        partnerPoses.reserve(2 * kGroupPartnersLeave);
        partnerReach.reserve(2 * kGroupPartnersLeave);
        partnerMotion.reserve(2 * kGroupPartnersLeave);
        restless.reserve(2 * kGroupPartnersLeave);
        mobile.reserve(2 * kGroupPartnersLeave);
        still.reserve(2 * kGroupPartnersLeave);
    }
    static constexpr size_t kContactReserve = 512;
    ~Impl();

    struct Contact {
        uint64_t key;
        ColliderBinding* a;  // lower serial
        ColliderBinding* b;
        bool trigger;
    };

    void Sync(bool forStep);
    /// Drops the holes unregistering left in `colliders`, keeping the order.
    void CloseHoles();
    void SyncBodyMode(RigidbodyBinding& b, bool forStep);
    /// The colliders on a body's object after its move was taken, or after a pull that left its
    /// grouped triggers unmarked: those pushed to the target when nothing else changed them, the
    /// others marked for the sync.
    void Follow(RigidbodyBinding& b);
    /// The target basis for rotation `q` and its read-back rotation, from the memo when unchanged.
    static void Turn(RigidbodyBinding::TurnMemo& m, Quat q);
    /// Takes the collider in, out or to its new place, shape and pose, in named steps below.
    void SyncCollider(ColliderBinding& c, bool forStep);
    /// Its rigid bodies looked up again (its object's chain changed, or a body came or went).
    void Reattach(ColliderBinding& c);
    /// How the collider takes part now.
    Role RoleOf(const ColliderBinding& c) const;
    /// Whether its Bullet shape, role or filtering no longer match the collider.
    static bool ShapeStale(const ColliderBinding& c, Role role, Vec3 dims, Vec3 scale);
    /// Taking part, unmoved (its world version as matched), not following a body's move and
    /// unchanged: SyncCollider would only settle it.
    bool Quiet(const ColliderBinding& c) const;
    /// A new shape for what the collider is now, and back in the simulation with `role`.
    void Rebuild(ColliderBinding& c, Role role, Vec3 dims, Vec3 scale);
    /// Asleep in Bullet unless it was moved since the last step (a moved partner of the grouped
    /// triggers is posed again by the next PosePartners).
    void Settle(ColliderBinding& c);
    void SyncBody(RigidbodyBinding& b, bool forStep);
    void Resolve(ColliderBinding& c);
    void Enter(ColliderBinding& c, Role role);
    void Leave(ColliderBinding& c, bool purge);
    void Push(ColliderBinding& c, bool updateBounds);
    btTransform PoseOf(const ColliderBinding& c) const;
    /// Where a collider following its body's move stands: its offset through the move's target
    /// (the target's read-back turn is its basis).
    static btVector3 TargetCenter(const ColliderBinding& c) { return c.ownBody->target * ToBt(Scaled(c.center, c.scale)); }
    void RebuildBody(RigidbodyBinding& b);
    void RemoveBody(RigidbodyBinding& b);
    void ApplySettings(RigidbodyBinding& b, bool force);
    void ApplyMass(RigidbodyBinding& b);
    void ApplyPending(RigidbodyBinding& b);
    /// The moved bodies written back into their objects after a step; with `keepStep` (the step's
    /// length, not zero) also what Bullet's saveKinematicState does in it, for the bodies kept out
    /// of its world.
    void PullBodies(btScalar keepStep);
    /// Writes the pulled body's pose `t` into its object.
    static void PullPose(RigidbodyBinding& b, SceneObject& o, const btTransform& t);
    void GatherContacts();
    void PurgePairs(uint32_t serial);
    void Refilter();
    // Grouped triggers.
    static bool Groupable(const ColliderBinding& c) { return c.kind != ShapeKind::Capsule && c.trigger; }
    bool Candidate(const ColliderBinding& c) const { return Groupable(c) && (c.role == Role::Own || c.role == Role::Grouped); }
    bool MeetsGrouped(int layer) const;
    void Count(const ColliderBinding& c, int delta);
    void UpdateGroups();
    void Group(ColliderBinding& c);
    void Ungroup(ColliderBinding& c);
    void AddGrouped(ColliderBinding& c);
    void RemoveGrouped(ColliderBinding& c);
    void FindPartners();
    /// Partner i is visited by the next PosePartners.
    void Unsettle(uint32_t i) {
        if (i >= partnerMotion.size() || partnerMotion[i].queued) return;
        partnerMotion[i].queued = true;
        restless.push_back(i);
    }
    /// Partner i's pose read again (all of them when `fresh`) and its motion counted; false when it
    /// is settled: a collider of its own that is static, unturned and asleep. A member of a body is
    /// posed from its body in every step.
    bool PosePartner(size_t i, bool fresh, bool& sorted);
    /// Before the step: the partners' poses, as Bullet's contact search of the step will use them
    /// (a dynamic body is searched where it starts the step, before Bullet integrates it). Only
    /// the restless ones are visited: those moved into the step, members of bodies, and those
    /// not yet static and unturned; for the others nothing would change.
    void PosePartners();
    void GatherGrouped();
    /// The grouped collider against partner i: into `touching` when they touch.
    void TestGrouped(uint32_t g, size_t i);
    /// The static partners near grouped collider g, found again when its list is stale.
    void FindNear(uint32_t g);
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
    DynamicsWorld world;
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
    /// Bit i: colliders[i] may no longer match what the world made of it (or it was moved in the
    /// last step and must go back to sleep in Bullet): the next sync visits it. An unmarked awake
    /// collider is quiet (see Quiet) and left alone.
    std::vector<uint64_t> markedBits;
    void Mark(const ColliderBinding& c) { markedBits[c.index / 64] |= uint64_t{1} << (c.index % 64); }
    void Unmark(const ColliderBinding& c) { markedBits[c.index / 64] &= ~(uint64_t{1} << (c.index % 64)); }
    bool Marked(const ColliderBinding& c) const { return (markedBits[c.index / 64] >> (c.index % 64)) & 1u; }
    void MarkAll() { std::fill(markedBits.begin(), markedBits.end(), ~uint64_t{0}); }
    /// The colliders on `o`, which follow its rigid body, are visited by the next sync.
    static void MarkColliders(const SceneObject& o) {
        if (ChangeWatcher* w = o.GetChangeWatcher()) w->Changed();
    }
    void Watch(ColliderBinding& c);
    void Unwatch(ColliderBinding& c);
    void SetAwake(ColliderBinding& c, bool awake) {
        c.awake = awake;
        if (awakeBits.size() * 64 <= c.index) {
            awakeBits.resize(c.index / 64 + 1, 0);
            markedBits.resize(awakeBits.size(), 0);
        }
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

    uint32_t groupedLayers = 0;               // layers whose trigger spheres and boxes are grouped
    int takingOn[32] = {};                    // colliders taking part, per layer
    int candidatesOn[32] = {};                // trigger spheres and boxes taking part on their own
    int boxCandidatesOn[32] = {};             // ... of them boxes
    int capsulesOn[32] = {};                  // capsules taking part (no grouped box test for them)
    bool countsChanged = false;               // since groupedLayers was last decided
    /// A grouped trigger where the last push put it, kept in one array for the contact test: its
    /// center and the radius of a sphere about it (the sphere itself, or about the box).
    struct GroupedSphere {
        btVector3 center;
        btScalar radius;
        ColliderBinding* binding;
    };
    /// Beside each of them (same index): a box's turn and size, and the static partners near it.
    /// While it stays within `reach` of `anchor`, where they were found, and no partner came, went
    /// or settled (`epoch`), no other static partner can touch it.
    struct GroupedNear {
        static constexpr int kMost = 6;
        btMatrix3x3 basis = btMatrix3x3::getIdentity();  // a box's
        btVector3 half{0, 0, 0};                           // a box's half extents with margin
        btVector3 anchor{0, 0, 0};
        btScalar reach = 0;
        uint32_t epoch = 0;  // none: found at the first test
        uint8_t count = 0;   // in `near`; more than kMost: every static partner is tested
        uint16_t near[kMost] = {};
    };
    std::vector<GroupedSphere> grouped;       // Role::Grouped, in no order
    std::vector<GroupedNear> groupedNear;     // beside grouped
    std::vector<ColliderBinding*> partners;   // in Bullet, on a layer a grouped layer meets
    std::vector<btTransform> partnerPoses;    // where Bullet's contact search of this step sees them
    std::vector<btScalar> partnerReach;       // the radius of a sphere about each, with the slop
    /// Per partner: steps since its place (the pose's origin) and since its turn (the basis) last
    /// changed, saturating. A partner in place for kStill steps is static, tested only by the
    /// grouped colliders it is near; the others, by all of them. A static partner that turns (a
    /// turret taking aim) is near by the sphere about it, which turning does not move; one that
    /// also kept its turn for kStill steps, by its shape.
    static constexpr uint16_t kStill = 64;
    struct PartnerMotion {
        uint16_t inPlace = kStill, unturned = kStill;
        bool queued = false;  // in `restless`
    };
    std::vector<PartnerMotion> partnerMotion;
    std::vector<uint32_t> restless;           // partner indices the next PosePartners visits
    std::vector<uint16_t> mobile, still;      // partner indices: moving ones, static ones
    uint32_t nearEpoch = 1;                   // changes when partners come or go, or one settles
    bool partnersStale = true;

    std::vector<Contact> touching;   // this step's touching pairs, sorted by key
    std::vector<uint64_t> previous;  // keys of the pairs touching after the last step, sorted
    std::vector<BegunContact> began;        // pairs that began in the last step, by key
};

}  // namespace skylatch
