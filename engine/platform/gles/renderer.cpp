#include "engine/platform/gles/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/platform/gles/gl.h"
#include "engine/platform/gles/mesh.h"
#include "engine/platform/gles/near_fade.h"
#include "engine/platform/gles/particles.h"
#include "engine/platform/gles/shaders.h"
#include "engine/render/components.h"
#include "engine/scene/scene.h"
#include "engine/services/debug_draw.h"

namespace skylatch::gles {

namespace {

/// Column-major 4 x 4 matrix, as GL reads it.
struct Mat4 {
    std::array<float, 16> m{};
    float& operator()(int row, int col) { return m[static_cast<size_t>(col * 4 + row)]; }
    float operator()(int row, int col) const { return m[static_cast<size_t>(col * 4 + row)]; }
    Mat4 operator*(const Mat4& o) const {
        Mat4 r;
        for (int c = 0; c < 4; ++c)
            for (int rr = 0; rr < 4; ++rr) {
                float s = 0;
                for (int k = 0; k < 4; ++k) s += (*this)(rr, k) * o(k, c);
                r(rr, c) = s;
            }
        return r;
    }
};

/// Translation * rotation * scale.
void WriteModel(float* out, Vec3 p, Quat q, Vec3 s) {
    Vec3 x = q * Vec3{s.x, 0, 0}, y = q * Vec3{0, s.y, 0}, z = q * Vec3{0, 0, s.z};
    const float m[16] = {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, p.x, p.y, p.z, 1};
    std::memcpy(out, m, sizeof m);
}

/// The camera's view: x right, y up, z forward (the engine's left-handed axes).
Mat4 View(Vec3 pos, Quat rot) {
    Vec3 r = rot * Vec3::Right(), u = rot * Vec3::Up(), f = rot * Vec3::Forward();
    Mat4 v;
    const Vec3 rows[3] = {r, u, f};
    for (int i = 0; i < 3; ++i) {
        v(i, 0) = rows[i].x, v(i, 1) = rows[i].y, v(i, 2) = rows[i].z;
        v(i, 3) = -Dot(rows[i], pos);
    }
    v(3, 3) = 1;
    return v;
}

/// Perspective for a view looking down +z, depth -1 at `near`, +1 at `far`.
Mat4 Projection(float fovYDeg, float aspect, float near, float far) {
    float f = 1.0f / std::tan(fovYDeg * kDeg2Rad * 0.5f);
    Mat4 p;
    p(0, 0) = f / aspect;
    p(1, 1) = f;
    p(2, 2) = (far + near) / (far - near);
    p(2, 3) = -2 * far * near / (far - near);
    p(3, 2) = 1;
    return p;
}

Vec3 Rgb(Color c) { return {c.r, c.g, c.b}; }
Color Mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

struct Instance {
    float model[16];
    float color[4];
    float extra[4];  // x: unlit
};
static_assert(sizeof(Instance) == 24 * sizeof(float));

struct ParticleInstance {
    float posSize[4];
    float color[4];
    float stretch[4];  // w: look
};

struct MeshGpu {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei indexCount = 0;
};

/// What one frame is seen through: the main camera's placement with the shake added, its
/// projection, and the sky and light colours derived from it and the settings.
struct FrameView {
    Vec3 position{0, 1, -10};
    Quat rotation;
    Vec3 right, up, forward;
    float fov = 60, aspect = 1, farClip = 1000;
    Mat4 viewProj;
    Color zenith, horizon, ground;
    Vec3 toLight, lightColor;
};

/// The view of the scene's main camera (a default one when there is none). The shake moves the
/// view only, never the camera's transform, and by its drawn offsets: slow and small enough that
/// a hit swings the view at most three times a second.
FrameView SeeThrough(Engine& engine, const Scene& scene, const RenderSettings& settings, int width, int height) {
    FrameView v;
    float nearClip = 0.1f;
    Color background{0.55f, 0.75f, 0.95f, 1};
    if (const Camera* camera = Camera::Main(scene)) {
        const SceneObject& o = camera->Owner();
        const CameraShaker& shaker = engine.GetShaker();
        const bool shakes = !settings.reducedMotion;
        v.rotation = shakes ? o.Rotation() * Quat::Euler(shaker.DrawnRotationOffset()) : o.Rotation();
        v.position = shakes ? o.Position() + o.Rotation() * shaker.DrawnPositionOffset() : o.Position();
        v.fov = camera->VerticalFov(static_cast<float>(width) / static_cast<float>(height));
        nearClip = std::max(1e-3f, camera->nearClip);
        v.farClip = std::max(nearClip * 2, camera->farClip);
        background = camera->background;
    }
    v.aspect = static_cast<float>(width) / static_cast<float>(height);
    v.viewProj = Projection(v.fov, v.aspect, nearClip, v.farClip) * View(v.position, v.rotation);
    v.right = v.rotation * Vec3::Right();
    v.up = v.rotation * Vec3::Up();
    v.forward = v.rotation * Vec3::Forward();
    v.zenith = Mix(background, Color{0.22f, 0.42f, 0.85f, 1}, 0.35f);
    v.horizon = Mix(background, Color{1, 1, 1, 1}, 0.45f);
    v.ground = Mix(v.horizon, Color{0.55f, 0.6f, 0.65f, 1}, 0.35f);
    v.toLight = (-settings.lightDirection).Normalized();
    v.lightColor = Rgb(settings.lightColor) * settings.lightIntensity;
    return v;
}

/// The effect at real time `now`: its settings, its age, and a seed that differs from play to play.
EffectState StateOf(const ParticleEffect& fx, double now) {
    EffectState s;
    static_cast<EffectSettings&>(s) = fx;
    s.age = now - fx.playedAt;
    s.seed = static_cast<uint32_t>(fx.playCount) * 7919u + static_cast<uint32_t>(fx.Owner().Name().size());
    s.origin = fx.Owner().Position();
    s.rotation = fx.Owner().Rotation();
    return s;
}

void Uniform(GLint at, Vec3 v) { glUniform3f(at, v.x, v.y, v.z); }
void Uniform(GLint at, Color c) { glUniform3f(at, c.r, c.g, c.b); }

/// Clears the whole target, colour and depth, and leaves blending off and depth writes on.
void ClearFrame(int width, int height) {
    glViewport(0, 0, width, height);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

/// Leaves the state the user interface expects: no vertex array, depth writes on, no depth test.
void FinishFrame() {
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
}

}  // namespace

struct Renderer::Impl {
    GLuint meshProgram = 0, skyProgram = 0, particleProgram = 0, lineProgram = 0;
    std::array<MeshGpu, kShapeCount> meshes;
    GLuint instanceVbo = 0;
    GLuint skyVao = 0;
    GLuint particleVao = 0, cornerVbo = 0, particleVbo = 0;
    GLuint lineVao = 0, lineVbo = 0;
    RenderStats stats;

