#include "audio/time_manager.h"

#include "engine/scene/registration.h"

void TimeManager::Describe(TypeBuilder<TimeManager>& t) {
    t.Field("slowdownFactor", &TimeManager::slowdownFactor)
        .Field("slowdownLength", &TimeManager::slowdownLength)
        .Method("DoSlowmotion", &TimeManager::DoSlowmotion)
        .Method("ResetTimeScale", &TimeManager::ResetTimeScale);
}
SKYLATCH_REGISTER(TimeManager)

void TimeManager::DoSlowmotion() {
    skylatch::Time& time = GetEngine().GetTime();
    time.SetTimeScale(slowdownFactor);
    // From the scale as the engine took it (a negative factor reads back as 0).
    time.SetFixedDeltaTime(time.TimeScale() * 0.02f);
}

void TimeManager::ResetTimeScale() { GetEngine().GetTime().SetTimeScale(1); }
