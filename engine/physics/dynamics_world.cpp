#include "engine/physics/dynamics_world.h"

#include <typeinfo>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace skylatch {

btScalar DynamicsWorld::DampingFactor(btScalar damping, btScalar step) {
    for (int i = 0; i < knownFactors_; ++i)
        if (factors_[i].damping == damping && factors_[i].step == step) return factors_[i].factor;
    const Factor f{damping, step, btPow(btScalar(1) - damping, step)};
    factors_[nextFactor_] = f;
    nextFactor_ = (nextFactor_ + 1) % kFactors;
    if (knownFactors_ < kFactors) ++knownFactors_;
    return f.factor;
}

// The base's loop, with applyDamping's two products taking their factors from the table.
void DynamicsWorld::predictUnconstraintMotion(btScalar step) {
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody& body = *m_nonStaticRigidBodies[i];
        if (body.isStaticOrKinematicObject()) continue;
        btVector3 linear = body.getLinearVelocity(), angular = body.getAngularVelocity();
        linear *= DampingFactor(body.getLinearDamping(), step);
        angular *= DampingFactor(body.getAngularDamping(), step);
        body.setLinearVelocity(linear);
        body.setAngularVelocity(angular);
        body.predictIntegratedTransform(step, body.getInterpolationWorldTransform());
    }
}

// A body without a motion threshold never sweeps: Bullet would only reset its hit fraction.
void DynamicsWorld::createPredictiveContacts(btScalar step) {
    releasePredictiveContacts();
    const bool continuous = getDispatchInfo().m_useContinuous;
    sweeping_.resize(0);
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        if (continuous && body->getCcdSquareMotionThreshold() != 0)
            sweeping_.push_back(body);
        else
            body->setHitFraction(1);
    }
    if (sweeping_.size() > 0) createPredictiveContactsInternal(&sweeping_[0], sweeping_.size(), step);
}

// Bullet's loop over the world's objects, the active ones refreshed in the array's order (a
// refresh moves the object's entry in the broadphase tree and may find new pairs there).
void DynamicsWorld::updateAabbs() {
    if (m_forceUpdateAllAabbs) return btDiscreteDynamicsWorld::updateAabbs();
    btCollisionObject* const* objects = m_collisionObjects.size() > 0 ? &m_collisionObjects[0] : nullptr;
    for (int i = 0, n = m_collisionObjects.size(); i < n; ++i)
        if (objects[i]->isActive()) UpdateBounds(objects[i]);
}

namespace {
/// The shape's bounds at `t`, widened by `slop`, as updateSingleAabb computes them.
inline void BoundsOf(const btCollisionShape& shape, const btTransform& t, btScalar slop, btVector3& lo, btVector3& hi) {
    const btVector3 threshold(slop, slop, slop);
    if (shape.getShapeType() != BOX_SHAPE_PROXYTYPE) {
        shape.getAabb(t, lo, hi);
        lo -= threshold;
        hi += threshold;
        return;
    }
    const btBoxShape& box = static_cast<const btBoxShape&>(shape);
#if defined(__SSE2__)
    // btTransformAabb's arithmetic lane by lane: the half extents with the margin, through the
    // basis's absolute rows (each sum in its order), about the origin, then the slop; the fourth
    // lane is zero, as Bullet's vectors leave it.
    const btMatrix3x3& basis = t.getBasis();
    const __m128 sign = _mm_set1_ps(-0.f);
    __m128 c0 = _mm_andnot_ps(sign, _mm_loadu_ps(basis[0].m_floats));
    __m128 c1 = _mm_andnot_ps(sign, _mm_loadu_ps(basis[1].m_floats));
    __m128 c2 = _mm_andnot_ps(sign, _mm_loadu_ps(basis[2].m_floats));
    __m128 c3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    const __m128 half = _mm_add_ps(_mm_loadu_ps(box.getHalfExtentsWithoutMargin().m_floats), _mm_set1_ps(box.getMargin()));
    const __m128 extent = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(half, half, 0x00), c0), _mm_mul_ps(_mm_shuffle_ps(half, half, 0x55), c1)),
                                     _mm_mul_ps(_mm_shuffle_ps(half, half, 0xaa), c2));
    const __m128 center = _mm_loadu_ps(t.getOrigin().m_floats);
    const __m128 widen = _mm_set1_ps(slop);
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    _mm_storeu_ps(lo.m_floats, _mm_and_ps(xyz, _mm_sub_ps(_mm_sub_ps(center, extent), widen)));
    _mm_storeu_ps(hi.m_floats, _mm_and_ps(xyz, _mm_add_ps(_mm_add_ps(center, extent), widen)));
#else
    btTransformAabb(box.getHalfExtentsWithoutMargin(), box.getMargin(), t, lo, hi);
    lo -= threshold;
    hi += threshold;
