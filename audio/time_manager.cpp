#include "audio/time_manager.h"

#include <cstdio>

#include "engine/scene/registration.h"

namespace {
std::string Short(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}
}  // namespace

void TimeManager::Describe(TypeBuilder<TimeManager>& t) {
    t.Field("slowdownFactor", &TimeManager::slowdownFactor)
        .Field("slowdownLength", &TimeManager::slowdownLength)
        .Method("DoSlowmotion", &TimeManager::DoSlowmotion)
        .Method("ResetTimeScale", &TimeManager::ResetTimeScale)
        .Validate([](const TimeManager& m) -> std::string {
            // 0 or less stops the time and keeps the step; a tiny positive factor would make the
            // step too small for a frame to end.
            const float least = skylatch::kMinFixedDeltaTime / kNormalFixedStep;
            if (m.slowdownFactor > 0 && m.slowdownFactor < least)
                throw skylatch::FieldError("a slow-motion factor of " + Short(m.slowdownFactor) +
                                               " gives a fixed step below the floor of " +
                                               Short(skylatch::kMinFixedDeltaTime) + " s: expected 0 or less, or " +
                                               Short(least) + " and up",
                                           "slowdownFactor");
            return "";
        });
}
SKYLATCH_REGISTER(TimeManager)

void TimeManager::DoSlowmotion() {
    skylatch::Time& time = GetEngine().GetTime();
    time.SetTimeScale(slowdownFactor);
    // From the scale as the engine took it (a negative factor reads back as 0).
    time.SetFixedDeltaTime(time.TimeScale() * kNormalFixedStep);
}

void TimeManager::ResetTimeScale() { GetEngine().GetTime().SetTimeScale(1); }
