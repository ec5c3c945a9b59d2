#pragma once
#include "engine/prelude.h"

/// Writes the frame statistics (smoothed real frame time, its rate, scaled time since creation)
/// into a label every frame.
class PerformanceCounter : public Behaviour {
public:
    static void Describe(TypeBuilder<PerformanceCounter>& t);
    void OnFrame() override;

    float deltaTime = 0;  ///< seconds: moving average of the real frame time, weight 0.1 on the newest
    Ref<Text> frameRateText;
    float gameTimer = 0;  ///< scaled seconds since creation

private:
    char line_[128] = {};  ///< the label's text, formatted in place every frame
};