#endif
}
}  // namespace

// What btDbvtBroadphase::setAabb does for a proxy of its moving set whose new bounds lie inside
// its leaf's (the bounds Bullet's prediction and margin widened): the tree stays as it is, no
// pair is searched, and the proxy is counted as updated in the current stage. Most of a laser's
// or a falling piece's steps end here.
inline bool DynamicsWorld::StillInLeaf(btBroadphaseProxy* handle, const btVector3& lo, const btVector3& hi) {
    if (m_broadphasePairCache != knownBroadphase_) {
        knownBroadphase_ = m_broadphasePairCache;
        dbvt_ = typeid(*m_broadphasePairCache) == typeid(btDbvtBroadphase) ? static_cast<btDbvtBroadphase*>(m_broadphasePairCache) : nullptr;
    }
    if (!dbvt_) return false;
    auto* proxy = static_cast<btDbvtProxy*>(handle);
    if (proxy->stage == btDbvtBroadphase::STAGECOUNT) return false;  // in the fixed set: it moves over
    // Inside the leaf's bounds, and so touching them (none of the six is NaN).
    const btDbvtVolume& leaf = proxy->leaf->volume;
#if defined(__SSE2__)
    const __m128 l = _mm_loadu_ps(lo.m_floats), h = _mm_loadu_ps(hi.m_floats);
    const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(_mm_loadu_ps(leaf.Mins().m_floats), l), _mm_cmpge_ps(_mm_loadu_ps(leaf.Maxs().m_floats), h)),
                                     _mm_cmple_ps(l, h));
    if ((_mm_movemask_ps(inside) & 7) != 7) return false;
#else
    const btDbvtVolume aabb = btDbvtVolume::FromMM(lo, hi);
    if (!Intersect(leaf, aabb) || !leaf.Contain(aabb)) return false;
#endif
    ++dbvt_->m_updates_call;
    // Out of its stage's list, into the current one's front.
    btDbvtProxy*& from = dbvt_->m_stageRoots[proxy->stage];
    if (proxy->links[0])
        proxy->links[0]->links[1] = proxy->links[1];
    else
        from = proxy->links[1];
    if (proxy->links[1]) proxy->links[1]->links[0] = proxy->links[0];
    proxy->m_aabbMin = lo;
    proxy->m_aabbMax = hi;
    proxy->stage = dbvt_->m_stageCurrent;
    btDbvtProxy*& to = dbvt_->m_stageRoots[dbvt_->m_stageCurrent];
    proxy->links[0] = nullptr;
    proxy->links[1] = to;
    if (to) to->links[0] = proxy;
    to = proxy;
    return true;
}

void DynamicsWorld::UpdateBounds(btCollisionObject* o) {
    const btCollisionShape& shape = *o->getCollisionShape();
    btVector3 lo, hi;
    BoundsOf(shape, o->getWorldTransform(), gContactBreakingThreshold, lo, hi);
    if (getDispatchInfo().m_useContinuous && o->getInternalType() == btCollisionObject::CO_RIGID_BODY &&
        !o->isStaticOrKinematicObject()) {
        btVector3 lo2, hi2;
        BoundsOf(shape, o->getInterpolationWorldTransform(), gContactBreakingThreshold, lo2, hi2);
        lo.setMin(lo2);
        hi.setMax(hi2);
    }
    // Bounds too large for a moving object take Bullet's own path, which withdraws it.
    if (!o->isStaticObject() && !((hi - lo).length2() < btScalar(1e12))) return updateSingleAabb(o);
    if (!StillInLeaf(o->getBroadphaseHandle(), lo, hi)) m_broadphasePairCache->setAabb(o->getBroadphaseHandle(), lo, hi, m_dispatcher1);
}

bool DynamicsWorld::Idle() const {
    if (m_constraints.size() > 0 || m_predictiveManifolds.size() > 0) return false;
    // Only the rigid bodies that entered as not static can be dynamic (see the class comment);
    // the many other objects need no look.
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
        if (!m_nonStaticRigidBodies[i]->isStaticOrKinematicObject()) return false;
    return true;
}

// Without a dynamic object Bullet's islands hold nothing: the island manager would only reset the
// tags that the next islands set again before the solver reads them, and wake nothing (activate
// leaves static and kinematic objects as they are); the solver would get no body and no contact.
void DynamicsWorld::calculateSimulationIslands() {
    idle_ = Idle();
    if (!idle_) btDiscreteDynamicsWorld::calculateSimulationIslands();
}

void DynamicsWorld::solveConstraints(btContactSolverInfo& info) {
    if (!idle_) btDiscreteDynamicsWorld::solveConstraints(info);
}

}  // namespace skylatch
