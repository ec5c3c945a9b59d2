#pragma once
#include "engine/prelude.h"

/// The aiming turret: aims its shoot point at `playerLookObject` every frame and emits one
/// straight laser (a clone of `Lazer`) per frame, which follows the current aim. Scene contract:
/// child 0 of its object is the shoot point.
class TurretLookAt : public Behaviour {
public:
    static void Describe(TypeBuilder<TurretLookAt>& t);

    /// Finds the shoot point.
    void OnStart() override;
    /// Aims, draws the aim as a debug line, updates `spawnDistance` and `moveDirection`, and
    /// clones one straight laser at the aim origin.
    void OnFrame() override;

    /// Clones one straight laser `spawnDistance` ahead of the aim origin. Nothing in the game
    /// calls it.
    void shootLazer();
    /// One small random sway rotation; its completion callback calls it again.
    void StartAnimation();
    /// The rotation that looks along `moveDirection`, worked out once for each aim: the turret
    /// and every straight laser it emitted turn to it in a frame.
    Quat AimRotation() const;

    /// Template of the straight laser; carries a LazerLookAt.
    Ref<SceneObject> Lazer;
    Ref<SceneObject> shootPoint;
    float maxDistance = 0;  ///< unused: the aiming ray is unbounded
    float fireRate = 0;     ///< unused
    float horizontalReference = 0;  ///< degrees, centre of the sway's x angle
    float verticalReference = 0;    ///< degrees, centre of the sway's y angle
    float horizontalRandom = 0;     ///< degrees, x angle drawn last
    float verticleRandom = 0;       ///< degrees, y angle drawn last
    float animationTime = 0;        ///< seconds per sway rotation
    /// Scene units ahead of the aim origin for shootLazer; lowered every frame while above 2.
    float spawnDistance = 0;
    float spawnRetuenSpeed = 0;  ///< scene units per frame taken off spawnDistance
    Ref<skylatch::LineRenderer> lr;  ///< unused
    Ref<SceneObject> playerLookObject;
    /// The current aim (unit length), rewritten every frame; every straight laser follows it.
    Vec3 moveDirection;
    float bulletFire = 0;  ///< unused
    float nextFire = 0;    ///< unused

private:
    /// A straight laser at `position`, following this turret.
    void Emit(Vec3 position);

    // AimRotation's last answer and the direction it was for (compared by its bits).
    mutable Vec3 aimedDirection_;
    mutable Quat aimRotation_;
    mutable bool aimKnown_ = false;
};
