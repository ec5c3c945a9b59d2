/*
 * Reduces each supported shape to a core (a point, a segment or a box) and measures from the
 * sphere's centre to it, then subtracts the radii or margin around both. Only the box case gives a
 * depth inside its core; the others bottom out at minus the summed radii.
 */
#include "engine/physics/sphere_tests.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <algorithm>
#include <cmath>

namespace skylatch {

namespace {

/// Signed distance from a point to a box as Bullet's sphere-box test sees it: the box within its
/// margin (half extents `core`), grown by the margin, which rounds its edges and corners.
btScalar BoxDistance(const btVector3& p, const btVector3& core, btScalar margin) {
    // Per axis, positive beyond the core's face and negative within it. With core (1, 1, 1) and
    // margin 0.04, the point (3, 0, 0) gives (2, -1, -1) and a distance of 1.96; the box's centre
    // gives -1.04.
    const btVector3 q(std::fabs(p.x()) - core.x(), std::fabs(p.y()) - core.y(), std::fabs(p.z()) - core.z());
    const btVector3 outside(std::max(q.x(), btScalar(0)), std::max(q.y(), btScalar(0)), std::max(q.z(), btScalar(0)));
    return outside.length() + std::min(std::max(q.x(), std::max(q.y(), q.z())), btScalar(0)) - margin;
}

}  // namespace

bool SphereDistance(const btVector3& center, btScalar radius, const btCollisionShape& shape, const btTransform& pose,
                    btScalar& distance) {
    switch (shape.getShapeType()) {
        case SPHERE_SHAPE_PROXYTYPE:
            distance = (center - pose.getOrigin()).length() - radius - static_cast<const btSphereShape&>(shape).getRadius();
            return true;
        case CAPSULE_SHAPE_PROXYTYPE: {
            const auto& capsule = static_cast<const btCapsuleShape&>(shape);
            btVector3 half(0, 0, 0);
            // Bullet's half height leaves out the round caps, so this is the end of the inner
            // segment.
            half[capsule.getUpAxis()] = capsule.getHalfHeight();
            distance = SegmentDistance(center, pose * -half, pose * half) - radius - capsule.getRadius();
            return true;
        }
        case BOX_SHAPE_PROXYTYPE: {
            const auto& box = static_cast<const btBoxShape&>(shape);
            // invXform transposes the basis to invert it, so the pose must hold rotation without
            // scale.
            distance = BoxDistance(pose.invXform(center), box.getHalfExtentsWithoutMargin(), box.getMargin()) - radius;
            return true;
        }
        default:
            // The distance is left unwritten here.
            return false;
    }
}

btScalar SegmentDistance(const btVector3& p, const btVector3& a, const btVector3& b) {
    const btVector3 ab = b - a;
    const btScalar len2 = ab.length2();
    // Clamping keeps the nearest point between the ends; a segment of zero length is treated as
    // the point a.
    const btScalar t = len2 > 0 ? std::clamp((p - a).dot(ab) / len2, btScalar(0), btScalar(1)) : btScalar(0);
    return (p - (a + ab * t)).length();
}

}  // namespace skylatch
