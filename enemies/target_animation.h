#pragma once
#include "engine/prelude.h"

/// Moves the three target points under the TargetHolder by the pattern of the level slot.
/// Scene contract: the own object has at least three children, left, middle and right.
class TargetAnimation : public Behaviour {
public:
    static void Describe(TypeBuilder<TargetAnimation>& t);
    static Ref<TargetAnimation> Instance(Engine& engine) { return instance.Get(engine); }

    /// Finds the three target points.
    void OnStart() override;
    /// Starts the pattern of the current slot: 1 the side sway, 2 up and down, 3 and 4 crossing;
    /// other slots have none. Also the completion callback of the side sway's legs.
    void StartAnimation();

    Ref<SceneObject> leftTarget;
    Ref<SceneObject> rightTarget;
    Ref<SceneObject> middleTarget;

private:
    /// One 2-second cycle: all three points to local y 0.6, then -0.6.
    void Level2Animation();
    /// One 4-second cycle: left and right cross to local x 1 / -1 and back.
    void Level3Animation();

    static inline InstanceCache<TargetAnimation> instance;
};
