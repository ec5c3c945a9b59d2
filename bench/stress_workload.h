#pragma once
// The turret/laser stress workload on the engine's own objects: N turrets turn toward three
// swaying target points on a rig that flies along +z, and fire pooled laser triggers at them
// every 0.25 s; the lasers fly in the 50 Hz physics steps until they come near their target
// (then they go out 1 s later) or touch the player. Rendering runs at a fixed 30 frames a second.
//
// The order of one frame, as Engine::Frame runs it:
//   1. physics steps: lasers fly (physics hooks), the world steps, laser/player contacts;
//   2. frame hooks: the rig moves 0.4 along z;
//   3. timers: turrets fire, aimed as of the previous frame;
//   4. tweens: the holder of the target points sways;
//   5. late frame hooks: turrets face their targets (the first shot is fired here, in frame 1).

#include <cstdint>
#include <string>

#include "engine/engine.h"

namespace skylatch::stress {

/// What one run does and counts.
struct Counts {
    int frames = 0;
    int turrets = 0;
    int lasersPool = 0;  ///< lasers ever made
    int active = 0;      ///< lasers active after the last frame
    long long shots = 0;
    long long nearKills = 0;
    long long playerHits = 0;
    long long physicsSteps = 0;
};

struct Options {
    int turrets = 10;
    int frames = 900;
    uint64_t seed = 12345;  ///< of the holder's sway
    int pool = -1;          ///< lasers made before the first frame; below 0: one per turret
    bool check = false;     ///< one more turret in the flight lane, whose lasers hit the player
};

/// One loaded run of the workload: the scene is built and the pool filled on construction.
class Workload {
public:
    explicit Workload(const Options& options);
    ~Workload();
    Workload(const Workload&) = delete;
    Workload& operator=(const Workload&) = delete;

    /// One rendered frame of exactly 1/30 s.
    void Frame() { engine_.HeadlessFrame(); }
    /// The counts as of now (`frames` is the number of frames run).
    Counts Current() const;
    /// The peer's once-per-second trace line for the frame just run.
    std::string TraceLine() const;
    Engine& GetEngine() { return engine_; }

private:
    Engine engine_;
    Options options_;
};

}  // namespace skylatch::stress
