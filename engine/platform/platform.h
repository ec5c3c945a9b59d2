#pragma once
// What a platform backend owes the game: a display with a GLES 3 / WebGL 2 context, its input,
// real time, the audio device, haptics, the folder of the persistent store, and the frame loop.
// One file per backend implements all of it: desktop/platform_desktop.cpp (GLFW) and
// web/platform_web.cpp (the browser, through Emscripten's html5.h). The renderers (gles/) and the
// OpenAL voices (openal/) are shared by both; the pointer routing is the engine's (engine/input).

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/input/input.h"

namespace skylatch {
class AudioDevice;
class Haptics;
class Trace;
}  // namespace skylatch

namespace skylatch::platform {

/// The display cannot be had (no display server, no GL context, no WebGL 2).
struct PlatformError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct DisplayOptions {
    int width = 540;  ///< window size in screen units; the web canvas fills its page instead
    int height = 960;
    std::string title = "SkyLatch";
    bool visible = true;
};

/// What the player asked of the pause: P or Escape toggle it; the window losing focus or the page
/// being hidden pause the game.
enum class PauseRequest { None, Toggle, Pause };

/// What the player asked for since the game last looked: set by a backend's event handlers, taken
/// once by the game.
struct PlayerRequests {
    bool debugToggle = false;  ///< F1 (or the touch gesture for it)
    PauseRequest pause = PauseRequest::None;
};

/// The window (desktop) or the page's canvas (web) with its GL context current.
class Display {
public:
    /// Opens the display. Throws PlatformError when no GLES 3.0 (or GL 3.3 core) / WebGL 2
    /// context can be had.
    explicit Display(const DisplayOptions& options);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    /// Delivers queued events to the handlers (the browser delivers them between frames itself).
    void PollEvents();
    /// True once the player asked to quit (window closed, the pause menu's Quit); never on the web.
    bool CloseRequested() const;
    /// Shows the frame drawn since the last call.
    void Present();
    /// Applies a swap interval (0: off) where the platform has one.
    void SetSwapInterval(int count);

    int FramebufferWidth() const;
    int FramebufferHeight() const;
    /// Moves the pointer events queued since the last call into `into` (cleared first), in the
    /// order they came: the mouse or the first touch, in framebuffer pixels from the top left (a
    /// browser's of the frame drawn last: it converts them as they come, before the next frame
    /// sizes its backing store). A focus loss and a cancelled touch queue a cancel.
    void TakePointerEvents(std::vector<PointerEvent>& into) {
        into.clear();
        std::swap(into, pointer_);
    }
    /// Steering from the keyboard: arrow keys and WASD, each axis in {-1, 0, 1}.
    void KeyboardAxes(float& horizontal, float& vertical) const;
    /// True once after F1 was pressed (toggles the debug lines).
    bool TakeDebugToggle() { return std::exchange(requests_.debugToggle, false); }
    /// What the player asked of the pause since the last call.
    PauseRequest TakePauseRequest() { return std::exchange(requests_.pause, PauseRequest::None); }
    /// Whether the game can close its display (a window can; a page cannot close itself).
    bool CanClose() const;
    /// Closes the display at the end of this frame (the pause menu's Quit).
    void RequestClose();
    /// What the driver gave: "OpenGL ES 3.2 Mesa … on llvmpipe …".
    std::string Description() const;

    struct Impl;

private:
    PlayerRequests requests_;  // the backend's Impl writes them (Impl::requests)
    std::vector<PointerEvent> pointer_;  // and queues these (Impl::pointer)
    std::unique_ptr<Impl> impl_;
};

/// Seconds on a monotonic clock.
double NowSeconds();

/// The audio device: OpenAL on a sound card or Web Audio; silent (the headless device) where none
/// opens, after one warning line.
std::unique_ptr<AudioDevice> OpenAudio();
/// Haptics: records each request in the trace, as headless runs do, and plays it where the
/// platform can (the browser's vibration).
std::unique_ptr<Haptics> OpenHaptics(Trace& trace);

/// Whether the player asked the system for reduced motion (the browser's
/// `prefers-reduced-motion: reduce`; never on the desktop, where `--reduced-motion` asks for it).
bool PrefersReducedMotion();

/// The TrueType font of the user interface.
std::string UiFontPath();

/// The folder of the settings store and the analytics file when no --settings is given.
std::string DataFolder();
/// Makes the store's last write survive the page or process (the browser's IndexedDB copy).
void SyncStore();

/// The next input script handed to the running game from outside (the browser's console:
/// `Module.skylatchCommand('{"steps": [...]}')`), or an empty string when none waits. Its steps
/// run before the next frame, whatever frames they name.
std::string TakeCommand();

/// Tells the page around the game what happened in it ("level_started", "level_complete" with the
/// level; "paused", "resumed"), for a host page that embeds it. Nothing on the desktop.
void GameEvent(const char* name, int level = 0);

/// A game the platform drives, one call per displayed frame.
class App {
public:
    virtual ~App() = default;
    /// Runs and draws one frame; false when the game is over.
    virtual bool Frame() = 0;
    /// Frames per second the game asks for (0: as fast as the display goes).
    virtual int TargetFrameRate() const = 0;
    /// The page was hidden: no frames come until it is shown again (the game pauses).
    virtual void Suspended() = 0;
    /// The page is shown again: real time does not jump.
    virtual void Resumed() = 0;
    /// The GL context was lost and is back: every GL object is made again from what the game
    /// holds. (While it was lost no frames came, as for a hidden page.)
    virtual void GraphicsRestored() {}
    /// The page's host asks the game to go on, as the pause menu's Resume does.
    virtual void ResumeRequested() {}
    /// The process exit code once Frame returned false.
    virtual int ExitCode() const = 0;
};

/// Runs `app` until its Frame returns false, paced at its target frame rate. On the desktop it
/// returns the app's exit code then; in the browser it returns 0 at once and the page's animation
/// frames drive the app from then on, so the app outlives the caller.
int Run(std::unique_ptr<App> app);

}  // namespace skylatch::platform
