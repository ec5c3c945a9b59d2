#pragma once
// The desktop window: a GLFW window with an OpenGL ES 3.0 context (desktop GL 3.3 core where ES
// is missing), its pointer and keyboard events, vertical sync and a frame limiter.

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

struct GLFWwindow;

namespace skylatch::desktop {

struct WindowError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct WindowOptions {
    int width = 540;  ///< window size in screen units
    int height = 960;
    std::string title = "SkyLatch";
    bool visible = true;
    /// Multisampling: samples per pixel, or -1 for 4 on a GPU and none on a software rasterizer
    /// (where it would cost about 40% of the frame).
    int samples = -1;
};

/// Pointer events in framebuffer pixels, origin at the top left. GLFW reports the mouse (and the
/// emulated mouse of a touch screen) as the primary pointer.
struct PointerEvents {
    std::function<void(float x, float y)> press, move, release;
};

class Window {
public:
    /// Opens the window and makes its context current. Throws WindowError when neither an ES 3.0
    /// nor a GL 3.3 core context can be had (no display, no driver).
    explicit Window(const WindowOptions& options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool ShouldClose() const;
    void RequestClose();
    /// Delivers the queued events to the handlers; Escape asks the window to close.
    void PollEvents();
    void SwapBuffers();
    void SetPointerEvents(PointerEvents events) { pointer_ = std::move(events); }
    void SetTitle(const std::string& title);
    /// Applies a swap interval when it differs from the current one (0: off).
    void SetVSync(int count);

    int FramebufferWidth() const { return fbWidth_; }
    int FramebufferHeight() const { return fbHeight_; }
    /// "OpenGL ES 3.2 Mesa …": what the driver gave.
    const std::string& ContextDescription() const { return description_; }
    bool IsEs() const { return es_; }
    int Samples() const { return samples_; }

    /// Steering from the keyboard: arrow keys and WASD, each axis in {-1, 0, 1}.
    void KeyboardAxes(float& horizontal, float& vertical) const;
    /// True once after F1 was pressed (toggles the debug lines).
    bool TakeDebugToggle();

private:
    static void OnCursor(GLFWwindow* w, double x, double y);
    static void OnButton(GLFWwindow* w, int button, int action, int mods);
    static void OnKey(GLFWwindow* w, int key, int scancode, int action, int mods);
    static void OnFramebuffer(GLFWwindow* w, int width, int height);
    void CursorToPixels(double x, double y, float& px, float& py) const;
    /// Creates the window with an ES context, else a GL core one; throws WindowError.
    void Open(const WindowOptions& options, int samples);

    GLFWwindow* window_ = nullptr;
    PointerEvents pointer_;
    int fbWidth_ = 0, fbHeight_ = 0;
    int swapInterval_ = -1;
    int samples_ = 0;
    bool es_ = true;
    bool debugToggle_ = false;
    std::string description_;
};

/// Paces frames to a target rate by sleeping until each frame's deadline. A frame that runs late
/// moves the schedule instead of causing a burst of short frames.
class FrameLimiter {
public:
    /// Sleeps until 1/`fps` seconds after the previous frame's deadline; no wait when fps <= 0.
    void Wait(int fps);

private:
    std::chrono::steady_clock::time_point next_{};
    int fps_ = 0;
};

/// Seconds on a monotonic clock.
double NowSeconds();

}  // namespace skylatch::desktop
