#pragma once
// A session: the game scene played by a script, a recording or the autopilot for a number of
// frames or levels, on a settings store the command chose. `skylatch run` (runner.cpp) and
// `skylatch play` (play.cpp) take the same path: their options (options.h), ExitCodeOf around the
// whole command, ChooseStore, CheckOutputs and the outputs (outputs.h), PrepareEngine, then a
// Session driven frame by frame.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/options.h"
#include "app/script.h"
#include "engine/engine.h"
#include "engine/input/pointer_router.h"

namespace skylatch::app {

/// A private folder under the system's temporary folder ($TMPDIR, or /tmp when it is unset or
/// empty), removed with all it holds when the object goes. Throws std::runtime_error when none
/// can be made (exit code 1).
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// The settings store a command plays on. Only a person's play (`skylatch play` without
/// --script, --autopilot or --screenshot) uses the player's store; every other run uses a scratch
/// store unless --settings names one: in memory, or for a recording a scratch folder where the
/// recording's settings are written, so the replay starts as the play did.
struct StoreChoice {
    std::unique_ptr<ScratchFolder> folder;  ///< a recording's scratch folder, removed after the run
    bool scratch = false;                   ///< nothing of the run is kept
    /// The notice a scratch store gives: "a scratch store: this run starts from ...".
    std::string Notice() const;
    bool fromRecording = false;
};

/// Chooses the store of `options` and sets `options.run.settings` to its file (empty: in memory).
/// `playersStore` is the player's settings file for a person's play, empty for `skylatch run`.
StoreChoice ChooseStore(Options& options, const std::optional<Script>& script, const std::string& playersStore);

/// Sets up an engine for a run: scene factory for `scenePath`, seed, screen, the settings store in
/// `settingsPath` with the analytics file beside it, or for an empty path a scratch store in
/// memory and no analytics file. A store another process holds is read but never written, with
/// one warning, and then no analytics file is written either. Shared by the headless runner and
/// the window.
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

}  // namespace skylatch::app
