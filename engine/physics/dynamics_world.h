#pragma once
// Bullet's discrete dynamics world, less the work of a step whose result no body uses.

#include <btBulletDynamicsCommon.h>

namespace skylatch {

/// Steps exactly as btDiscreteDynamicsWorld does, pose for pose and velocity for velocity, with
/// two savings for the many small dynamic bodies the game drops:
/// - the predictive contacts are searched for the bodies with a continuous motion threshold only;
///   for the others Bullet predicts the step's motion just to compare it with a threshold of 0;
/// - the damping factors, a power per body and velocity in every step, are computed once per
///   damping and step length;
/// - a step in which every object is static or kinematic and no constraint is added skips the
///   simulation islands and the solver, which find nothing to do then;
/// - a box's bounds are computed in place, as Bullet's box computes them, and bounds that stay
///   inside their entry of Bullet's tree are stored as its broadphase stores them, without the
///   tree's update.
/// The bodies in this world must not use Bullet's additional damping (off unless asked for in
/// the body's construction info), which the damping here leaves out. Its objects that are not
/// rigid bodies must be static or kinematic, and a rigid body must not lose its static flag while
/// in the world (Bullet would not integrate it either): the idle test looks at the other bodies only.
class DynamicsWorld final : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

    void solveConstraints(btContactSolverInfo& info) override;
    void updateAabbs() override;

protected:
    void predictUnconstraintMotion(btScalar step) override;
    void createPredictiveContacts(btScalar step) override;
    void calculateSimulationIslands() override;

private:
    /// Nothing moves by the solver: no object takes part in an island, no constraint is added.
    bool Idle() const;
    /// Decided with the islands of the step, for its solver.
    bool idle_ = false;

    /// btPow(1 - damping, step), as btRigidBody::applyDamping computes it.
    btScalar DampingFactor(btScalar damping, btScalar step);

    struct Factor {
        btScalar damping, step, factor;
    };
    /// The last few factors computed: the game's bodies share two or three dampings.
    static constexpr int kFactors = 4;
    Factor factors_[kFactors] = {};
    int knownFactors_ = 0, nextFactor_ = 0;
    /// The bodies of the step that sweep ahead for predictive contacts; kept to allocate once.
    btAlignedObjectArray<btRigidBody*> sweeping_;
    /// updateSingleAabb's work, with a box's bounds computed in place.
    void UpdateBounds(btCollisionObject* o);
    /// Bullet's broadphase setAabb when the bounds stay inside the proxy's leaf of the tree;
    /// false, and nothing done, otherwise.
    bool StillInLeaf(btBroadphaseProxy* handle, const btVector3& lo, const btVector3& hi);
    const btBroadphaseInterface* knownBroadphase_ = nullptr;
    btDbvtBroadphase* dbvt_ = nullptr;  // the broadphase, when it is Bullet's tree exactly
};

}  // namespace skylatch
