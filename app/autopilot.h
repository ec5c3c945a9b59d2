#pragma once
// The autopilot plays like a person: presses start, steers to dodge bombs and pick up shields,
// waits for the hand, opens the attack, taps each turret once, waits for the celebration, presses
// restart, and goes on with the next level. It reads the game as a player reads the screen:
// objects and tags of the scene, and the components' state through a typed, read-only GameView.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/object.h"

class Player;

namespace skylatch {
class Engine;
class SceneObject;
}  // namespace skylatch

namespace skylatch::app {

struct GameView;

class Autopilot {
public:
    /// Plays `levels` levels; after the last one it watches the celebration instead of restarting.
    Autopilot(Engine& engine, std::ostream& summary, bool printSummary, int levels);

    /// Decides this frame's input; call before Engine::Frame.
    void BeforeFrame(int64_t frame);
    int CompletedLevels() const { return completed_; }
    /// The last level is complete and its celebration has been watched.
    bool Done() const { return done_; }

private:
    enum class Phase { WaitStart, Fly, WaitHand, Attack, Celebrate, Restarting };
    /// Steers `player` clear of the active bombs and toward the pickups among `bombsAndPickups`.
    void Steer(const ::Player* player, const std::vector<const SceneObject*>& bombsAndPickups);
    void NewLevel(int64_t frame, const GameView& game);
    /// Counts what the summary reports: bombs hit (drops of the health bar)...
    void Watch(const ::Player* player);
    /// ...and shields taken, from the active bombs and pickups of a flight frame.
    void CountPickups(const std::vector<const SceneObject*>& active);
    /// Seconds of game time at the headless clock.
    double Seconds(int64_t frames) const;

    Engine& engine_;
    std::ostream& summary_;
    bool printSummary_;
    int levels_;
    bool done_ = false;
    Phase phase_ = Phase::WaitStart;
    int completed_ = 0;
    int64_t levelStart_ = 0;
    int64_t landedAt_ = -1;
    int64_t completedAt_ = -1;
    int64_t nextActionAt_ = 0;
    int level_ = 0;  // the level number, as the game shows it
    float health_ = -1;  // the health bar's value last frame; -1 before the first look
    int pickupsAtStart_ = -1;  // shield pickups of the level, counted at the first look
    int bombsHit_ = 0, shieldsTaken_ = 0;
    std::vector<Ref<SceneObject>> tapped_;
    // Per-frame lists, kept so that a steady frame allocates nothing.
    std::vector<const SceneObject*> ahead_, walk_;
    std::vector<SceneObject*> turrets_;
    uint64_t sceneSeen_ = 0;  // Engine::SceneLoads of the scene being played
};

}  // namespace skylatch::app
