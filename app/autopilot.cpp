/*
 * Plays the game through its input, one small decision per frame. BeforeFrame starts a fresh level
 * whenever the engine's count of scene loads has changed, then runs one case of a phase machine
 * that goes from the start press through flight, landing, attack and celebration. Watch runs in
 * every phase, while CountPickups and Steer share the list of bombs and pickups gathered during
 * flight. Restarting has no exit of its own: the next scene load resets the state through
 * NewLevel, and only the count of completed levels is carried on.
 */
#include "app/autopilot.h"

#include <cmath>
#include <cstdio>

#include "app/game_view.h"
#include "app/script.h"
#include "engine/engine.h"
#include "engine/render/components.h"
#include "engine/ui/widgets.h"
#include "flow/game_manager.h"
#include "player/player.h"

namespace skylatch::app {

namespace {
constexpr int kStartDelay = 10;        // frames on the start screen before the press
constexpr int kTapInterval = 12;       // frames between two taps of the attack
constexpr int kCelebrateFrames = 75;   // frames of confetti before the restart
constexpr float kLookAhead = 28;       // scene units ahead of the rig that the pilot watches
constexpr float kBombClearance = 1.6f; // vertical distance kept from a bomb

// `out` may be set to null or to a button that is not interactable, so callers may use it only
// when the result is true.
bool Pressable(Engine& engine, const char* name, Button*& out) {
    SceneObject* o = engine.CurrentScene().Find(name);
    if (!o || !o->ActiveInHierarchy()) return false;
    out = o->GetComponent<Button>();
    return out && out->interactable;
}

/// Every active bomb and shield pickup in the scene, into `out`, walking with `stack`; both keep
/// their capacity from frame to frame.
void BombsAndPickups(const Scene& scene, std::vector<const SceneObject*>& out, std::vector<const SceneObject*>& stack) {
    out.clear();
    stack.assign(scene.Roots().begin(), scene.Roots().end());
    while (!stack.empty()) {
        const SceneObject* s = stack.back();
        stack.pop_back();
        // Skipping here also prunes the subtree, because the children are pushed only below.
        if (!s->ActiveInHierarchy()) continue;
        if (s->CompareTag("Bomb") || s->CompareTag("PowerUps")) out.push_back(s);
        for (SceneObject* c : s->Children()) stack.push_back(c);
    }
}
}  // namespace

Autopilot::Autopilot(Engine& engine, std::ostream& summary, bool printSummary, int levels)
    : engine_(engine), summary_(summary), printSummary_(printSummary), levels_(levels) {}

void Autopilot::NewLevel(int64_t frame, const GameView& game) {
    phase_ = Phase::WaitStart;
    levelStart_ = frame;
    // -1 marks an event or reading that has not happened yet in this level.
    landedAt_ = completedAt_ = -1;
    health_ = -1;
    pickupsAtStart_ = -1;
    bombsHit_ = shieldsTaken_ = 0;
    tapped_.clear();
    nextActionAt_ = frame + kStartDelay;
    level_ = game.gameManager ? game.gameManager->levelCounter : 0;
}

void Autopilot::BeforeFrame(int64_t frame) {
    Scene& scene = engine_.CurrentScene();
    const GameView game(scene);
    // The load count is compared, not the scene, so reloading the same scene also begins a new
    // level.
    if (sceneSeen_ != engine_.SceneLoads()) {
        sceneSeen_ = engine_.SceneLoads();
        NewLevel(frame, game);
    }
    const Player* player = game.player;
    // Watching comes before the switch, so a summary printed in this frame already includes the
    // bar's current value.
    Watch(player);
    Button* button = nullptr;
    switch (phase_) {
        case Phase::WaitStart:
            if (frame >= nextActionAt_ && Pressable(engine_, "StartButton", button)) {
                engine_.PressButton(*button);
                phase_ = Phase::Fly;
            }
            break;
        case Phase::Fly: {
            BombsAndPickups(scene, ahead_, walk_);
            // Counting precedes the landing check, so a shield taken just before touchdown is
            // still seen.
            CountPickups(ahead_);
            if (player && player->isLand) {
                landedAt_ = frame;
                // Steer does not run after this phase, so the stick is centred here.
                engine_.GetInput().SetAxes(0, 0);
                phase_ = Phase::WaitHand;
                break;
            }
            Steer(player, ahead_);
            break;
        }
        case Phase::WaitHand: {
            const SceneObject* hand = player ? player->Hand.Get() : nullptr;
            if (hand && hand->ActiveInHierarchy() && Pressable(engine_, "AttackButton", button)) {
                engine_.PressButton(*button);
                phase_ = Phase::Attack;
                nextActionAt_ = frame + kTapInterval;
            }
            break;
        }
        case Phase::Attack:
            // Completion is tested before tapping, so no further turret is tapped once the level
            // is won.
            if (game.gameManager && game.gameManager->isLevelComplete) {
                completedAt_ = frame;
                phase_ = Phase::Celebrate;
                nextActionAt_ = frame + kCelebrateFrames;
                ++completed_;
                if (printSummary_) {
                    char line[200];
                    std::snprintf(line, sizeof line,
                                  "Level %d: landed after %.1f s (frame %lld), completed after %.1f s (frame %lld); "
                                  "health %g left, %d bomb%s hit, %d shield%s taken\n",
                                  level_, Seconds(landedAt_ - levelStart_), static_cast<long long>(landedAt_ - levelStart_),
                                  Seconds(completedAt_ - levelStart_), static_cast<long long>(completedAt_ - levelStart_),
                                  health_ < 0 ? 0.0 : static_cast<double>(health_), bombsHit_, bombsHit_ == 1 ? "" : "s",
                                  shieldsTaken_, shieldsTaken_ == 1 ? "" : "s");
                    summary_ << line;
                }
                break;
            }
            if (frame >= nextActionAt_) {
                // Tap the next turret that has not been tapped yet, as a player would.
                TappableTurrets(scene, turrets_);
                // At most one tap succeeds per interval. When TapWorldPoint refuses a turret, the
                // loop tries the next one at once. If all are refused, nextActionAt_ stays as it
                // is and the search repeats in the next frame.
                for (SceneObject* t : turrets_) {
                    bool done = false;
                    for (auto& r : tapped_) done = done || r.Get() == t;
                    if (done) continue;
                    Vec3 p = t->Position();
                    if (TapWorldPoint(engine_, p.x, p.y, p.z)) {
                        tapped_.emplace_back(t);
                        nextActionAt_ = frame + kTapInterval;
                        break;
                    }
                }
            }
            break;
        case Phase::Celebrate:
            // After the last level the phase stays Celebrate and restart is not pressed.
            if (frame >= nextActionAt_ && completed_ >= levels_) {
                done_ = true;
            } else if (frame >= nextActionAt_ && Pressable(engine_, "RestartButton", button)) {
                engine_.PressButton(*button);
                phase_ = Phase::Restarting;
            }
            break;
        case Phase::Restarting: break;  // the reload starts a new level
    }
}

void Autopilot::Watch(const Player* player) {
    if (!player) return;
    if (const Slider* bar = player->healthbar.Get()) {
        // The first reading only sets the baseline. Readings of 3, 3, 2 count one hit; a drop
        // counts once whatever its size, and a rise just moves the baseline.
        if (health_ >= 0 && bar->value < health_) ++bombsHit_;
        health_ = bar->value;
    }
}

void Autopilot::CountPickups(const std::vector<const SceneObject*>& active) {
    // Pickups are switched off when taken and stay off for the level.
    int pickups = 0;
    for (const SceneObject* o : active) pickups += o->CompareTag("PowerUps") ? 1 : 0;
    // The first flight frame fixes the baseline: with 5 pickups then and 3 active now, 2 were
    // taken.
    if (pickupsAtStart_ < 0) pickupsAtStart_ = pickups;
    shieldsTaken_ = pickupsAtStart_ - pickups;
}

double Autopilot::Seconds(int64_t frames) const {
    return static_cast<double>(frames) * engine_.GetTime().HeadlessFrameSeconds();
}

void Autopilot::Steer(const Player* player, const std::vector<const SceneObject*>& bombsAndPickups) {
    // Without a parent there is no rig to measure from, and the axes keep their last setting.
    if (!player || !player->Owner().Parent()) return;
    const SceneObject& rig = *player->Owner().Parent();
    const float y = player->Owner().LocalPosition().y;
    const float up = player->upMoveAmount;
    const float down = player->downMoveAmount;
    const bool shielded = player->isShieldActive;

    float targetY = 0.8f;  // where the character rests with the stick centred
    // Bombs win over pickups in either order of the list: a pickup is ignored once a bomb has been
    // chosen, and a bomb found later overwrites the pickup's height.
    float nearestBomb = kLookAhead, nearestPickup = kLookAhead;
    for (const SceneObject* o : bombsAndPickups) {
        // In the rig's space z is the distance ahead, and y can be compared with the player's
        // local height because the rig is its direct parent.
        Vec3 rel = rig.InverseTransformPoint(o->Position());
        if (rel.z < -0.5f || rel.z > kLookAhead || std::fabs(rel.x) > 3) continue;
        if (o->CompareTag("Bomb")) {
            auto* mesh = o->GetComponent<MeshRenderer>();
            if (mesh && !mesh->enabled) continue;  // already blown
            if (rel.z < nearestBomb && std::fabs(rel.y - y) < kBombClearance + 1) {
                nearestBomb = rel.z;
                // The target lies 2.2 units from the bomb, on the side where the character already
                // is. At height 0.8 with a bomb at 1.0 it is -1.2; a bomb at exactly the same
                // height is passed below.
                targetY = rel.y >= y ? rel.y - kBombClearance - 0.6f : rel.y + kBombClearance + 0.6f;
            }
        } else if (!shielded && rel.z < nearestPickup && nearestBomb >= kLookAhead) {
            nearestPickup = rel.z;
            targetY = rel.y;
        }
    }
    // Turns a height into a stick deflection around the rest height, with separate scales for up
    // and down. A target of -1.2 with a down amount of 4 gives -0.5. A scale that is not positive
    // is replaced by 1 to avoid dividing by it.
    float v = targetY >= 0.8f ? (targetY - 0.8f) / (up > 0 ? up : 1) : (targetY - 0.8f) / (down > 0 ? down : 1);
    engine_.GetInput().SetAxes(0, Clamp(v, -1.0f, 1.0f));
}

}  // namespace skylatch::app
