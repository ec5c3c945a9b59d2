/*
 * Makes sure the object has a rigid body at creation, then overwrites its constraint and collision
 * settings, whether the body was found or added.
 */
#include "audio/do_not_penetrate.h"

#include <limits>

#include "engine/scene/registration.h"

namespace Quorvel::SkyLatch {

void DoNotPenetrate::Describe(TypeBuilder<DoNotPenetrate>& t) { t.Field("_rb", &DoNotPenetrate::_rb); }

void DoNotPenetrate::OnCreate() {
    Rigidbody* body = Owner().GetComponent<Rigidbody>();
    _rb = body ? body : &Owner().AddComponent<Rigidbody>();
    _rb->constraints = skylatch::kFreezeAll;
    _rb->angularDrag = 0;
    _rb->collisionDetection = CollisionDetection::ContinuousSpeculative;
    _rb->maxDepenetrationVelocity = std::numeric_limits<float>::infinity();
}

}  // namespace Quorvel::SkyLatch

// Registered under the bare class name, without the namespace.
SKYLATCH_REGISTER_NAMED(Quorvel::SkyLatch::DoNotPenetrate, "DoNotPenetrate")
