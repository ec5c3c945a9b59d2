#pragma once
#include "engine/prelude.h"

/// The target point a turret aims at and hands to its lasers.
enum class TurretTarget {
    target1 = 0,  ///< middle: child 1 of the TargetHolder
    target2 = 1,  ///< right: child 2
    target3 = 2,  ///< left: child 0
};

/// A turret of a level: faces its target point every frame and fires a pooled laser (pool 0)
/// from its shoot point every `fireRate` seconds, from its start hook until its timers are
/// cancelled. Scene contract: child 0 of its object is the shoot point.
class Turret : public Behaviour {
public:
    static void Describe(TypeBuilder<Turret>& t);

    /// Measures the initial distances, finds the shoot point and starts the "shootLazer" timer.
    void OnStart() override;
    /// Turns the turret toward its target point.
    void OnFrame() override;

    /// Fires one laser from pool 0; a pool with nothing to give makes this shot a no-op.
    void shootLazer();
    /// One random sway rotation; its completion callback calls it again.
    void StartAnimation();
    /// Cancels every repeating timer of this component, ending its fire.
    void CancelPoolObject();

    /// Blows up the turret on `turretObject`: hides every child of its parent (the object
    /// included), ends its fire, and clones its broken copy in its place with identity rotation,
    /// each piece pushed by an explosion force of 750 from the turret's position, radius 5.
    /// Returns the broken copy. A broken scene contract throws; the steps after it do not happen.
    static SceneObject& BreakApart(SceneObject& turretObject);

    /// The target point for `target` under the Player's FlightRig, or nullptr for a value outside
    /// the enumeration. Missing links of the rig throw.
    SceneObject* TargetPoint() const;

    TurretTarget target = TurretTarget::target1;
    /// A laser template nothing reads: the lasers come from pool 0.
    Ref<SceneObject> Lazer;
    /// Cloned in the turret's place when it is destroyed.
    Ref<SceneObject> brokenTurret;
    /// Child 0 of the own object, found by the start hook; lasers leave from it.
    Ref<SceneObject> shootPoint;
    float maxDistance = 0;  ///< unused
    float fireRate = 0;     ///< seconds between two shots
    float horizontalReference = 0;  ///< degrees: centre of the sway's x angle
    float verticalReference = 0;    ///< degrees: centre of the sway's y angle
    float horizontalRandom = 0;     ///< degrees: x angle drawn last
    float verticleRandom = 0;       ///< degrees: y angle drawn last
    float animationTime = 0;        ///< seconds per sway rotation
    float spawnDistance = 0;        ///< unused
    float spawnRetuenSpeed = 0;     ///< unused
    float randomRange = 0;          ///< degrees: half-width of both sway ranges
    bool isTest = false;            ///< unused
    float initialDistanceRight = 0;  ///< scene units to the right target point at start; unused
    float initialDistanceleft = 0;   ///< scene units to the left target point at start; unused
    float distRight = 0;             ///< unused
    float distLeft = 0;              ///< unused
};

/// One random sway rotation of a turret's object about its local x and y (angles drawn within
/// `halfWidth` degrees of the references into the two out fields), whose completion calls the
/// turret's "StartAnimation" again. Shared by the turret and the aiming turret.
void StartTurretSway(Behaviour& turret, float horizontalReference, float verticalReference, float halfWidth,
                     float animationTime, float& horizontalRandom, float& verticleRandom);
