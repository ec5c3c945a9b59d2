#pragma once
// Input scripts for headless runs:
//   {"steps": [{"frame": 10, "press": "StartButton"}, {"frame": 20, "joystick": [0, 1]}, …]}
// Actions: "press" (a button by path or unique name), "joystick" [h, v] (held until changed),
// "tap" {"object": PATH} or {"screen": [x, y]}, "call" {"object", "component", "method"},
// "inspect" [PATH, …], "pause" N (N frames of pause before the frame, as if the player paused and
// resumed; pause steps of one frame add up to one pause). Steps run just before the frame they
// name (frame 1 is the first frame).
// A recording of a play in the window (app/recording.h, which reads and writes that format) is
// loaded by the same LoadScript: its frames carry their real time and input instead of steps.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/input/input.h"

namespace skylatch {
class Engine;
struct MethodInfo;
struct TypeInfo;
}

namespace skylatch::app {

struct ScriptStep {
    enum class Kind { Press, Joystick, TapObject, TapScreen, Call, Inspect, Pause };
    int64_t frame = 0;
    Kind kind = Kind::Press;
    float x = 0, y = 0;  ///< joystick axes or screen point
    int64_t pauseFrames = 0;  ///< pause: displayed frames without a game frame, as a player's pause
    std::string object;  ///< press, tap object, call
    const TypeInfo* component = nullptr;  ///< call: resolved when the script is read
    const MethodInfo* method = nullptr;
    std::vector<std::string> paths;  ///< inspect
    /// The file the step was read from (a recording's command: "file:line"), shared by its steps,
    /// and the step's index there: a step of a long recording costs no text of its own.
    std::shared_ptr<const std::string> source;
    uint32_t index = 0;
    /// "file: steps[i]", for messages.
    std::string Where() const;
};

/// One frame of a recording: the real seconds Engine::Frame was given and the input handed to the
/// engine before it, in order: pointer events, then the screen size and keyboard axes.
struct RecordedFrame {
    double seconds = 0;
    std::vector<PointerEvent> pointer;
    int screenWidth = 0, screenHeight = 0;  ///< 0: unchanged
    bool keys = false;                      ///< the keyboard axes changed to (keyH, keyV)
    float keyH = 0, keyV = 0;
    std::vector<ScriptStep> commands;       ///< steps handed in while the game ran, after the frame's own
};

/// What a recording's first line names: what the replay must match or adopt.
struct RecordingHeader {
    std::string scene;       ///< the scene file's name, for messages
    uint64_t sceneHash = 0;  ///< of the scene file's bytes
    uint64_t seed = 1;
    int screenWidth = 0, screenHeight = 0;
    bool hasSettings = false;  ///< a settings file existed when the play began
    std::string settings;      ///< its text
    std::string endReason;     ///< the play's `end` reason; empty when the recording stops short
};

struct Script {
    std::vector<ScriptStep> steps;  ///< sorted by frame, stable
    std::optional<RecordingHeader> recording;
    std::vector<RecordedFrame> frames;  ///< of a recording: frames[i] is frame i + 1
    std::vector<std::string> warnings;  ///< read past, for the user (a cut-off last line)
};

/// A recording may be larger than a script: about a day of play at 30 frames a second.
constexpr size_t kMaxRecordingFileBytes = 128u << 20;

/// The version of the recording format this build writes and reads.
constexpr int kRecordingVersion = 1;

/// Reads and validates a script file or a recording (app/recording.h); throws UsageError with
/// "file:line:col: json.path: message".
Script LoadScript(const std::string& path);
Script ParseScript(const std::string& text, const std::string& fileName);
/// A script handed in while the game runs (a recording's `commands` entry): steps only, at most
/// kMaxScriptFileBytes like a script file. Messages start with `source`.
Script ParseCommand(const std::string& text, const std::string& source);

/// Runs one step against the engine's current scene (a pause step is the session's, not this). Faults (an unknown object, say) are
/// reported through the engine as run-time errors; the run goes on.
void ApplyStep(Engine& engine, const ScriptStep& step);

/// The inspect record of one object: flags, world and local placement, every registered field.
nlohmann::json InspectObject(Engine& engine, const std::string& path);

/// Taps where `world` projects through the main camera.
bool TapWorldPoint(Engine& engine, float x, float y, float z);

}  // namespace skylatch::app
