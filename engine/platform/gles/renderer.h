#pragma once
// The 3D renderer: the sky, every active object with an enabled MeshRenderer, particle effects
// and (optionally) the debug lines, seen through the scene's main camera with the camera shake
// applied to the view only. Needs a current GL context for its whole life; it sets the context's
// clear colour, depth function and face culling mode once, as nothing else changes them.

#include <memory>

#include "engine/core/color.h"
#include "engine/core/math.h"

namespace skylatch {
class Engine;
}

namespace skylatch::gles {

struct RenderSettings {
    /// The direction sunlight travels (world, need not be unit length).
    Vec3 lightDirection{0.35f, -0.8f, 0.45f};
    Color lightColor{1.0f, 0.96f, 0.88f, 1};
    float lightIntensity = 0.62f;
    /// Light from the sky (above) and the ground bounce (below), mixed by the surface's facing.
    Color skyAmbient{0.50f, 0.56f, 0.66f, 1};
    Color groundAmbient{0.36f, 0.33f, 0.30f, 1};
    /// Exponential fog beyond `fogStart` that is 95% dense at `fogEnd` (scene units from the
    /// camera, both capped by the camera's far clip). Its colour is the sky's horizon.
    float fogStart = 40;
    float fogEnd = 420;
    bool debugLines = false;
    /// Reduced motion: the camera shake moves the game's view (and is recorded) but not the
    /// picture.
    bool reducedMotion = false;
};

struct RenderStats {
    int meshes = 0;     ///< mesh renderers drawn
    int drawCalls = 0;  ///< instanced batches, sky and particles included
    int particles = 0;
};

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    /// Draws the engine's current scene into the bound framebuffer of `width` x `height` pixels;
    /// what is drawn over it sets the depth test, blending and vertex array it needs.
    void Render(Engine& engine, int width, int height);
    /// Makes every GL object again (the context was lost and restored: the old ones are gone).
    void RecreateGlObjects();
    RenderSettings& GetSettings() { return settings_; }
    const RenderStats& Stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    RenderSettings settings_;
};

}  // namespace skylatch::gles
