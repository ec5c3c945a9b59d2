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

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/runner.h"
#include "app/script.h"

namespace skylatch::app {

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
    void Screen(int w, int h);                   ///< written when it changed
    void Keys(float horizontal, float vertical);  ///< written when they changed
    void Command(const std::string& script);
    /// Writes frame `frame`, run with `seconds` of real time, and flushes it.
    void Frame(int64_t frame, double seconds);
    /// Writes the `end` line (a recording without one stops short) and closes the file.
    void Close(int64_t frames, const std::string& reason);
    /// A write failed: one line was printed, and the recording ends there (exit code 1).
    bool Failed() const { return failed_; }

private:
    void Write(const std::string& line);

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string pointer_, extra_;  // the coming frame's pointer events and other input, as JSON
    std::string line_;
    int width_ = 0, height_ = 0;
    float keyH_ = 0, keyV_ = 0;
    bool failed_ = false;
};

/// Makes `options` replay the recording `script` (when it is one): adopts its seed and screen
/// unless the command line names them, and writes its settings to the settings file when that is
/// missing. Throws UsageError when the recording was made on another scene, screen or seed; a
/// settings file that differs from the recording's is a warning on stderr, under `command`'s name.
void PrepareReplay(const char* command, RunOptions& options, const Script& script, const std::string& settingsPath);

}  // namespace skylatch::app
