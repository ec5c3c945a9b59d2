#pragma once
// Input scripts for headless runs:
//   {"steps": [{"frame": 10, "press": "StartButton"}, {"frame": 20, "joystick": [0, 1]}, …]}
// Actions: "press" (a button by path or unique name), "joystick" [h, v] (held until changed),
// "tap" {"object": PATH} or {"screen": [x, y]}, "call" {"object", "component", "method"},
// "inspect" [PATH, …], "pause" N (N frames of pause before the frame, as if the player paused and
// resumed). Steps run just before the frame they name (frame 1 is the first frame).

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace skylatch {
class Engine;
}

namespace skylatch::app {

struct ScriptStep {
    enum class Kind { Press, Joystick, TapObject, TapScreen, Call, Inspect, Pause };
    int64_t frame = 0;
    Kind kind = Kind::Press;
    std::string object;  ///< press, tap object, call
    std::string component, method;
    float x = 0, y = 0;  ///< joystick axes or screen point
    std::vector<std::string> paths;  ///< inspect
    int64_t pauseFrames = 0;  ///< pause: displayed frames without a game frame, as a player's pause
    std::string where;   ///< "file: steps[i]" for messages
};

struct Script {
    std::vector<ScriptStep> steps;  ///< sorted by frame, stable
};

/// Reads and validates a script file; throws UsageError with "file:line:col: json.path: message".
Script LoadScript(const std::string& path);
Script ParseScript(const std::string& text, const std::string& fileName);

/// Runs one step against the engine's current scene (a pause step is the session's, not this). Faults (an unknown object, say) are
/// reported through the engine as run-time errors; the run goes on.
void ApplyStep(Engine& engine, const ScriptStep& step);

/// The inspect record of one object: flags, world and local placement, every registered field.
nlohmann::json InspectObject(Engine& engine, const std::string& path);

/// Taps where `world` projects through the main camera.
bool TapWorldPoint(Engine& engine, float x, float y, float z);

}  // namespace skylatch::app
