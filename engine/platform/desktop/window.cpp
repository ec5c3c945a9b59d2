/*
 * Opens a GLFW window with a current OpenGL context and turns GLFW's C callbacks into calls on the
 * Window that owns it. The constructor tries an ES context, then a desktop one, records what the
 * driver gave and stores its own address in the GLFW window, where the static callbacks find it.
 * PollEvents delivers queued input through those callbacks to the pointer handlers, the close flag
 * and the F1 flag. A count shared by the windows decides when GLFW starts and stops.
 */
#include "engine/platform/desktop/window.h"

#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "engine/platform/desktop/gl.h"

namespace skylatch::desktop {

namespace {
// The first window starts GLFW and the last one to go stops it. The count has no lock, so windows
// must be made and destroyed on one thread.
int openWindows = 0;

void ErrorCallback(int, const char*) {}  // failures surface as null results, handled below

GLFWwindow* TryCreate(const WindowOptions& o, bool es, int samples) {
    // Hints are global and outlast a creation call, so without this reset a later attempt would
    // inherit the profile hints of an earlier one.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, o.visible ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    glfwWindowHint(GLFW_SAMPLES, samples);
    if (es) {
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    } else {
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    }
    GLFWwindow* w = glfwCreateWindow(o.width, o.height, o.title.c_str(), nullptr, nullptr);
    if (!w && samples > 0) {
        // Some drivers refuse multisampling; try once without it.
        glfwWindowHint(GLFW_SAMPLES, 0);
        w = glfwCreateWindow(o.width, o.height, o.title.c_str(), nullptr, nullptr);
    }
    return w;
}

// Looks for a known rasterizer's name anywhere in the string, case-sensitively; a null string
// counts as a GPU.
bool SoftwareRenderer(const char* renderer) {
    const std::string r = renderer ? renderer : "";
    for (const char* name : {"llvmpipe", "softpipe", "SwiftShader", "swrast"})
        if (r.find(name) != std::string::npos) return true;
    return false;
}
}  // namespace

Window::Window(const WindowOptions& options) {
    glfwSetErrorCallback(ErrorCallback);
    if (openWindows == 0 && !glfwInit()) throw WindowError("no display: GLFW could not start");
    // Counted before Open, which takes the count down again when it throws, since the destructor
    // does not run after a failed constructor.
    ++openWindows;
    const int samples = options.samples >= 0 ? options.samples : 4;
    Open(options, samples);
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // The renderer's name is known only once a context exists, and a window's sample count is
    // fixed at creation, so the window has to be replaced. A caller who asked for a sample count
    // keeps it.
    if (options.samples < 0 && samples > 0 && SoftwareRenderer(renderer)) {
        glfwDestroyWindow(window_);
        Open(options, 0);
        renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    }
    glGetIntegerv(GL_SAMPLES, &samples_);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    description_ = std::string(version ? version : "?") + " on " + (renderer ? renderer : "?");
    // Must come before the callbacks are set, as they use this pointer unchecked.
    glfwSetWindowUserPointer(window_, this);
    glfwSetCursorPosCallback(window_, OnCursor);
    glfwSetMouseButtonCallback(window_, OnButton);
    glfwSetKeyCallback(window_, OnKey);
    glfwSetFramebufferSizeCallback(window_, OnFramebuffer);
    // The callback reports only later changes, so the first size is read here.
    glfwGetFramebufferSize(window_, &fbWidth_, &fbHeight_);
    SetVSync(1);
}

void Window::Open(const WindowOptions& options, int samples) {
    es_ = true;
    window_ = TryCreate(options, true, samples);
    if (!window_) {
        es_ = false;
        window_ = TryCreate(options, false, samples);
    }
    if (!window_) {
        if (--openWindows == 0) glfwTerminate();
        throw WindowError("no OpenGL ES 3.0 or OpenGL 3.3 core context could be created");
    }
    glfwMakeContextCurrent(window_);
    gl::SetEs(es_);
}

Window::~Window() {
    glfwDestroyWindow(window_);
    if (--openWindows == 0) glfwTerminate();
}

bool Window::ShouldClose() const { return glfwWindowShouldClose(window_); }
void Window::RequestClose() { glfwSetWindowShouldClose(window_, GLFW_TRUE); }
void Window::PollEvents() { glfwPollEvents(); }
void Window::SwapBuffers() { glfwSwapBuffers(window_); }
void Window::SetTitle(const std::string& title) { glfwSetWindowTitle(window_, title.c_str()); }

// The interval applies to the current context, not to window_ as such. The field starts at -1, so
// the constructor's call gets through.
void Window::SetVSync(int count) {
    if (count == swapInterval_) return;
    swapInterval_ = count;
    glfwSwapInterval(count);
}

// Opposite keys cancel out: Right with A gives 1 - 1 = 0.
void Window::KeyboardAxes(float& horizontal, float& vertical) const {
    auto down = [this](int a, int b) { return glfwGetKey(window_, a) == GLFW_PRESS || glfwGetKey(window_, b) == GLFW_PRESS; };
    horizontal = (down(GLFW_KEY_RIGHT, GLFW_KEY_D) ? 1.0f : 0.0f) - (down(GLFW_KEY_LEFT, GLFW_KEY_A) ? 1.0f : 0.0f);
    vertical = (down(GLFW_KEY_UP, GLFW_KEY_W) ? 1.0f : 0.0f) - (down(GLFW_KEY_DOWN, GLFW_KEY_S) ? 1.0f : 0.0f);
}

// Reading clears the flag, so several presses between two calls count as one.
bool Window::TakeDebugToggle() {
    bool t = debugToggle_;
    debugToggle_ = false;
    return t;
}

// Scales from screen units to framebuffer pixels: in a window 540 wide with a framebuffer of 1080,
// x = 100 becomes 200. A zero window size skips the division.
void Window::CursorToPixels(double x, double y, float& px, float& py) const {
    int w = 0, h = 0;
    glfwGetWindowSize(window_, &w, &h);
    px = static_cast<float>(w > 0 ? x * fbWidth_ / w : x);
    py = static_cast<float>(h > 0 ? y * fbHeight_ / h : y);
}

void Window::OnCursor(GLFWwindow* w, double x, double y) {
    auto* self = static_cast<Window*>(glfwGetWindowUserPointer(w));
    if (!self->pointer_.move) return;
    float px, py;
    self->CursorToPixels(x, y, px, py);
    self->pointer_.move(px, py);
}

void Window::OnButton(GLFWwindow* w, int button, int action, int) {
    auto* self = static_cast<Window*>(glfwGetWindowUserPointer(w));
    if (button != GLFW_MOUSE_BUTTON_LEFT) return;
    double x, y;
    glfwGetCursorPos(w, &x, &y);
    float px, py;
    self->CursorToPixels(x, y, px, py);
    if (action == GLFW_PRESS && self->pointer_.press) self->pointer_.press(px, py);
    if (action == GLFW_RELEASE && self->pointer_.release) self->pointer_.release(px, py);
}

void Window::OnKey(GLFWwindow* w, int key, int, int action, int) {
    auto* self = static_cast<Window*>(glfwGetWindowUserPointer(w));
    if (action != GLFW_PRESS) return;
    if (key == GLFW_KEY_ESCAPE) self->RequestClose();
    if (key == GLFW_KEY_F1) self->debugToggle_ = true;
}

void Window::OnFramebuffer(GLFWwindow* w, int width, int height) {
    auto* self = static_cast<Window*>(glfwGetWindowUserPointer(w));
    self->fbWidth_ = width;
    self->fbHeight_ = height;
}

void FrameLimiter::Wait(int fps) {
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    if (fps <= 0) {
        // Forgets the rate, so the next positive one starts a new schedule.
        fps_ = 0;
        return;
    }
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    // At 50 fps the period is 20 ms. A call 5 ms after the last deadline sleeps 15 ms and so
    // catches up; one 30 ms after it restarts from now and sleeps the full 20 ms.
    if (fps != fps_ || next_ + period < now) next_ = now;  // new rate, or far behind: restart
    fps_ = fps;
    next_ += period;
    if (next_ > now) std::this_thread::sleep_until(next_);
}

// The clock's zero point is unspecified, so only differences between two results mean anything.
double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace skylatch::desktop
