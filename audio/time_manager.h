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

    float slowdownFactor = 0.05f;  ///< time scale during slow motion
    float slowdownLength = 2;      ///< seconds; unused (the caller times the end)

private:
    static inline InstanceCache<TimeManager> instance;
};
