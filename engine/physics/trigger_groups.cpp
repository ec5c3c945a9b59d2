// Many trigger spheres on a layer that meets only a few colliders (lasers against the character)
// would cost Bullet a broadphase update and pair search each per step. Such a layer is grouped:
// its trigger spheres leave Bullet and are tested after each step against the colliders of the
// layers it meets, exactly, with the poses Bullet's own contact search would use. The pairs join
// Bullet's in the touching list, so contacts begin and end as before.
#include <algorithm>
#include <bit>

#include "engine/physics/sphere_tests.h"
#include "engine/physics/world_impl.h"

namespace skylatch {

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

}  // namespace skylatch
