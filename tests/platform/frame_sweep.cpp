/*
 * Plays an autopilot run in this process and hands chosen frames to callbacks as RGB pixels.
 * PlayAndDraw steps one engine through one session and, after each step, offers the frame to an
 * Offscreen per target, which draws the view and then the interface into its own framebuffer and
 * reads the pixels back. The targets share the engine and the 3D renderer, while framebuffer,
 * pixel buffers and interface renderer belong to one size. The display helpers let a test that has
 * no display server rerun itself in a child process that does.
 */
#ifdef SKYLATCH_HAS_DESKTOP
#include "tests/platform/frame_sweep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/session.h"
#include "engine/engine.h"
#include "engine/input/pointer_router.h"
#include "engine/platform/gles/gl.h"
#include "engine/platform/gles/renderer.h"
#include "engine/platform/gles/ui_renderer.h"
#include "engine/platform/platform.h"

namespace skylatch::testing {
namespace {

constexpr int kScreenWidth = 540, kScreenHeight = 960;

/// A colour and depth framebuffer of one size, with its own interface renderer: the pulse of a
/// button counts from the first frame the button was drawn at this size.
class Offscreen {
public:
    // Needs a current GL context. The target is kept by reference, so the caller's list must
    // outlive this object.
    explicit Offscreen(const DrawTarget& target)
        : target_(target), rgba_(static_cast<size_t>(target.width) * static_cast<size_t>(target.height) * 4),
          rgb_(static_cast<size_t>(target.width) * static_cast<size_t>(target.height) * 3) {
        glGenFramebuffers(1, &fbo_);
        glGenRenderbuffers(2, buffers_);
        glBindRenderbuffer(GL_RENDERBUFFER, buffers_[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, target.width, target.height);
        glBindRenderbuffer(GL_RENDERBUFFER, buffers_[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, target.width, target.height);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers_[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers_[1]);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) throw std::runtime_error("no offscreen framebuffer");
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ~Offscreen() {
        glDeleteFramebuffers(1, &fbo_);
        glDeleteRenderbuffers(2, buffers_);
    }
    // A copy would hold the same GL names and delete them a second time.
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;

    /// Draws the frame if the target wants it and hands the pixels over.
    void Draw(int64_t frame, Engine& engine, gles::Renderer& renderer, const PointerRouter& router) {
        if (!target_.wanted(frame)) return;
        const int w = target_.width, h = target_.height;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        renderer.Render(engine, w, h);
        ui_.Render(engine, router.Stick(), w, h);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // GL's rows run bottom to top.
        const size_t sw = static_cast<size_t>(w), sh = static_cast<size_t>(h);
        // Turns the picture upright and drops alpha: at a height of 960, output row 0 is read from
        // GL row 959.
        for (size_t y = 0; y < sh; ++y)
            for (size_t x = 0; x < sw; ++x)
                for (size_t c = 0; c < 3; ++c) rgb_[(y * sw + x) * 3 + c] = rgba_[((sh - 1 - y) * sw + x) * 4 + c];
        // The pointer leads into a buffer that the next drawn frame overwrites, so a callback must
        // copy whatever it wants to keep.
        target_.seen(frame, engine, rgb_.data());
    }

private:
    const DrawTarget& target_;
    gles::UiRenderer ui_{platform::UiFontPath()};
    GLuint fbo_ = 0, buffers_[2] = {0, 0};
    std::vector<unsigned char> rgba_, rgb_;
};

}  // namespace

bool HasDisplay() {
    // A DISPLAY that is set but empty counts as no display.
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// Must be called from inside a running test, because the child's filter is built from the current
// test's name. The child sees the DISPLAY that xvfb-run sets, gets false here and runs the body,
// which is what stops the chain of processes.
bool RanUnderXvfb() {
    if (HasDisplay()) return false;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The shell expansion puts any existing ASAN_OPTIONS and a colon in front of the added option,
    // so the caller's settings are kept.
    const std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" ALSOFT_DRIVERS=null xvfb-run -a -s '-screen 0 640x480x24' '" +
                                self + "' --gtest_filter=" + info->test_suite_name() + "." + info->name();
    // A failing child fails this test too, yet the result is still true, so the caller leaves the
    // body alone in either case.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return true;
}

int64_t PlayAndDraw(int levels, uint64_t seed, const std::vector<DrawTarget>& targets) {
    // Declared first so that it is destroyed last: the offscreens make GL calls both when they are
    // built and when they are deleted.
    platform::Display display({64, 64, "SkyLatch frames", false});
    gles::Renderer renderer;
    std::vector<std::unique_ptr<Offscreen>> offscreens;
    for (const DrawTarget& t : targets) offscreens.push_back(std::make_unique<Offscreen>(t));

    app::RunOptions options;
    options.scene = app::DefaultScenePath();
    options.autopilot = true;
    options.levels = levels;
    options.seed = seed;
    Engine engine;
    // The engine is given the fixed 540 x 960 screen whatever the target sizes are, so the drawing
    // sizes do not enter into the play.
    app::PrepareEngine(engine, options.scene, options.seed, options.settings, kScreenWidth, kScreenHeight);
    std::ostringstream summary;
    app::Session session(engine, options, summary);
    PointerRouter router(engine);
    engine.LoadSceneNow(0);
    // The window's frame: the router, the session, the engine's frame, the drawing, the end check.
    bool over = false;
    while (!over) {
        router.BeforeFrame();
        if (session.BeforeFrame()) engine.Frame(session.FrameSeconds());
        for (auto& o : offscreens) o->Draw(session.FramesRun(), engine, renderer, router);
        over = session.AfterFrame();
    }
    return session.FramesRun();
}

}  // namespace skylatch::testing
#endif  // SKYLATCH_HAS_DESKTOP
