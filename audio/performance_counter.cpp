#include "audio/performance_counter.h"

#include <cmath>
#include <cstdio>

#include "engine/scene/registration.h"

void PerformanceCounter::Describe(TypeBuilder<PerformanceCounter>& t) {
    t.Field("deltaTime", &PerformanceCounter::deltaTime)
        .Field("frameRateText", &PerformanceCounter::frameRateText)
        .Field("gameTimer", &PerformanceCounter::gameTimer);
}
SKYLATCH_REGISTER(PerformanceCounter)

namespace {
/// `v` rounded to `decimals` places with halves away from zero, as the label's number formats
/// round (printf alone rounds exact halves to even).
double RoundHalfAway(double v, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}
}  // namespace

void PerformanceCounter::OnFrame() {
    const skylatch::Time& time = GetEngine().GetTime();
    gameTimer += time.DeltaTime();
    deltaTime += (time.UnscaledDeltaTime() - deltaTime) * 0.1f;

    char timer[48];
    std::snprintf(timer, sizeof timer, "%05.2f", RoundHalfAway(gameTimer, 2));
    const double ms = RoundHalfAway(deltaTime * 1000.0, 1);
    if (deltaTime > 0) {
        const double fps = std::round(1.0 / static_cast<double>(deltaTime));
        std::snprintf(line_, sizeof line_, "%.1f ms (%.0f fps \nTime: %s", ms, fps, timer);
    } else {
        // No real time has passed yet (only zero-length frames): the rate is infinite and is
        // written as "inf" rather than as a number.
        std::snprintf(line_, sizeof line_, "%.1f ms (inf fps \nTime: %s", ms, timer);
    }
    frameRateText->Set(line_);
}
