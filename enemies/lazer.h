#pragma once
#include <vector>

#include "engine/prelude.h"

/// A turret laser, taken from pool 0 and launched by a Turret. It flies straight along the
/// rotation it was launched with, in physics steps, and deactivates itself (returning to the
/// pool) 1 scaled second after first coming within 10 units of its target point, or at once
/// on touching the character or a spark. Touching the bird kills it.
class Lazer : public Behaviour {
public:
    static void Describe(TypeBuilder<Lazer>& t);

    /// First activation only: limits how fast the body is pushed out of overlaps.
    void OnStart() override;
    /// Every fixed step while flying.
    void OnPhysics() override { Homingmissile(); }
    /// Resolves contacts with the bird, the character and the sparks.
    void OnTrigger(Collider& other) override;

    /// One physics step of flight, then the expiry test.
    void Homingmissile();
    /// Ends the flight now: deactivates the laser and ends its routines.
    void Deactivate();

    float speed = 0;          ///< scene units per second along the forward axis
    float rotationSpeed = 0;  ///< unused
    float dist = 0;           ///< unused
    float mindist = 0;        ///< unused
    Ref<SceneObject> rocketLocalTrans;  ///< never set, unused
    float focusDistance = 5;            ///< unused
    bool isLookingAtObject = true;      ///< set by every launch, unused
    /// The target point the laser was fired at; decides only when it expires.
    Ref<SceneObject> target;
    Vec3 offset;  ///< unused
    Ref<Rigidbody> rb;
    std::vector<Ref<ParticleEffect>> sparks;  ///< unused

private:
    /// Deactivates the laser 1 scaled second after it started.
    Routine DelayDeactive();
    void KillBird();
    void HitPlayer();
    void HitSpark();
};
