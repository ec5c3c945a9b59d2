// The contacts of a step: the pairs touching after it and those that began.
#include <algorithm>
#include <string>

#include "engine/physics/world_impl.h"

namespace skylatch {

// Rebuilds `touching` from Bullet's manifolds and the grouped triggers, then compares its keys
// with `previous`, so it must run once after each step.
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
            // Bullet keeps points for shapes still slightly apart, with a positive distance; a gap
            // up to kTouchSlop counts as touching.
            if (p.getDistance() > kTouchSlop) continue;
            // A tag without a collider stands for a compound body, whose child index can differ
            // from point to point, so the members are looked up per point.
            ColliderBinding* a = ta.collider ? ta.collider : MemberAt(*ta.body, p.m_index0);
            ColliderBinding* b = tb.collider ? tb.collider : MemberAt(*tb.body, p.m_index1);
            if (!a || !b || a == b) continue;
            // Lower serial first: serials 7 and 3 give the same key as 3 and 7.
            if (a->serial > b->serial) std::swap(a, b);
            touching.push_back({PairKey(a->serial, b->serial), a, b, a->trigger || b->trigger});
            if (ta.collider && tb.collider) break;  // one touching point is enough for two plain shapes
        }
    }
    GatherGrouped();
    // Both std::unique and next step's binary search need key order.
    std::sort(touching.begin(), touching.end(), [](const Contact& x, const Contact& y) { return x.key < y.key; });
    touching.erase(std::unique(touching.begin(), touching.end(), [](const Contact& x, const Contact& y) { return x.key == y.key; }),
                   touching.end());
    began.clear();
    for (const Contact& c : touching)
        if (!std::binary_search(previous.begin(), previous.end(), c.key))
            began.push_back({Ref<Collider>(c.a->collider), Ref<Collider>(c.b->collider), c.trigger});
    // Replaced only after the comparison above: with keys {1, 2} before and {2, 4} now, only 4
    // began.
    previous.clear();
    for (const Contact& c : touching) previous.push_back(c.key);
}

// Removal keeps the order; a purged pair found touching at the next gathering counts as begun
// again.
void PhysicsWorld::Impl::PurgePairs(uint32_t serial) {
    previous.erase(std::remove_if(previous.begin(), previous.end(), [&](uint64_t k) { return PairHas(k, serial); }),
                   previous.end());
}

const std::vector<BegunContact>& PhysicsWorld::BegunContacts() const { return impl_->began; }

std::string PhysicsWorld::TakeRefusedPairsReport() {
    if (!impl_->filter.refused || pairsReported_) return {};
    pairsReported_ = true;
    return "physics: more than " + std::to_string(PairFilter::kMaxPairs) +
           " pairs of overlapping colliders; the ones past it do not touch";
}

}  // namespace skylatch
