#pragma once
// Recorded plays. A game played in the window is written as it goes, one line a frame, so that
// `skylatch run --script FILE` replays it to the same trace:
//   {"recording": 1, "scene": NAME, "scene_hash": HEX, "seed": N, "screen": [W, H], "settings": TEXT|null}
//   {"frame": 1, "seconds": 0.0333}
//   {"frame": 2, "seconds": 0.0341, "pointer": [["down", 270, 800], ["move", 280, 790]], "keys": [0, 1]}
//   …
//   {"end": {"frames": N, "reason": "closed"}}
// A frame names the real seconds Engine::Frame was given and, only when there is some, the input
// handed to the engine before it: pointer events in order, then a new screen size and new
// keyboard axes, then commands (scripts handed in while the game ran). Every line is flushed when
// written: a crash or a kill loses at most the frame being written.
// The reader takes what the writer writes, in any key order, and refuses anything else (duplicate
// keys, unknown keys, a command past kMaxScriptFileBytes) with "file:line: message". It reads a
// frame line without building its JSON document: a recording in memory costs at most about five
// bytes per byte of the file, the file's own bytes included (docs/reliability.md).

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/runner.h"
#include "app/script.h"

namespace skylatch::app {

/// The names of PointerEvent::Kind in a recording's "pointer" lists, by the kind's value.
inline constexpr std::string_view kPointerKindNames[] = {"down", "move", "up"};

/// Whether `text` is a recording: its header's first key (keys are written sorted) is "recording".
bool IsRecording(std::string_view text);

/// Reads a recording: a header line, one line per frame, and an `end` line when the play ended
/// cleanly. A last line without its newline was cut off while being written: it is left out with
/// a warning. Any other fault throws UsageError "file:line: message".
Script ParseRecording(const std::string& text, const std::string& fileName);

/// A window side as the engine and a recording take it (kMinScreen..kMaxScreen): a window shrunk
/// below the smallest screen, or minimized to nothing, still plays on a screen a replay accepts.
int ScreenSide(int pixels);

/// FNV-1a of `bytes`: names the scene a recording was played on.
uint64_t ContentHash(std::string_view bytes);

/// Writes a recording into a file opened with OpenOutput (outputs.h).
class Recorder {
public:
    /// Starts the recording of a play of `options` (scene, seed) on a screen of w x h pixels into
    /// `file` (named `path`), which it closes; the settings file is read now, before the game reads it.
    Recorder(std::FILE* file, const std::string& path, const RunOptions& options, const std::string& settingsPath, int w, int h);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    /// Input of the coming frame, in the order the engine receives it.
    void Pointer(PointerEvent::Kind kind, float x, float y);
    /// The screen and the keyboard axes the engine has now; the frame line names them when they
    /// differ from the ones it last named.
    void Screen(int w, int h);
    void Keys(float horizontal, float vertical);
    /// A script handed in before the coming frame (all of a frame's commands go in one list).
    void Command(const std::string& script);
    /// Writes frame `frame`, run with `seconds` of real time, and flushes it.
    void Frame(int64_t frame, double seconds);
    /// Writes the `end` line (a recording without one stops short) and closes the file.
    void Close(int64_t frames, const std::string& reason);
    /// A write failed: one line was printed, and the recording ends there (exit code 1).
    bool Failed() const { return failed_; }

private:
    void AppendChanges();
    void Write(const std::string& line);

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string pointer_, commands_;  // the coming frame's pointer events and commands, as JSON
    std::string line_;
    int width_ = 0, height_ = 0, writtenWidth_ = 0, writtenHeight_ = 0;
    float keyH_ = 0, keyV_ = 0, writtenKeyH_ = 0, writtenKeyV_ = 0;
    bool failed_ = false;
};

/// Makes `options` replay the recording `script` (when it is one): adopts its seed and screen
/// unless the command line names them, and writes its settings to the settings file when that is
/// missing. Throws UsageError when the recording was made on another scene, screen or seed; a
/// settings file that differs from the recording's is a warning on stderr, under `command`'s name.
void PrepareReplay(const char* command, RunOptions& options, const Script& script, const std::string& settingsPath);

}  // namespace skylatch::app
