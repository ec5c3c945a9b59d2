#pragma once
// Game time. One Time lives in the Engine and survives scene reloads, as do its time scale and
// fixed step.

#include <cstdint>

namespace skylatch {

class Trace;

/// The smallest fixed step, in seconds. A frame takes its real time over the fixed step in
/// physics steps, and a slow-motion step keeps its value after the slow motion ends: at this
/// floor a frame of 1/60 s takes 167 steps, a stalled frame (MaximumDeltaTime) 3,334. A smaller
/// step would let one frame run for hours.
inline constexpr float kMinFixedDeltaTime = 1e-4f;

class Time {
public:
    /// Scaled seconds of the current frame; inside physics hooks, the fixed step.
    float DeltaTime() const { return inPhysicsStep_ ? fixedDeltaTime_ : deltaTime_; }
    /// Real seconds of the current frame (capped like the scaled one).
    float UnscaledDeltaTime() const { return unscaledDeltaTime_; }
    float TimeScale() const { return timeScale_; }
    /// Negative values are treated as 0.
    void SetTimeScale(float scale);
    float FixedDeltaTime() const { return fixedDeltaTime_; }
    /// Values at or below 0 are refused (kept as they were): the physics loop needs a step. A
    /// positive step below kMinFixedDeltaTime is taken as that floor (scenes that would ask for one
    /// are refused when they load).
    void SetFixedDeltaTime(float step);
    /// Where changes of the time scale and the fixed step are reported (a trace line each).
    void SetTrace(Trace* trace) { trace_ = trace; }
    /// Scaled seconds since the engine started (accumulated per frame).
    double Now() const { return time_; }
    double UnscaledNow() const { return unscaledTime_; }
    uint64_t FrameCount() const { return frameCount_; }
    int TargetFrameRate() const { return targetFrameRate_; }
    void SetTargetFrameRate(int fps) { targetFrameRate_ = fps; }
    int VSyncCount() const { return vSyncCount_; }
    void SetVSyncCount(int count) { vSyncCount_ = count; }
    /// Most game time one frame may simulate; a longer stall is cut to this.
    float MaximumDeltaTime() const { return maximumDeltaTime_; }
    void SetMaximumDeltaTime(float seconds) { if (seconds > 0) maximumDeltaTime_ = seconds; }
    /// Real seconds one headless frame lasts: 1 / target frame rate (60 when none is set).
    double HeadlessFrameSeconds() const { return targetFrameRate_ > 0 ? 1.0 / targetFrameRate_ : 1.0 / 60.0; }

    /// Starts a frame that lasted `realSeconds`: advances both clocks and the frame count.
    void BeginFrame(double realSeconds);
    /// Seconds of scaled time still to be simulated in fixed steps.
    double& FixedAccumulator() { return fixedAccumulator_; }
    void SetInPhysicsStep(bool on) { inPhysicsStep_ = on; }
    bool InPhysicsStep() const { return inPhysicsStep_; }

private:
    float deltaTime_ = 0;
    float unscaledDeltaTime_ = 0;
    float timeScale_ = 1;
    float fixedDeltaTime_ = 0.02f;
    float maximumDeltaTime_ = 1.0f / 3.0f;
    double time_ = 0;
    double unscaledTime_ = 0;
    double fixedAccumulator_ = 0;
    uint64_t frameCount_ = 0;
    int targetFrameRate_ = -1;
    int vSyncCount_ = 1;
    bool inPhysicsStep_ = false;
    Trace* trace_ = nullptr;
    void Changed();
};

}  // namespace skylatch
