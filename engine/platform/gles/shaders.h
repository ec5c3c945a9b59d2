#pragma once
// The GLSL ES 3.00 programs of the renderers, as bodies without their #version line
// (gl::BuildProgram adds the one the context needs). The vertex layouts they read are the
// renderers': attribute locations here must match the vertex arrays built there.

namespace skylatch::gles {

/// One program: the name its build errors carry and its two stages.
struct ShaderSource {
    const char* name;
    const char* vertex;
    const char* fragment;
};

/// Lit, fogged meshes, one instance per renderer: the model matrix in locations 2-5, the colour
/// in 6, `unlit` in 7.x.
extern const ShaderSource kMeshShader;
/// The sky gradient with the sun's glow, one triangle over the screen at the far plane.
extern const ShaderSource kSkyShader;
/// Particles as camera-facing quads (soft puffs, cards, streaks along their flight).
extern const ShaderSource kParticleShader;
/// Coloured debug lines.
extern const ShaderSource kLineShader;
/// The user interface: signed-distance rectangles, vignettes, rings and distance-field glyphs.
extern const ShaderSource kUiShader;

}  // namespace skylatch::gles
