// Matching the scene to Bullet: colliders and rigid bodies in and out of the simulation, their
// shapes, poses and settings before a step, and the bodies pulled back into their objects after it.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/physics/world_impl.h"

namespace skylatch {

PhysicsWorld::Impl::~Impl() {
    for (auto& c : colliders) {
        if (!c) continue;
        if (c->role == Role::Own) world.removeCollisionObject(c->object);
        Unwatch(*c);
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

void PhysicsWorld::Impl::Sync(bool forStep) {
    if (owner.gravity != gravity) SetGravity(owner.gravity);
    if (colliderHoles) CloseHoles();
    if (resolveAll) {
        resolveAll = false;
        for (auto& c : colliders) c->resolve = true;
        MarkAll();
    }
    const uint32_t wasGrouped = groupedLayers;
    UpdateGroups();
    if (groupedLayers != wasGrouped) MarkAll();  // roles changed, and ungrouped triggers settle
    for (RigidbodyBinding* b : awakeBodies) SyncBodyMode(*b, forStep);
    // In registration order, which is the order colliders enter Bullet's world and so its pairs'.
    for (size_t word = 0; word < awakeBits.size(); ++word)
        for (uint64_t bits = awakeBits[word] & markedBits[word]; bits; bits &= bits - 1) {
            const uint64_t bit = bits & (~bits + 1);
            ColliderBinding& c = *colliders[word * 64 + static_cast<size_t>(std::countr_zero(bits))];
            // Marks made while the collider is matched stand.
            if (forStep) markedBits[word] &= ~bit;
            // Many marked colliders were only moved with a body that puts them back where they are.
            if (!Quiet(c))
                SyncCollider(c, forStep);
            else if (forStep && c.role == Role::Own)
                Settle(c);
            // Moved in this step: back to sleep in the next.
            if (forStep && c.role == Role::Own && c.object->getActivationState() == ACTIVE_TAG) markedBits[word] |= bit;
        }
    for (RigidbodyBinding* b : awakeBodies) SyncBody(*b, forStep);
    if (refilter) Refilter();
}

void PhysicsWorld::Impl::CloseHoles() {
    colliderHoles = false;
    std::erase(colliders, nullptr);
    awakeBits.assign(colliders.size() / 64 + 1, 0);
    markedBits.assign(awakeBits.size(), ~uint64_t{0});
    for (size_t i = 0; i < colliders.size(); ++i) {
        colliders[i]->index = i;
        SetAwake(*colliders[i], colliders[i]->awake);
    }
}

inline void PhysicsWorld::Impl::Turn(RigidbodyBinding::TurnMemo& m, Quat q) {
    if (m.known && std::memcmp(&m.asked, &q, sizeof q) == 0) return;
    m.known = true;
    m.asked = q;
    m.basis.setRotation(ToBt(q));
    m.basis.getRotation(m.readBack);
    m.readBackBasis.setRotation(m.readBack);
}

void PhysicsWorld::Impl::SyncBodyMode(RigidbodyBinding& b, bool forStep) {
    Rigidbody& rb = *b.rigidbody;
    BodyMode mode = !rb.Owner().ActiveInHierarchy() ? BodyMode::Out
                    : (rb.isKinematic || rb.mass <= 0) ? BodyMode::Kinematic
                                                        : BodyMode::Dynamic;
    if (mode != b.mode) {
        MarkColliders(rb.Owner());  // their roles follow the body's
        RemoveBody(b);
        b.mode = mode;
        b.tag.dynamic = mode == BodyMode::Dynamic;
        b.rebuild = true;
    }
    b.hasTarget = false;
    if (forStep && mode != BodyMode::Out && (rb.hasMove_ || rb.hasRotation_)) {
        const SceneObject& o = rb.Owner();
        b.hasTarget = true;
        const Quat turn = rb.hasRotation_ ? rb.moveRotation_.Normalized() : o.Rotation();
        Turn(b.turn, turn);
        b.target = btTransform(b.turn.basis, ToBt(rb.hasMove_ ? rb.move_ : o.Position()));
        b.targetRotation = b.turn.readBack;
        b.turnAsked = rb.hasRotation_;
        rb.ClearPendingMove();
    }
    if (b.hasTarget || b.pulledGrouped) Follow(b);
}

void PhysicsWorld::Impl::Follow(RigidbodyBinding& b) {
    b.pulledGrouped = false;
    const SceneObject& o = b.rigidbody->Owner();
    const uint32_t version = o.WorldVersion();
    for (auto* c = static_cast<ColliderBinding*>(o.GetChangeWatcher()); c; c = c->nextWatcher) {
        if (c->role != Role::Grouped) {
            if (b.hasTarget) Mark(*c);  // they follow the target
            continue;
        }
        // Unmarked, a grouped trigger is as it was matched but for its body's last pull (see
        // PullBodies): what SyncCollider would do is push it to the target.
        if (b.hasTarget && !Marked(*c) && !c->resolve && (version == c->version || version == c->pulled)) {
            Push(*c, false);
            c->version = version;
        } else {
            Mark(*c);  // a pulled one without a move takes its object's pose again
        }
    }
}

void ColliderBinding::Changed() {
    world->Mark(*this);
    if (nextWatcher) nextWatcher->Changed();
}

void PhysicsWorld::Impl::Watch(ColliderBinding& c) {
    c.world = this;
    c.nextWatcher = static_cast<ColliderBinding*>(c.collider->Owner().SetChangeWatcher(&c));
    Mark(c);
}

void PhysicsWorld::Impl::Unwatch(ColliderBinding& c) {
    SceneObject& o = c.collider->Owner();
    if (o.GetChangeWatcher() == &c) {
        o.SetChangeWatcher(c.nextWatcher);
        return;
    }
    for (auto* w = static_cast<ColliderBinding*>(o.GetChangeWatcher()); w; w = w->nextWatcher)
        if (w->nextWatcher == &c) {
            w->nextWatcher = c.nextWatcher;
            return;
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

void PhysicsWorld::Impl::Reattach(ColliderBinding& c) {
    Resolve(c);
    c.structure = StructureOf(c.collider->Owner());
    if (c.role == Role::Own || c.role == Role::Grouped) c.tag.owner = c.attached;
}

inline Role PhysicsWorld::Impl::RoleOf(const ColliderBinding& c) const {
    const Collider& col = *c.collider;
    if (c.ownBody && c.ownBody->mode != BodyMode::Out && !col.IsTrigger()) return Role::Member;
    const bool grouped = c.kind != ShapeKind::Capsule && col.IsTrigger() && ((groupedLayers >> (col.Owner().GetLayer() & 31)) & 1u);
    return grouped ? Role::Grouped : Role::Own;
}

namespace {
/// Equal to the bit: what a shape was built for is compared as stored (cheaper than as numbers).
inline bool Same(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

inline bool PhysicsWorld::Impl::ShapeStale(const ColliderBinding& c, Role role, Vec3 dims, Vec3 scale) {
    const Collider& col = *c.collider;
    return role != c.role || !Same(dims, c.dims) || !Same(col.center_, c.center) || !Same(scale, c.scale) ||
           col.IsTrigger() != c.trigger || col.Owner().GetLayer() != c.layer;
}

inline bool PhysicsWorld::Impl::Quiet(const ColliderBinding& c) const {
    const Collider& col = *c.collider;
    const SceneObject& o = col.Owner();
    // A collider that follows its body's move (a laser's, in every step) is never quiet: that is
    // asked first, before the walk up the object's chain for its version.
    return !(c.ownBody && c.ownBody->hasTarget) && col.Enabled() && o.ActiveInHierarchy() && !c.resolve && c.role != Role::Out &&
           o.WorldVersion() == c.version && !ShapeStale(c, RoleOf(c), col.ShapeDimensions(), c.scale);
}

void PhysicsWorld::Impl::Rebuild(ColliderBinding& c, Role role, Vec3 dims, Vec3 scale) {
    const Collider& col = *c.collider;
    if (c.role != Role::Out) Leave(c, false);
    c.dims = dims;
    c.center = col.Center();
    c.scale = scale;
    c.trigger = col.IsTrigger();
    c.layer = col.Owner().GetLayer();
    delete c.shape;
    c.shape = col.MakeShape(scale);
    Enter(c, role);
}

inline void PhysicsWorld::Impl::Settle(ColliderBinding& c) {
    // Only what moved needs new bounds, and only what moved wakes sleeping bodies it touches.
    const int state = c.moved ? ACTIVE_TAG : ISLAND_SLEEPING;
    if (c.object->getActivationState() != state) c.object->forceActivationState(state);
    if (c.moved && c.partner != ColliderBinding::kNoPartner) Unsettle(c.partner);
    c.moved = false;
}

void PhysicsWorld::Impl::SyncCollider(ColliderBinding& c, bool forStep) {
    const Collider& col = *c.collider;
    const SceneObject& o = col.Owner();
    if (!col.Enabled() || !o.ActiveInHierarchy()) {
        if (c.role != Role::Out) Leave(c, true);
        return;
    }
    // An unchanged world version vouches for the pose, the scale and the chain of ancestors; the
    // version its own body's pull left vouches for the scale and the chain (see PullBodies).
    const uint32_t version = o.WorldVersion();
    const bool moved = version != c.version || c.role == Role::Out;
    const bool placed = moved && !(version == c.pulled && c.role != Role::Out);
    if (c.resolve || (placed && StructureOf(o) != c.structure)) Reattach(c);
    const Role role = RoleOf(c);
    const Vec3 scale = placed ? Abs(o.LossyScale()) : c.scale;
    const Vec3 dims = col.ShapeDimensions();
    if (ShapeStale(c, role, dims, scale))
        Rebuild(c, role, dims, scale);
    else if (role != Role::Member && (moved || (c.ownBody && c.ownBody->hasTarget)))
        Push(c, !forStep);
    c.version = version;
    if (forStep && c.role == Role::Own) Settle(c);
}

btTransform PhysicsWorld::Impl::PoseOf(const ColliderBinding& c) const {
    const SceneObject& o = c.collider->Owner();
    if (c.ownBody && c.ownBody->hasTarget) return btTransform(c.ownBody->turn.readBackBasis, TargetCenter(c));
    // Without an offset the volume sits at the object's cached position (TransformPoint of the
    // origin gives the same value).
    return btTransform(ToBt(o.Rotation()), ToBt(c.center == Vec3{} ? o.Position() : o.TransformPoint(c.center)));
}

void PhysicsWorld::Impl::Push(ColliderBinding& c, bool updateBounds) {
    c.moved = true;
    if (c.role == Role::Grouped) {
        // All the tests need (PoseOf's values, without the transform between); Ungroup places the object.
        if (c.ownBody && c.ownBody->hasTarget) {
            grouped[c.groupIndex].center = TargetCenter(c);
            if (c.kind == ShapeKind::Box) groupedNear[c.groupIndex].basis = c.ownBody->turn.readBackBasis;
        } else {
            const btTransform t = PoseOf(c);
            grouped[c.groupIndex].center = t.getOrigin();
            if (c.kind == ShapeKind::Box) groupedNear[c.groupIndex].basis = t.getBasis();
        }
        return;
    }
    const btTransform t = PoseOf(c);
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

inline void PhysicsWorld::Impl::ApplyPending(RigidbodyBinding& b) {
    Rigidbody& rb = *b.rigidbody;
    if (b.mode == BodyMode::Dynamic && (rb.force_ != Vec3{} || rb.impulse_ != Vec3{})) {
        b.body->activate(true);
        // Bullet integrates and then clears the force, so a force lasts exactly this step.
        if (rb.force_ != Vec3{}) b.body->applyCentralForce(ToBt(rb.force_));
        if (rb.impulse_ != Vec3{}) b.body->applyCentralImpulse(ToBt(rb.impulse_));
    }
    rb.ClearForces();
}

void PhysicsWorld::Impl::SyncBody(RigidbodyBinding& b, bool forStep) {
    if (b.mode == BodyMode::Out) return;
    const uint32_t version = b.rigidbody->Owner().WorldVersion();
    if (b.rebuild) {
        RebuildBody(b);
    } else {
        // Outside Bullet's world a hollow kinematic body's settings change nothing; they are all
        // applied again when it is rebuilt, the only way back in.
        if (!b.keptOut) ApplySettings(b, false);
        btRigidBody& body = *b.body;
        if (b.hasTarget || version != b.version) {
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
    b.version = version;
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
    // Without Bullet's default implicit gyroscopic term, which costs the solver a small implicit
    // solve per body and step: it keeps the spin of long thin shapes right, and the game's bodies
    // are boxes that tumble a few seconds at most.
    b.body->setFlags(b.body->getFlags() & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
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

inline void PhysicsWorld::Impl::PullPose(RigidbodyBinding& b, SceneObject& o, const btTransform& t) {
    const Vec3 position = FromBt(t.getOrigin());
    if (b.mode == BodyMode::Dynamic) {
        o.SetPositionAndRotation(position, FromBt(t.getRotation()));
        return;
    }
    // A kinematic body moved without a rotation asked turned with its object's own rotation, which
    // stands (nothing runs between the sync and the pull): the object keeps it to the bit instead
    // of taking Bullet's read-back of it, which can differ in the last bit and then again in the
    // next step's round trip.
    if (!b.turnAsked) {
        o.SetPosition(position);
        return;
    }
    // One asked to turn stands where its target put it, whose rotation is already read back.
    o.SetPositionAndRotation(position, FromBt(b.targetRotation));
}

void PhysicsWorld::Impl::PullBodies(btScalar keepStep) {
    for (RigidbodyBinding* bp : awakeBodies) {
        RigidbodyBinding& b = *bp;
        if (keepStep != 0 && b.inWorld && b.keptOut) {
            // What Bullet's saveKinematicState would have kept of the step for a body in its world.
            btRigidBody& body = *b.body;
            b.motionKept = true;
            b.motionStep = keepStep;
            b.motionFrom = body.getInterpolationWorldTransform();
            b.motionTo = body.getWorldTransform();
            body.setInterpolationWorldTransform(b.motionTo);
        }
        const bool dynamic = b.mode == BodyMode::Dynamic;
        const bool pull = b.inWorld && (dynamic ? b.body->isActive() : b.hasTarget);
        b.hasTarget = false;
        if (!pull) continue;
        SceneObject& o = b.rigidbody->Owner();
        // The object's own colliders are told below what the pull did, not through the object.
        ChangeWatcher* const watchers = o.SetChangeWatcher(nullptr);
        PullPose(b, o, b.body->getWorldTransform());
        o.SetChangeWatcher(watchers);
        // The body is where its object now is: nothing to push back next step, and its solid
        // colliders stay as they were matched. Its other colliders follow the object's new pose;
        // its scale and its chain of ancestors are as they were. The grouped triggers among them
        // are left unmarked: the next move pushes them (see Follow), or the next sync marks them.
        b.version = o.WorldVersion();
        for (auto* c = static_cast<ColliderBinding*>(watchers); c; c = c->nextWatcher) {
            if (c->role == Role::Member) {
                c->version = b.version;
                Unmark(*c);
                continue;
            }
            c->pulled = b.version;
            if (c->role == Role::Grouped)
                b.pulledGrouped = true;
            else
                Mark(*c);
        }
    }
}

}  // namespace skylatch
