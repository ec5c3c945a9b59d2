#pragma once
// Box against box when at least one of the two is a trigger. The game only needs to know whether
// such a pair touches, yet Bullet's box-box algorithm clips faces, adds up to four contact points
// and refreshes them in every step, mostly for a laser that stays inside a large volume. This one
// answers the same question as Bullet's detector, decided the same way with the same arithmetic,
// and keeps one point in the pair's manifold while the boxes touch, so that the contacts are read
// from the manifolds as for every other pair. Solid box pairs and the parts of compounds keep
// Bullet's algorithm. Private to engine/physics.

#include <btBulletCollisionCommon.h>

namespace skylatch {

/// How two boxes meet as Bullet's box-box detector sees them.
enum class BoxesMeet {
    Apart,  ///< separated on one of the 15 axes (with the detector's tolerances): no point
    Touch,  ///< the detector's contact has a point no farther apart than the slop
    Graze,  ///< not apart, yet no such point (edges that only just miss, a face clipped away)
};

/// How the boxes (half extents with margin, as the detector uses them) meet at these poses, to
/// the bit as the detector decides it. Box `a` is the pair's first object, as the detector takes it.
BoxesMeet MeetBoxes(const btTransform& a, const btVector3& halfA, const btTransform& b, const btVector3& halfB, btScalar slop);

/// Makes the box-box algorithm of a pair when Bullet first tests it (its broadphase bounds
/// overlap): ours when either object has no contact response and neither box is a part of a
/// compound shape, else Bullet's own. A change of the
/// trigger flag takes the collider out of the world and back, which makes the pair anew.
class BoxPairCreateFunc final : public btCollisionAlgorithmCreateFunc {
public:
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
                                                   const btCollisionObjectWrapper* body1) override;
};

/// Puts BoxPairCreateFunc in the dispatcher's table for box-box pairs (it is stateless and shared).
void UseTriggerBoxPairs(btCollisionDispatcher& dispatcher);

}  // namespace skylatch
