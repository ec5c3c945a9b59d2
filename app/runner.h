#pragma once
// The session of both entry points, and the headless one, `skylatch run`. A session loads the
// game scene, plays a script, a recording or the autopilot for a number of frames or levels, and
// writes the trace or a human summary. `skylatch run` (here) and `skylatch play` (play.cpp) take
// the same path: their options, ExitCodeOf around the whole command, TraceOutput for the trace,
// PrepareEngine, then a Session driven frame by frame.

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/script.h"
#include "engine/engine.h"
#include "engine/input/pointer_router.h"

namespace skylatch::app {

/// Bounds of the command line's numbers (and of script frames): larger values are refused.
constexpr uint64_t kMaxLevels = 10000;
constexpr uint64_t kMaxFrames = 100000000;  ///< about five weeks of game time at 30 frames a second
constexpr uint64_t kMinScreen = 16, kMaxScreen = 16384;

struct RunOptions {
    std::string scene;                ///< the scene of build index 0
    std::string script;               ///< empty: none
    bool autopilot = false;
    int levels = 1;                   ///< with the autopilot: completed levels before stopping
    int64_t frames = -1;              ///< hard cap; -1: decided by script / autopilot
    uint64_t seed = 1;
    bool seedGiven = false, screenGiven = false;  ///< named on the command line
    bool replay = false;                          ///< the script is a recording (set by PrepareReplay)
    std::string settings;             ///< settings store file; empty: a scratch store (`run`), the user's data folder (`play`)
    std::string trace;                ///< empty: no trace, "-": standard output
    int screenWidth = 540, screenHeight = 960;
};

/// Bad input (usage, scene or script): the message is printed and the exit code is 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
/// A command line the entry point cannot take: printed with its usage text, exit code 2.
struct OptionError : UsageError {
    using UsageError::UsageError;
};

/// Runs the body of `skylatch COMMAND` and returns its exit code, or maps what it throws to the
/// exit code docs/reliability.md lists, with one line "skylatch COMMAND: message" on stderr: an
/// OptionError 2 (the line followed by `usage`), any other bad input (UsageError, SceneFileError)
/// 2, any other std::runtime_error 1. Both entry points go through it.
int ExitCodeOf(const char* command, const char* usage, const std::function<int()>& body);

/// "unknown option '--levle'; did you mean '--levels'?" (the suggestion when one is near).
std::string UnknownOption(const std::string& option);

/// Parses the options after `run`. Throws OptionError; `help` is set for --help.
RunOptions ParseRunOptions(const std::vector<std::string>& args, bool& help);
const char* RunUsage();

/// The default game scene file.
std::string DefaultScenePath();
/// The analytics file, in the settings file's folder.
std::string AnalyticsPathBeside(const std::string& settingsPath);

/// Where a session's trace goes: standard output for "-", a file, or nowhere for no path. The one
/// way both entry points open it; it outlives the engine whose trace writes to it (in the browser
/// the play outlives the command that started it, so the output moves with the play).
class TraceOutput {
public:
    /// Checks that `options.trace` is none of the inputs, which truncating it would destroy: the
    /// scene, script, settings (`settingsPath`) or analytics file, compared by device and inode
    /// whatever the spelling. Then creates or truncates it. Throws UsageError ("--trace F is the
    /// settings file S; ...", "F: cannot write the trace file").
    TraceOutput(const RunOptions& options, const std::string& settingsPath);
    /// Makes `trace` write its lines here; the output must outlive it.
    void Attach(Trace& trace) const;

private:
    bool toStandardOutput_ = false;
    std::unique_ptr<std::ofstream> file_;  // held apart, so the writer's pointer survives a move
};

/// Sets up an engine for a run: scene factory for `scenePath`, seed, screen, the settings store in
/// `settingsPath` with the analytics file beside it, or for an empty path a scratch store in
/// memory and no analytics file. Shared by the headless runner and the window.
void PrepareEngine(Engine& engine, const std::string& scenePath, uint64_t seed, const std::string& settingsPath,
                   int screenWidth, int screenHeight);

class Autopilot;

/// One headless run. The desktop window drives the same Session one rendered frame at a time.
class Session {
public:
    Session(Engine& engine, const RunOptions& options, std::ostream& summary);
    /// With the script already loaded (a recording, whose header the options were prepared from).
    Session(Engine& engine, const RunOptions& options, std::ostream& summary, std::optional<Script> script);
    ~Session();

    /// Applies this frame's script steps and autopilot decisions; call before Engine::Frame. Returns
    /// false while the game is paused (by the player, or a script's pause step): then no engine
    /// frame runs, and the frame count stands still.
    bool BeforeFrame();
    /// Pauses or resumes the game: a "pause" line in the trace and the sound held. Outside the
    /// game's logic: a paused run traces what an unpaused one does, apart from these lines.
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }
    /// Checks the end conditions after Engine::Frame; true when the run is over.
    bool AfterFrame();
    const std::string& EndReason() const { return endReason_; }
    /// Writes the trace's `end` line: the frames run and `reason`, why the run ended (EndReason,
    /// or the window's own: "closed", "signal").
    void End(const std::string& reason);
    int64_t FramesRun() const { return frame_; }
    /// Levels the autopilot completed (0 without it).
    int CompletedLevels() const;
    /// The real seconds of the current frame (after BeforeFrame): a recording's, else the
    /// headless clock's.
    double FrameSeconds() const;
    /// Whether the script is a recording of a play.
    bool Replays() const { return script_ && script_->recording; }

private:
    /// The steps of BeforeFrame, in its order.
    void CountDownScriptedPause();
    /// Pauses when a pause step comes before the next frame (once per step); true when it did.
    bool TakePauseStep();
    /// The recorded frame the next engine frame replays, or nullptr (no recording, or past its end).
    const RecordedFrame* RecordedFrameToCome() const;
    void ReplayInput(const RecordedFrame& recorded);
    /// Applies the script steps of the frame just begun.
    void RunScriptSteps();

    Engine& engine_;
    const RunOptions& options_;
    std::optional<Script> script_;
    std::unique_ptr<Autopilot> autopilot_;
    std::unique_ptr<PointerRouter> router_;  // a recording's pointer and keys reach the engine through it
    int64_t frame_ = 0;
    int64_t lastScriptFrame_ = -1;
    bool paused_ = false;
    int64_t scriptedPause_ = 0;  // frames a script's pause step still holds; 0: the player's own
    int64_t pauseTakenBefore_ = 0;  // the frame whose pause step has been taken
    size_t nextStep_ = 0;           // the first script step not yet run
    std::string endReason_;
};

/// `skylatch run ARGS` (the arguments after `run`): returns the process exit code.
int Run(const std::vector<std::string>& args);

}  // namespace skylatch::app
