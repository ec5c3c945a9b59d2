#pragma once
// Exact tests of a sphere against the shapes colliders are made of (sphere, capsule, box), in
// Bullet's types, for the grouped triggers the world tests apart from Bullet's broadphase.

#include <LinearMath/btTransform.h>

class btCollisionShape;

namespace skylatch {

/// Distance between the surfaces of the sphere (`center`, `radius`) and `shape` placed at `pose`,
/// negative when they overlap. False for a shape kind other than sphere, capsule or box.
bool SphereDistance(const btVector3& center, btScalar radius, const btCollisionShape& shape, const btTransform& pose,
                    btScalar& distance);

/// Distance from `point` to the segment from `a` to `b`.
btScalar SegmentDistance(const btVector3& point, const btVector3& a, const btVector3& b);

}  // namespace skylatch
