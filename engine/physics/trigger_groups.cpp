// Many trigger spheres or boxes on a layer that does not meet itself (lasers, which meet the
// character and the level) would cost Bullet bounds, a broadphase update and a pair search each
// per step. Such a layer is grouped: its triggers leave Bullet and are tested after each step
// against the colliders of the layers it meets, exactly, with the poses Bullet's own contact search
// would use. The pairs join Bullet's in the touching list, so contacts begin and end as before.
//
// Most of those partners stay in place (the level's pickups, bombs and ground; the turrets turn
// where they stand). A grouped trigger keeps the few static partners near it, found where it
// stood; until it has moved as far as the nearest of the others could reach, or a partner came,
// went or settled, only those are tested. The partners that move (the character, falling pieces)
// are tested by every grouped one.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/physics/sphere_tests.h"
#include "engine/physics/trigger_box_pairs.h"
#include "engine/physics/world_impl.h"

namespace skylatch {

namespace {

/// Static partners within this gap of a grouped trigger are tested in every step; the others once
/// it has moved as far as the nearest of them.
constexpr btScalar kNearGap = 1;

bool SamePlace(const btTransform& a, const btTransform& b) {
    return std::memcmp(&a.getOrigin()[0], &b.getOrigin()[0], 3 * sizeof(btScalar)) == 0;
}
bool SameTurn(const btTransform& a, const btTransform& b) {
    for (int r = 0; r < 3; ++r)
        if (std::memcmp(&a.getBasis()[r][0], &b.getBasis()[r][0], 3 * sizeof(btScalar)) != 0) return false;
    return true;
}

/// No more than the distance from `point` to a shape within `reach` of `pose`'s origin, however
/// it is turned.
btScalar SphereGapTo(const btVector3& point, const btTransform& pose, btScalar reach) { return (point - pose.getOrigin()).length() - reach; }

/// No more than the distance from `point` to the shape at `pose` (zero inside it).
btScalar GapTo(const btVector3& point, const btCollisionShape& shape, const btTransform& pose, btScalar reach) {
    switch (shape.getShapeType()) {
        case SPHERE_SHAPE_PROXYTYPE:
            return SphereGapTo(point, pose, static_cast<const btSphereShape&>(shape).getRadius());
        case BOX_SHAPE_PROXYTYPE: {
            const btVector3 local = pose.invXform(point);
            const btVector3& half = static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin();
            const btVector3 q(std::max(std::fabs(local.x()) - half.x(), btScalar(0)), std::max(std::fabs(local.y()) - half.y(), btScalar(0)),
                              std::max(std::fabs(local.z()) - half.z(), btScalar(0)));
            return q.length();
        }
        default:
            return SphereGapTo(point, pose, reach);
    }
}

}  // namespace

bool PhysicsWorld::Impl::MeetsGrouped(int layer) const {
    for (uint32_t g = groupedLayers; g; g &= g - 1)
        if (owner.LayersCollide(layer, std::countr_zero(g))) return true;
    return false;
}

void PhysicsWorld::Impl::Count(const ColliderBinding& c, int delta) {
    const int layer = c.layer & 31;
    takingOn[layer] += delta;
    if (c.kind == ShapeKind::Capsule) capsulesOn[layer] += delta;
    if (Candidate(c)) {
        candidatesOn[layer] += delta;
        if (c.kind == ShapeKind::Box) boxCandidatesOn[layer] += delta;
    }
    countsChanged = true;
    if (c.role != Role::Grouped && groupedLayers && MeetsGrouped(c.layer)) partnersStale = true;
}

void PhysicsWorld::Impl::UpdateGroups() {
    const bool wanted = owner.groupTriggers || groupedLayers;
    if (!wanted || (!countsChanged && !refilter && owner.groupTriggers)) return;
    if (refilter) partnersStale = true;
    countsChanged = false;
    uint32_t layers = 0;
    for (int l = 0; l < 32 && owner.groupTriggers; ++l) {
        const bool was = (groupedLayers >> l) & 1u;
        if (owner.LayersCollide(l, l) || candidatesOn[l] < (was ? kGroupLeave : kGroupJoin)) continue;
        int partnerCount = 0;
        bool capsules = false;
        for (int m = 0; m < 32; ++m)
            if (m != l && owner.LayersCollide(l, m)) {
                partnerCount += takingOn[m];
                capsules = capsules || capsulesOn[m] > 0;
            }
        // A grouped box has no exact test against a capsule.
        if (boxCandidatesOn[l] > 0 && capsules) continue;
        if (partnerCount <= (was ? kGroupPartnersLeave : kGroupPartnersJoin)) layers |= 1u << l;
    }
    // Grouped colliders are tested against those in Bullet only: of two grouped layers that meet,
    // the lower stays grouped.
    for (int l = 0; l < 32; ++l)
        for (int m = l + 1; m < 32 && ((layers >> l) & 1u); ++m)
            if (((layers >> m) & 1u) && owner.LayersCollide(l, m)) layers &= ~(1u << m);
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
    const btTransform& t = c.object->getWorldTransform();
    GroupedNear near;
    btScalar radius;
    if (c.kind == ShapeKind::Box) {
        near.basis = t.getBasis();
        near.half = static_cast<const btBoxShape*>(c.shape)->getHalfExtentsWithMargin();
        radius = near.half.length();
    } else {
        radius = static_cast<const btSphereShape*>(c.shape)->getRadius();
    }
    grouped.push_back({t.getOrigin(), radius, &c});
    groupedNear.push_back(near);
}

void PhysicsWorld::Impl::RemoveGrouped(ColliderBinding& c) {
    grouped[c.groupIndex] = grouped.back();
    groupedNear[c.groupIndex] = groupedNear.back();
    grouped[c.groupIndex].binding->groupIndex = c.groupIndex;
    grouped.pop_back();
    groupedNear.pop_back();
}

void PhysicsWorld::Impl::FindPartners() {
    partnersStale = false;
    partners.clear();
    partnerReach.clear();
    for (auto& c : colliders) {
        c->partner = ColliderBinding::kNoPartner;
        if ((c->role == Role::Own || c->role == Role::Member) && MeetsGrouped(c->layer)) {
            c->partner = static_cast<uint32_t>(partners.size());
            partners.push_back(c.get());
            // A sphere about the partner's shape rules out the far ones without a root.
            btVector3 lo, hi;
            c->shape->getAabb(btTransform::getIdentity(), lo, hi);
            partnerReach.push_back(std::max(lo.length(), hi.length()) + kTouchSlop);
        }
    }
    // New partners count as static and unturned; their poses are read afresh.
    partnerMotion.assign(partners.size(), PartnerMotion{});
    restless.clear();
    partnerPoses.clear();
    ++nearEpoch;
}

void PhysicsWorld::Impl::PosePartners() {
    if (grouped.empty()) {
        partnerPoses.clear();  // read afresh when grouped triggers come back
        return;
    }
    if (partnersStale) FindPartners();
    const bool fresh = partnerPoses.size() != partners.size();
    bool sorted = fresh;  // mobile and still stand, unless a partner starts or stops moving
    if (fresh) {
        partnerPoses.resize(partners.size());
        for (PartnerMotion& m : partnerMotion) m.queued = false;
        restless.clear();
        for (size_t i = 0; i < partners.size(); ++i)
            if (PosePartner(i, true, sorted)) Unsettle(static_cast<uint32_t>(i));
    } else {
        // Those that stay restless are kept for the next step, in their order.
        size_t kept = 0;
        for (size_t k = 0; k < restless.size(); ++k) {
            const uint32_t i = restless[k];
            if (PosePartner(i, false, sorted))
                restless[kept++] = i;
            else
                partnerMotion[i].queued = false;
        }
        restless.resize(kept);
    }
    if (!sorted) return;
    mobile.clear();
    still.clear();
    for (size_t i = 0; i < partners.size(); ++i) (partnerMotion[i].inPlace >= kStill ? still : mobile).push_back(static_cast<uint16_t>(i));
}

bool PhysicsWorld::Impl::PosePartner(size_t i, bool fresh, bool& sorted) {
    const ColliderBinding* p = partners[i];
    btTransform& pose = partnerPoses[i];
    bool placed = fresh, turned = fresh;
    if (p->role == Role::Own) {
        // A collider of its own is awake in Bullet in the step it was moved into (see Settle);
        // asleep, it stands where it was.
        if (fresh || p->object->getActivationState() == ACTIVE_TAG) {
            const btTransform& t = p->object->getWorldTransform();
            placed = placed || !SamePlace(pose, t);
            turned = turned || !SameTurn(pose, t);
            pose = t;
        }
    } else {
        // Its place in its body; out of the world, skipped by the tests.
        btTransform t = btTransform::getIdentity();
        if (p->ownBody && p->ownBody->inWorld)
            t = p->ownBody->body->getWorldTransform() * btTransform(btQuaternion::getIdentity(), ToBt(Scaled(p->center, p->scale)));
        placed = placed || !SamePlace(pose, t);
        turned = turned || !SameTurn(pose, t);
        pose = t;
    }
    PartnerMotion& m = partnerMotion[i];
    const bool member = p->role != Role::Own;  // posed from its body in every step
    if (fresh) return member;
    if (!placed && !turned && m.inPlace >= kStill && m.unturned >= kStill) return member;
    const bool wasStatic = m.inPlace >= kStill, wasUnturned = m.unturned >= kStill;
    m.inPlace = placed ? 0 : static_cast<uint16_t>(std::min<int>(m.inPlace + 1, kStill));
    m.unturned = turned ? 0 : static_cast<uint16_t>(std::min<int>(m.unturned + 1, kStill));
    const bool isStatic = m.inPlace >= kStill, isUnturned = m.unturned >= kStill;
    // Moving now: every grouped trigger tests it from now on. Static from now on, or near by
    // another measure: the grouped ones find their near partners again.
    if (wasStatic != isStatic) sorted = true;
    if (isStatic && (!wasStatic || wasUnturned != isUnturned)) ++nearEpoch;
    return member || !isStatic || !isUnturned;
}

void PhysicsWorld::Impl::TestGrouped(uint32_t g, size_t i) {
    const GroupedSphere& s = grouped[g];
    ColliderBinding* a = s.binding;
    ColliderBinding* b = partners[i];
    const bool member = b->role == Role::Member;
    if (member && (!b->ownBody || !b->ownBody->inWorld)) return;
    if (!Interacts(a->tag, member ? b->ownBody->tag : b->tag, owner)) return;
    const btTransform& pose = partnerPoses[i];
    btScalar distance;
    bool touch = false;
    if (a->kind != ShapeKind::Box) {
        touch = SphereDistance(s.center, s.radius, *b->shape, pose, distance) && distance <= kTouchSlop;
    } else if (b->kind == ShapeKind::Sphere) {
        const GroupedNear& n = groupedNear[g];
        touch = SphereDistance(pose.getOrigin(), static_cast<const btSphereShape*>(b->shape)->getRadius(), *a->shape,
                               btTransform(n.basis, s.center), distance) &&
                distance <= kTouchSlop;
    } else if (b->kind == ShapeKind::Box) {
        // Taken in the order Bullet's box-box detector would take the pair.
        const GroupedNear& n = groupedNear[g];
        const btTransform own(n.basis, s.center);
        const btVector3& half = static_cast<const btBoxShape*>(b->shape)->getHalfExtentsWithMargin();
        touch = (a->serial < b->serial ? MeetBoxes(own, n.half, pose, half, kTouchSlop) : MeetBoxes(pose, half, own, n.half, kTouchSlop)) ==
                BoxesMeet::Touch;
    }
    if (!touch) return;
    if (a->serial > b->serial) std::swap(a, b);
    touching.push_back({PairKey(a->serial, b->serial), a, b, true});
}

void PhysicsWorld::Impl::FindNear(uint32_t g) {
    const GroupedSphere& s = grouped[g];
    GroupedNear& n = groupedNear[g];
    n.epoch = nearEpoch;
    n.anchor = s.center;
    n.count = 0;
    btScalar nearestFar = BT_LARGE_FLOAT;
    for (uint16_t i : still) {
        // A partner that turns is near by the sphere about it.
        const btScalar to = partnerMotion[i].unturned >= kStill ? GapTo(s.center, *partners[i]->shape, partnerPoses[i], partnerReach[i])
                                                                 : SphereGapTo(s.center, partnerPoses[i], partnerReach[i]);
        const btScalar gap = to - s.radius - kTouchSlop;
        if (gap > kNearGap) {
            nearestFar = std::min(nearestFar, gap);
        } else if (n.count <= GroupedNear::kMost) {
            if (n.count < GroupedNear::kMost) n.near[n.count] = i;
            ++n.count;
        }
    }
    n.reach = nearestFar;
}

void PhysicsWorld::Impl::GatherGrouped() {
    if (grouped.empty() || partnerPoses.size() != partners.size()) return;
    // One sphere about all the moving partners (mostly the character and what it carries, close
    // together) rules them all out for the grouped triggers far from it.
    btVector3 mobileCenter(0, 0, 0);
    btScalar mobileRadius = 0;
    if (!mobile.empty()) {
        for (uint16_t i : mobile) mobileCenter += partnerPoses[i].getOrigin();
        mobileCenter /= static_cast<btScalar>(mobile.size());
        for (uint16_t i : mobile)
            mobileRadius = std::max(mobileRadius, (partnerPoses[i].getOrigin() - mobileCenter).length() + partnerReach[i]);
    }
    auto test = [this](uint32_t g, uint16_t i) {
        const btScalar near = partnerReach[i] + grouped[g].radius;
        if ((grouped[g].center - partnerPoses[i].getOrigin()).length2() <= near * near) TestGrouped(g, i);
    };
    for (uint32_t g = 0; g < static_cast<uint32_t>(grouped.size()); ++g) {
        const GroupedSphere& s = grouped[g];
        // The moving partners.
        if (!mobile.empty()) {
            const btScalar near = mobileRadius + s.radius;
            if ((s.center - mobileCenter).length2() <= near * near)
                for (uint16_t i : mobile) test(g, i);
        }
        // The static ones near it.
        if (still.empty()) continue;
        GroupedNear& n = groupedNear[g];
        if (n.epoch != nearEpoch || (s.center - n.anchor).length2() >= n.reach * n.reach) FindNear(g);
        if (n.count > GroupedNear::kMost)
            for (uint16_t i : still) test(g, i);
        else
            for (int k = 0; k < n.count; ++k) test(g, n.near[k]);
    }
}

}  // namespace skylatch
