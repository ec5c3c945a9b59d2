#pragma once
#include "engine/prelude.h"

/// The landing's slow motion.
class TimeManager : public Behaviour {
public:
    static void Describe(TypeBuilder<TimeManager>& t);
    static Ref<TimeManager> Instance(Engine& engine) { return instance.Get(engine); }

    /// Time scale `slowdownFactor`; fixed physics step 0.02 s times that scale.
    void DoSlowmotion();
    /// Time scale 1; the fixed step keeps its slow-motion value.
    void ResetTimeScale();

    /// The fixed step at a time scale of 1, seconds.
    static constexpr float kNormalFixedStep = 0.02f;

    /// Time scale during slow motion; 0 or less stops the time, a positive factor is at least
    /// kMinFixedDeltaTime / kNormalFixedStep (0.005), checked at load.
    float slowdownFactor = 0.05f;
    float slowdownLength = 2;      ///< seconds; unused (the caller times the end)

private:
    static inline InstanceCache<TimeManager> instance;
};