    // Per-frame scratch, kept to avoid allocations once warm.
    struct Sorted {
        float depth;
        Shape shape;
        Instance instance;
    };
    std::array<std::vector<Sorted>, kShapeCount> opaque;
    std::vector<Sorted> transparent;
    size_t opaqueCount = 0;  ///< instances uploaded ahead of the translucent ones
    std::vector<Instance> upload;
    std::vector<Particle> particles;
    std::vector<ParticleInstance> particleUpload;
    std::vector<float> lineUpload;

    GLint U(GLuint program, const char* name) const { return glGetUniformLocation(program, name); }

    /// Every pass's program and buffers, once the context exists.
    void Build() {
        BuildMeshPass();
        BuildSkyPass();
        BuildParticlePass();
        BuildLinePass();
        glBindVertexArray(0);
    }

    /// The mesh program, the instance buffer and a vertex array per shape.
    void BuildMeshPass() {
        meshProgram = gl::BuildProgram(kMeshShader.name, kMeshShader.vertex, kMeshShader.fragment);
        glGenBuffers(1, &instanceVbo);
        for (int s = 0; s < kShapeCount; ++s) meshes[static_cast<size_t>(s)] = UploadMesh(MakeMesh(static_cast<Shape>(s)));
    }

    /// A shape's vertices and indices, with its instance attributes (2 to 7) stepping per
    /// instance; BindInstances points them at the instance buffer.
    static MeshGpu UploadMesh(const MeshData& data) {
        MeshGpu g;
        glGenVertexArrays(1, &g.vao);
        glBindVertexArray(g.vao);
        glGenBuffers(1, &g.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(MeshVertex)), data.vertices.data(),
                     GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(3 * sizeof(float)));
        glGenBuffers(1, &g.ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.indices.size() * sizeof(uint16_t)), data.indices.data(),
                     GL_STATIC_DRAW);
        g.indexCount = static_cast<GLsizei>(data.indices.size());
        for (GLuint a = 2; a <= 7; ++a) {
            glEnableVertexAttribArray(a);
            glVertexAttribDivisor(a, 1);
        }
        return g;
    }

