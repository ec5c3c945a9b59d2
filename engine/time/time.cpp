#include "engine/time/time.h"

namespace skylatch {

void Time::BeginFrame(double realSeconds) {
    if (realSeconds < 0) realSeconds = 0;
    if (realSeconds > maximumDeltaTime_) realSeconds = maximumDeltaTime_;
    unscaledDeltaTime_ = static_cast<float>(realSeconds);
    deltaTime_ = static_cast<float>(realSeconds * timeScale_);
    unscaledTime_ += realSeconds;
    time_ += realSeconds * timeScale_;
    fixedAccumulator_ += realSeconds * timeScale_;
    ++frameCount_;
}

}  // namespace skylatch
