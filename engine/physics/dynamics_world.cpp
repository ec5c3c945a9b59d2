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
