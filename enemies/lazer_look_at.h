#pragma once
#include "engine/prelude.h"

class TurretLookAt;

/// A straight laser of an aiming turret: turns to the turret's current aim and moves `speed`
/// along it every frame; destroyed 1 second after first coming within 5 units of the character.
/// It does no damage.
class LazerLookAt : public Behaviour {
public:
    static void Describe(TypeBuilder<LazerLookAt>& t);

    /// Finds the rigid body.
    void OnStart() override;
    void OnFrame() override;

    float speed = 0;  ///< scene units per rendered frame
    float dist = 0;   ///< scene units to the character, measured last frame
    /// The aiming turret that cloned this laser; set right after cloning.
    Ref<TurretLookAt> turret;
    Ref<Rigidbody> rb;  ///< unused
};
