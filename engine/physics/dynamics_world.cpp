#include "engine/physics/dynamics_world.h"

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

namespace {
/// In m_nonStaticRigidBodies.
inline bool MovingBody(const btCollisionObject& o) {
    return o.getInternalType() == btCollisionObject::CO_RIGID_BODY && !o.isStaticObject();
}
}  // namespace

// Bullet refreshes the bounds of every active object in the order of the world's array; a call
// moves the object's entry in the broadphase tree and may find new pairs there, so the order is
// kept: the named objects and the active bodies, sorted by their place in that array.
void DynamicsWorld::updateAabbs() {
    if (m_forceUpdateAllAabbs) return btDiscreteDynamicsWorld::updateAabbs();
    bounded_.resize(0);
    for (int i = 0; i < moving_.size(); ++i)
        if (moving_[i]->isActive() && !MovingBody(*moving_[i])) bounded_.push_back(moving_[i]);
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
        if (m_nonStaticRigidBodies[i]->isActive()) bounded_.push_back(m_nonStaticRigidBodies[i]);
    // A dozen objects, mostly in order already.
    for (int i = 1; i < bounded_.size(); ++i) {
        btCollisionObject* o = bounded_[i];
        int j = i;
        for (; j > 0 && bounded_[j - 1]->getWorldArrayIndex() > o->getWorldArrayIndex(); --j) bounded_[j] = bounded_[j - 1];
        bounded_[j] = o;
    }
    for (int i = 0; i < bounded_.size(); ++i) UpdateBounds(bounded_[i]);
}

namespace {
inline void BoundsOf(const btCollisionShape& shape, const btTransform& t, btVector3& lo, btVector3& hi) {
    if (shape.getShapeType() == BOX_SHAPE_PROXYTYPE) {
        const btBoxShape& box = static_cast<const btBoxShape&>(shape);
        btTransformAabb(box.getHalfExtentsWithoutMargin(), box.getMargin(), t, lo, hi);
    } else {
        shape.getAabb(t, lo, hi);
    }
}
}  // namespace

void DynamicsWorld::UpdateBounds(btCollisionObject* o) {
    const btCollisionShape& shape = *o->getCollisionShape();
    btVector3 lo, hi;
    BoundsOf(shape, o->getWorldTransform(), lo, hi);
    const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
    lo -= threshold;
    hi += threshold;
    if (getDispatchInfo().m_useContinuous && o->getInternalType() == btCollisionObject::CO_RIGID_BODY &&
        !o->isStaticOrKinematicObject()) {
        btVector3 lo2, hi2;
        BoundsOf(shape, o->getInterpolationWorldTransform(), lo2, hi2);
        lo2 -= threshold;
        hi2 += threshold;
        lo.setMin(lo2);
        hi.setMax(hi2);
    }
    // Bounds too large for a moving object take Bullet's own path, which withdraws it.
    if (!o->isStaticObject() && !((hi - lo).length2() < btScalar(1e12))) return updateSingleAabb(o);
    m_broadphasePairCache->setAabb(o->getBroadphaseHandle(), lo, hi, m_dispatcher1);
}

bool DynamicsWorld::Idle() const {
    if (m_constraints.size() > 0 || m_predictiveManifolds.size() > 0) return false;
    for (int i = 0; i < m_collisionObjects.size(); ++i)
        if (!m_collisionObjects[i]->isStaticOrKinematicObject()) return false;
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
