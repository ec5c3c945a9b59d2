#pragma once
#include <vector>

#include "engine/prelude.h"

/// The character. Its object is a child of the FlightRig, which it carries forward every frame;
/// within the rig it moves only up and down and rolls, under the joystick. Scene contract: the
/// parent is the FlightRig (child 0 the TargetHolder, children 1 and 2 the further sway objects);
/// child 0 of the own object is the body, child 1 the shield; the own object carries an Animator
/// and a collider.
class Player : public Behaviour {
public:
    static void Describe(TypeBuilder<Player>& t);
    /// The first active Player of `engine`'s scene, looked up again when the cached one is gone.
    static Ref<Player> Instance(Engine& engine) { return instance.Get(engine); }

    /// Resets the health and counters and finds the Animator on the own object.
    void OnStart() override;
    /// From the first frame on (before the start button too): forward motion of the rig,
    /// the joystick, then the landed pose or the steering.
    void OnFrame() override;
    /// Bombs, shield pickups and the three ground stages.
    void OnTrigger(Collider& other) override;

    /// Starts the endless sway of the TargetHolder (StartAnimation1).
    void StartAnimate();
    /// One sway move of rig child 0, 1 or 2 to a random local x/y after 1.5 s; each names itself
    /// as completion callback, so it repeats for ever once called.
    void StartAnimation1();
    void StartAnimation2();
    void StartAnimation3();
    /// Plays the speed effect.
    void WarpPlay();

    /// Completion of a volley orb: `destroyObjectsOnComplete` is (turret object, orb).
    void DestroyTurret(const std::vector<Ref<SceneObject>>& destroyObjectsOnComplete);
    /// The power volley: destroys every active turret in turn. Nothing in the game starts it.
    Routine FirePower();
    /// Ends a shield 3.5 real seconds after its pickup.
    Routine DeactivateShield();
    /// Ends the slow motion 1.5 real seconds after the landing.
    Routine DelayResetTime();

    /// The parent of the own object; throws MissingReference when there is none.
    SceneObject& FlightRig() const;

    float speed = 0;           ///< scene units the rig moves along its forward axis per rendered frame
    float turnSpeed = 0;       ///< per second: rate of the steering interpolation
    float horizontal = 0;      ///< joystick axis of this frame, [-1, 1]
    float vertical = 0;        ///< joystick axis of this frame, [-1, 1]
    float upMoveAmount = 0;    ///< height gained in the rig at full upward deflection
    float turnMoveAmount = 0;  ///< degrees of roll at full sideways deflection
    float downMoveAmount = 0;  ///< height lost in the rig at full downward deflection
    float horizontalReference = 0;  ///< centre of the sway's x range
    float verticalReference = 0;    ///< centre of the sway's y range
    float horizontalRandom = 0;     ///< sway x drawn last
    float verticleRandom = 0;       ///< sway y drawn last
    float animationTime = 0;        ///< seconds of one sway move
    float randomRange = 0;          ///< half-width of both sway ranges
    Ref<ParticleEffect> wrapEffect;
    Ref<SceneObject> landingEffect;
    Ref<SceneObject> PowerSpawn;          ///< orb template of the volley
    Ref<SceneObject> PowerSpawnPosition;  ///< unused
    Ref<Animator> animator;               ///< found on the own object by the start hook
    bool isLand = false;
    bool increaseSpeed = false;  ///< from the first ground contact on, speed grows by 1 per second
    int i = 0;                   ///< "Ground" contacts so far
    int vibrateTime = 0;         ///< unused beyond the start hook
    int turretDestroyCount = 0;  ///< turrets destroyed by the volley
    Ref<SceneObject> Hand;
    bool isShieldActive = false;
    Ref<ParticleEffect> spark;
    Ref<Slider> healthbar;  ///< its value is the health that counts
    float health = 0;       ///< set to 100 at start; unused

private:
    /// One sway move of `holder` with completion callback `callback` on the own object.
    void Sway(SceneObject& holder, const char* callback);
    /// After the landing: the camera's attack view and the animation triggers.
    Routine DelayAfterLanding();

    static inline InstanceCache<Player> instance;
};
