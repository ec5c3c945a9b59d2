// The 3D renderer in a real GL context: every shape covers the same pixels drawn opaque and drawn
// translucent (each pass has its own vertex arrays over the shape's buffers), and a frame drawn
// again after others is the same picture (the uniforms and instance pointers it keeps between
// frames are still the ones it needs). The test starts itself again under xvfb-run when no
// display is there.
#ifdef SKYLATCH_HAS_DESKTOP
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/gles/gl.h"
#include "engine/platform/gles/renderer.h"
#include "engine/platform/platform.h"
#include "engine/prelude.h"
#include "tests/app/run_process.h"
#include "tests/engine/scene_fixture.h"
#include "tests/platform/frame_sweep.h"

using namespace skylatch;

namespace {

constexpr int kW = 240, kH = 160;

/// An offscreen colour and depth target whose pixels a frame is read back from.
class Target {
public:
    Target() {
        glGenFramebuffers(1, &fbo_);
        glGenRenderbuffers(2, buffers_);
        glBindRenderbuffer(GL_RENDERBUFFER, buffers_[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kW, kH);
        glBindRenderbuffer(GL_RENDERBUFFER, buffers_[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kW, kH);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers_[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers_[1]);
    }
    ~Target() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo_);
        glDeleteRenderbuffers(2, buffers_);
    }
    std::vector<unsigned char> Draw(gles::Renderer& renderer, Engine& engine) {
        renderer.Render(engine, kW, kH);
        std::vector<unsigned char> rgba(static_cast<size_t>(kW) * kH * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

private:
    GLuint fbo_ = 0, buffers_[2] = {0, 0};
};

/// Which pixels differ from the sky's.
std::vector<bool> Covered(const std::vector<unsigned char>& frame, const std::vector<unsigned char>& sky) {
    std::vector<bool> covered(frame.size() / 4);
    for (size_t i = 0; i < covered.size(); ++i)
        covered[i] = frame[i * 4] != sky[i * 4] || frame[i * 4 + 1] != sky[i * 4 + 1] || frame[i * 4 + 2] != sky[i * 4 + 2];
    return covered;
}

size_t Count(const std::vector<bool>& v) {
    size_t n = 0;
    for (bool b : v) n += b;
    return n;
}

TEST(Renderer, ShapesCoverTheSamePixelsOpaqueAndTranslucentAndAFrameDrawnAgainIsTheSame) {
    if (!skylatch::testing::HasDisplay() && !skylatch::testing::OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    if (skylatch::testing::RanUnderXvfb()) return;
    platform::Display display({64, 64, "SkyLatch renderer", false});
    gles::Renderer renderer;
    Target target;
    // A row of the six shapes 9 units ahead (beyond any fade near the eye), planes turned to face it.
    std::vector<MeshRenderer*> meshes;
    skylatch::testing::SceneFixture f([&](Scene& s) {
        SceneObject& eye = s.CreateObject("Camera");
        eye.AddComponent<Camera>();
        meshes.clear();
        for (int k = 0; k < 6; ++k) {
            SceneObject& o = s.CreateObject("Shape" + std::to_string(k));
            o.SetLocalPosition({-5.0f + 2.0f * static_cast<float>(k), 0, 9});
            if (static_cast<Shape>(k) == Shape::Plane) o.SetLocalEulerAngles({-90, 0, 0});
            auto& m = o.AddComponent<MeshRenderer>();
            m.shape = static_cast<Shape>(k);
            m.unlit = true;
            meshes.push_back(&m);
        }
    });
    const auto frame = [&](bool enabled, float alpha) {
        for (MeshRenderer* m : meshes) m->enabled = enabled, m->color = {0.9f, 0.1f, 0.2f, alpha};
        return target.Draw(renderer, f.engine);
    };
    const auto sky = frame(false, 1);
    const auto opaque = frame(true, 1);
    const auto translucent = frame(true, 0.5f);
    const std::vector<bool> solid = Covered(opaque, sky), seeThrough = Covered(translucent, sky);
    EXPECT_GT(Count(solid), 1000u);  // all six shapes are in sight
    EXPECT_EQ(Count(seeThrough), Count(solid));
    EXPECT_TRUE(seeThrough == solid);
    EXPECT_TRUE(frame(true, 1) == opaque) << "the opaque frame drawn again";
    EXPECT_TRUE(frame(false, 1) == sky) << "the empty frame drawn again";
}

}  // namespace
#endif  // SKYLATCH_HAS_DESKTOP
