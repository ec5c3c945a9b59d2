/*
 * Clamps and stores the time scale and fixed step, tracing only real changes, and advances both
 * clocks from one capped frame time.
 */
#include "engine/time/time.h"

#include "engine/core/trace.h"

namespace skylatch {

void Time::SetTimeScale(float scale) {
    if (scale < 0) scale = 0;
    if (scale == timeScale_) return;
    timeScale_ = scale;
    Changed();
}

void Time::SetFixedDeltaTime(float step) {
    // Negating the comparison refuses NaN as well.
    if (!(step > 0)) return;
    if (step < kMinFixedDeltaTime) step = kMinFixedDeltaTime;
    if (step == fixedDeltaTime_) return;
    fixedDeltaTime_ = step;
    Changed();
}

void Time::Changed() {
    if (trace_ && trace_->Enabled()) trace_->Emit("timescale", {{"scale", timeScale_}, {"fixed_step", fixedDeltaTime_}});
}

void Time::BeginFrame(double realSeconds) {
    if (realSeconds < 0) realSeconds = 0;
    // Capping before scaling cuts both clocks alike: 2 s at scale 0.5 adds 1/3 s real and 1/6 s
    // scaled.
    if (realSeconds > maximumDeltaTime_) realSeconds = maximumDeltaTime_;
    unscaledDeltaTime_ = static_cast<float>(realSeconds);
    deltaTime_ = static_cast<float>(realSeconds * timeScale_);
    unscaledTime_ += realSeconds;
    time_ += realSeconds * timeScale_;
    fixedAccumulator_ += realSeconds * timeScale_;
    ++frameCount_;
}

}  // namespace skylatch
