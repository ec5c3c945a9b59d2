#pragma once
#include "engine/prelude.h"

/// The bird of slots 2 and 4: authored inactive, woken by the start button; rides with the
/// FlightRig and hovers around the rig-local point (0, 2). Scene contract: `boxCollider` sits on
/// an object tagged "Bird".
class Bird : public Behaviour {
public:
    static void Describe(TypeBuilder<Bird>& t);
    /// The active bird of `engine`'s scene, if any.
    static Ref<Bird> Instance(Engine& engine) { return instance.Get(engine); }

    /// Attaches the bird to the rig (keeping its world placement) and starts its flight.
    void OnStart() override;
    /// One hop to a random rig-local spot in 1 s; names itself as completion callback.
    void RandomAnimation();

    Ref<ParticleEffect> featherExplotion;
    float time = 0;              ///< seconds of the first glide to the rig's centre line
    float position = 0;          ///< unused
    float verticleRandom = 0;    ///< half-height of the hover range around local y 2
    float horizontalRandom = 0;  ///< half-width of the hover range around local x 0
    float fixedVerticle = 0;     ///< set to 2 at start; unused
    Ref<BoxCollider> boxCollider;
    Ref<SceneObject> birdMesh;
    bool isBirdDead = false;

private:
    /// The first glide: local x to 0 in `time` seconds, then RandomAnimation.
    void StartAnimation();

    static inline InstanceCache<Bird> instance;
};