    /// The sky program and an empty vertex array: its vertex shader makes the one triangle.
    void BuildSkyPass() {
        skyProgram = gl::BuildProgram(kSkyShader.name, kSkyShader.vertex, kSkyShader.fragment);
        glGenVertexArrays(1, &skyVao);
    }

    /// The particle program, a quad's corners and the per-particle buffer (attributes 1 to 3).
    void BuildParticlePass() {
        particleProgram = gl::BuildProgram(kParticleShader.name, kParticleShader.vertex, kParticleShader.fragment);
        const float corners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glGenVertexArrays(1, &particleVao);
        glBindVertexArray(particleVao);
        glGenBuffers(1, &cornerVbo);
        glBindBuffer(GL_ARRAY_BUFFER, cornerVbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glGenBuffers(1, &particleVbo);
        glBindBuffer(GL_ARRAY_BUFFER, particleVbo);
        for (GLuint a = 1; a <= 3; ++a) {
            glEnableVertexAttribArray(a);
            glVertexAttribPointer(a, 4, GL_FLOAT, GL_FALSE, sizeof(ParticleInstance), reinterpret_cast<void*>((a - 1) * 4 * sizeof(float)));
            glVertexAttribDivisor(a, 1);
        }
    }

    /// The line program and its buffer of position and colour per end.
    void BuildLinePass() {
        lineProgram = gl::BuildProgram(kLineShader.name, kLineShader.vertex, kLineShader.fragment);
        glGenVertexArrays(1, &lineVao);
        glBindVertexArray(lineVao);
        glGenBuffers(1, &lineVbo);
        glBindBuffer(GL_ARRAY_BUFFER, lineVbo);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 7 * sizeof(float), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 7 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
    }

    void Release() {
        for (MeshGpu& g : meshes) {
            glDeleteVertexArrays(1, &g.vao);
            glDeleteBuffers(1, &g.vbo);
            glDeleteBuffers(1, &g.ibo);
        }
        const GLuint buffers[] = {instanceVbo, cornerVbo, particleVbo, lineVbo};
        glDeleteBuffers(4, buffers);
        const GLuint arrays[] = {skyVao, particleVao, lineVao};
        glDeleteVertexArrays(3, arrays);
        for (GLuint p : {meshProgram, skyProgram, particleProgram, lineProgram}) glDeleteProgram(p);
    }

    /// Points the instance attributes of `shape`'s vertex array at instance `first` of the
    /// uploaded buffer (WebGL 2 has no base-instance draw).
    void BindInstances(Shape shape, size_t first) {
        glBindVertexArray(meshes[static_cast<size_t>(shape)].vao);
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
        const size_t base = first * sizeof(Instance);
        for (GLuint i = 0; i < 4; ++i)
            glVertexAttribPointer(2 + i, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), reinterpret_cast<void*>(base + i * 4 * sizeof(float)));
        glVertexAttribPointer(6, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), reinterpret_cast<void*>(base + offsetof(Instance, color)));
        glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), reinterpret_cast<void*>(base + offsetof(Instance, extra)));
    }

    /// Every active, enabled mesh renderer as an instance, faded near the eye and past its
    /// `endsAt` object: opaque ones
    /// grouped by shape and sorted near to far (so the depth test spares hidden pixels),
    /// translucent ones far to near; all uploaded in that order.
    void GatherMeshes(Scene& scene, const FrameView& view) {
        for (auto& v : opaque) v.clear();
        transparent.clear();
        for (Component* c : scene.ComponentsOfType(TypeRegistry::Of<MeshRenderer>())) {
            if (!c || !c->Owner().ActiveInHierarchy()) continue;
            const auto* mr = static_cast<const MeshRenderer*>(c);
            if (!mr->enabled || mr->color.a <= 0.0f) continue;
            const SceneObject& o = mr->Owner();
            Instance inst;
            Vec3 pos = o.Position();
            const Vec3 scale = o.LossyScale();
            const float alpha = mr->color.a * MeshFade(*mr, view.position, view.forward);
            if (alpha <= 0.004f) continue;
            WriteModel(inst.model, pos, o.Rotation(), scale);
            const float color[4] = {mr->color.r, mr->color.g, mr->color.b, alpha};
            std::memcpy(inst.color, color, sizeof color);
            inst.extra[0] = mr->unlit ? 1.0f : 0.0f;
            inst.extra[1] = inst.extra[2] = inst.extra[3] = 0;
            const Sorted entry{Dot(pos - view.position, view.forward), mr->shape, inst};
            if (alpha < 0.999f) transparent.push_back(entry);
            else opaque[static_cast<size_t>(mr->shape)].push_back(entry);
            ++stats.meshes;
        }
        const auto nearer = [](const Sorted& a, const Sorted& b) { return a.depth < b.depth; };
        for (auto& v : opaque) std::sort(v.begin(), v.end(), nearer);
        std::sort(transparent.begin(), transparent.end(), [&](const Sorted& a, const Sorted& b) { return nearer(b, a); });

        upload.clear();
        for (auto& v : opaque)
            for (auto& o : v) upload.push_back(o.instance);
        opaqueCount = upload.size();
        for (auto& t : transparent) upload.push_back(t.instance);
        if (upload.empty()) return;
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(upload.size() * sizeof(Instance)), upload.data(), GL_STREAM_DRAW);
    }

    /// The mesh program with the frame's camera, light and fog.
    void UseMeshProgram(const FrameView& view, const RenderSettings& settings) {
        glUseProgram(meshProgram);
        glUniformMatrix4fv(U(meshProgram, "uViewProj"), 1, GL_FALSE, view.viewProj.m.data());
        Uniform(U(meshProgram, "uToLight"), view.toLight);
        Uniform(U(meshProgram, "uLightColor"), view.lightColor);
        Uniform(U(meshProgram, "uSkyAmbient"), settings.skyAmbient);
        Uniform(U(meshProgram, "uGroundAmbient"), settings.groundAmbient);
        Uniform(U(meshProgram, "uCameraPos"), view.position);
        Uniform(U(meshProgram, "uFogColor"), view.horizon);
        const float fogEnd = std::min(settings.fogEnd, view.farClip);
        const float fogStart = std::min(settings.fogStart, fogEnd * 0.5f);
        glUniform2f(U(meshProgram, "uFog"), fogStart, 3.0f / std::max(1.0f, fogEnd - fogStart));
    }

    /// Draws `count` uploaded instances of `shape` from instance `first` in one call.
    void DrawInstances(Shape shape, size_t first, size_t count) {
        BindInstances(shape, first);
        glDrawElementsInstanced(GL_TRIANGLES, meshes[static_cast<size_t>(shape)].indexCount, GL_UNSIGNED_SHORT, nullptr,
                                static_cast<GLsizei>(count));
        ++stats.drawCalls;
    }

    /// The opaque meshes, one instanced draw per shape, depth tested and written. Planes are
    /// seen from both sides.
    void DrawOpaque(const FrameView& view, const RenderSettings& settings) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CW);  // outward-wound triangles appear clockwise through a left-handed view
        UseMeshProgram(view, settings);
        size_t first = 0;
        for (int s = 0; s < kShapeCount; ++s) {
            const auto& batch = opaque[static_cast<size_t>(s)];
            if (batch.empty()) continue;
            const Shape shape = static_cast<Shape>(s);
            if (shape == Shape::Plane) glDisable(GL_CULL_FACE);
            DrawInstances(shape, first, batch.size());
            if (shape == Shape::Plane) glEnable(GL_CULL_FACE);
            first += batch.size();
        }
    }

    /// The sky after the opaque meshes, at the far plane: only the pixels they left are shaded.
    void DrawSky(const FrameView& view) {
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_FALSE);
        glUseProgram(skyProgram);
        const float tanHalf = std::tan(view.fov * kDeg2Rad * 0.5f);
        Uniform(U(skyProgram, "uForward"), view.forward);
        Uniform(U(skyProgram, "uRight"), view.right * (tanHalf * view.aspect));
        Uniform(U(skyProgram, "uUp"), view.up * tanHalf);
        Uniform(U(skyProgram, "uZenith"), view.zenith);
        Uniform(U(skyProgram, "uHorizon"), view.horizon);
        Uniform(U(skyProgram, "uGround"), view.ground);
        Uniform(U(skyProgram, "uToSun"), view.toLight);
        Uniform(U(skyProgram, "uSunColor"), view.lightColor);
        glBindVertexArray(skyVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++stats.drawCalls;
    }

    /// The translucent meshes far to near, blended, without depth writes; each run of one shape
    /// is one draw. Only the near side of a translucent shell is drawn.
    void DrawTransparent(const FrameView& view, const RenderSettings& settings) {
        if (transparent.empty()) return;
        UseMeshProgram(view, settings);
        glEnable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        for (size_t i = 0; i < transparent.size();) {
            size_t j = i;
            while (j < transparent.size() && transparent[j].shape == transparent[i].shape) ++j;
            DrawInstances(transparent[i].shape, opaqueCount + i, j - i);
            i = j;
        }
        glDisable(GL_CULL_FACE);
    }

    /// Every playing particle effect at real time `now`, faded near the eye, all in one
    /// instanced draw, blended.
    void DrawParticles(Scene& scene, double now, const FrameView& view) {
        particles.clear();
        for (Component* c : scene.ComponentsOfType(TypeRegistry::Of<ParticleEffect>())) {
            if (!c || !c->Owner().ActiveInHierarchy()) continue;
            const auto* fx = static_cast<const ParticleEffect*>(c);
            if (!fx->playing || fx->playedAt < 0) continue;
            SimulateEffect(StateOf(*fx, now), particles);
        }
        if (particles.empty()) return;
        particleUpload.clear();
        for (const Particle& p : particles) {
            const float alpha = p.color.a * ParticleFade((p.position - view.position).Length(), p.size);
            if (alpha <= 0.003f) continue;
            particleUpload.push_back({{p.position.x, p.position.y, p.position.z, p.size},
                                      {p.color.r, p.color.g, p.color.b, alpha},
                                      {p.stretch.x, p.stretch.y, p.stretch.z, static_cast<float>(p.look)}});
        }
        if (particleUpload.empty()) return;
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        glUseProgram(particleProgram);
        glUniformMatrix4fv(U(particleProgram, "uViewProj"), 1, GL_FALSE, view.viewProj.m.data());
        Uniform(U(particleProgram, "uCameraPos"), view.position);
        Uniform(U(particleProgram, "uCameraRight"), view.right);
        Uniform(U(particleProgram, "uCameraUp"), view.up);
        glBindVertexArray(particleVao);
        glBindBuffer(GL_ARRAY_BUFFER, particleVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(particleUpload.size() * sizeof(ParticleInstance)), particleUpload.data(),
                     GL_STREAM_DRAW);
        glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(particleUpload.size()));
        stats.particles = static_cast<int>(particleUpload.size());
        ++stats.drawCalls;
    }

    /// The debug lines over everything, without the depth test.
    void DrawDebugLines(const DebugDraw& debug, const FrameView& view) {
        if (debug.Count() == 0) return;
        lineUpload.clear();
        for (size_t i = 0; i < debug.Count(); ++i) {
            const DebugDraw::Line& l = debug.At(i);
            for (Vec3 p : {l.from, l.to}) lineUpload.insert(lineUpload.end(), {p.x, p.y, p.z, l.color.r, l.color.g, l.color.b, l.color.a});
        }
        glDisable(GL_DEPTH_TEST);
        glUseProgram(lineProgram);
        glUniformMatrix4fv(U(lineProgram, "uViewProj"), 1, GL_FALSE, view.viewProj.m.data());
        glBindVertexArray(lineVao);
        glBindBuffer(GL_ARRAY_BUFFER, lineVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(lineUpload.size() * sizeof(float)), lineUpload.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(debug.Count() * 2));
        ++stats.drawCalls;
    }
};

Renderer::Renderer() : impl_(std::make_unique<Impl>()) { impl_->Build(); }
Renderer::~Renderer() { impl_->Release(); }
void Renderer::RecreateGlObjects() {
    impl_->Release();
    impl_->Build();
}

const RenderStats& Renderer::Stats() const { return impl_->stats; }

void Renderer::Render(Engine& engine, int width, int height) {
    Impl& d = *impl_;
    d.stats = {};
    ClearFrame(width, height);
    if (!engine.HasScene() || width <= 0 || height <= 0) return;
    Scene& scene = engine.CurrentScene();
    const FrameView view = SeeThrough(engine, scene, settings_, width, height);
    d.GatherMeshes(scene, view);
    d.DrawOpaque(view, settings_);
    d.DrawSky(view);
    d.DrawTransparent(view, settings_);
    d.DrawParticles(scene, engine.GetTime().UnscaledNow(), view);
    if (settings_.debugLines) d.DrawDebugLines(engine.GetDebug(), view);
    FinishFrame();
}

}  // namespace skylatch::gles
