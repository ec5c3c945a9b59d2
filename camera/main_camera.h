#pragma once
#include <vector>

#include "engine/prelude.h"

/// The camera's component: follows the FlightRig while flying, swings into the attack view after
/// the landing, presses the hand, and runs the tap attack and the level-complete celebration.
class MainCamera : public Behaviour {
public:
    static void Describe(TypeBuilder<MainCamera>& t);
    static Ref<MainCamera> Instance(Engine& engine) { return instance.Get(engine); }

    /// Starts the sustained shake, turns the follow on and expects three turrets.
    void OnStart() override;
    /// After all frame hooks: keeps the camera at the rig's position plus `offset` while following.
    void OnLateFrame() override;
    /// The tap of the attack time.
    void OnFrame() override;

    /// One hand press: a dip of 0.075 along world z in 0.1 s, then ReAnimateHand.
    void AnimateHand();
    /// The return of a press: 0.075 back along world z in 0.1 s.
    void ReAnimateHand();
    /// The landing camera moves; their end calls EnableHand.
    void AfterLandPlayer();
    /// Tucks the character away and shows the hand at its attack pose.
    void EnableHand();

    /// Completion of an orb that missed: deactivates it.
    void DestroyPower(Ref<SceneObject> power);
    /// Completion of an orb that reached a turret: `destroyObjectsOnComplete` is (turret, orb).
    void DestroyTurret(const std::vector<Ref<SceneObject>>& destroyObjectsOnComplete);
    /// Confetti on, and the endless celebration sound.
    void StartConfett();
    /// Plays "Confett" at 0 and 2 scaled seconds, then starts itself again at 2.5.
    Routine DelaySound();

    Ref<SceneObject> PowerSpawn;  ///< orb template, cloned once per tap
    Vec3 offset;                  ///< world offset from the FlightRig while following
    bool isFollowPlayer = false;
    bool isAttackEnemyTime = false;  ///< taps are handled once set
    int turretsCount = 0;            ///< turrets still to be destroyed by taps

private:
    /// 0.3 scaled seconds after the landing moves begin: repositions the character, hides the body.
    Routine DelayHideBody();
    /// Throws an orb 50 units along the ray (unit `direction`) and one along world +z.
    void SpawnPower(Vec3 origin, Vec3 direction);
    /// Deactivates `turret` 0.1 scaled seconds later.
    Routine DeactiveTurret(Ref<SceneObject> turret);
    /// The character's body tucked away: local (x, 0.45, -0.15) and child 0 hidden.
    void HideBody();

    /// Turrets whose destruction already ran; a later orb reaching one of them changes nothing.
    std::vector<Ref<SceneObject>> destroyedTurrets;

    static inline InstanceCache<MainCamera> instance;
};
