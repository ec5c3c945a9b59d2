#pragma once
#include "engine/prelude.h"

namespace Quorvel::SkyLatch {

/// Locks the rigid body of its object in place once, when the object is created.
class DoNotPenetrate : public Behaviour {
public:
    static void Describe(TypeBuilder<DoNotPenetrate>& t);
    /// Finds (or adds) the rigid body and freezes all six degrees of freedom.
    void OnCreate() override;

    Ref<Rigidbody> _rb;
};

}  // namespace Quorvel::SkyLatch
