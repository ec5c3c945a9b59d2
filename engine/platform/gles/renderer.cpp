#include "engine/platform/gles/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/platform/gles/draw_order.h"
#include "engine/platform/gles/gl.h"
#include "engine/platform/gles/mesh.h"
#include "engine/platform/gles/near_fade.h"
#include "engine/platform/gles/particles.h"
#include "engine/platform/gles/shaders.h"
#include "engine/platform/gles/stream_buffer.h"
#include "engine/platform/gles/uniforms.h"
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

/// Where no instance attribute points yet.
constexpr size_t kNowhere = SIZE_MAX;

/// A shape's vertices and indices, and two vertex arrays over them: the opaque pass's and the
/// translucent pass's, each with the instance its instance attributes point at. Apart, the opaque
/// batches keep their place from frame to frame while the translucent runs move.
struct MeshGpu {
    GLuint vbo = 0, ibo = 0;
    GLsizei indexCount = 0;
    std::array<GLuint, 2> vao{};
    std::array<size_t, 2> pointedAt{kNowhere, kNowhere};
};
enum Pass : size_t { kOpaquePass = 0, kTranslucentPass = 1 };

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

/// The state only this renderer sets, the same in every frame: set once the context exists.
void SetFixedState() {
    glClearColor(0, 0, 0, 1);
    glDepthFunc(GL_LEQUAL);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);  // outward-wound triangles appear clockwise through a left-handed view
}

/// Clears the whole target, colour and depth, and leaves blending off and depth writes on.
void ClearFrame(int width, int height) {
    glViewport(0, 0, width, height);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

template <size_t N>
void Set(Uniforms<N>& u, size_t i, Vec3 v) { u.Set(i, v.x, v.y, v.z); }
template <size_t N>
void Set(Uniforms<N>& u, size_t i, Color c) { u.Set(i, c.r, c.g, c.b); }

enum MeshUniform : size_t { kMeshViewProj, kMeshToLight, kMeshLightColor, kMeshSkyAmbient, kMeshGroundAmbient, kMeshCameraPos, kMeshFogColor, kMeshFog };
constexpr std::array<const char*, 8> kMeshUniforms = {"uViewProj", "uToLight", "uLightColor", "uSkyAmbient",
                                                      "uGroundAmbient", "uCameraPos", "uFogColor", "uFog"};
enum SkyUniform : size_t { kSkyForward, kSkyRight, kSkyUp, kSkyZenith, kSkyHorizon, kSkyGround, kSkyToSun, kSkySunColor };
constexpr std::array<const char*, 8> kSkyUniforms = {"uForward", "uRight", "uUp", "uZenith", "uHorizon", "uGround", "uToSun", "uSunColor"};
enum ParticleUniform : size_t { kParticleViewProj, kParticleCameraPos, kParticleCameraRight, kParticleCameraUp };
constexpr std::array<const char*, 4> kParticleUniforms = {"uViewProj", "uCameraPos", "uCameraRight", "uCameraUp"};
constexpr std::array<const char*, 1> kLineUniforms = {"uViewProj"};

}  // namespace

struct Renderer::Impl {
    GLuint meshProgram = 0, skyProgram = 0, particleProgram = 0, lineProgram = 0;
    Uniforms<kMeshUniforms.size()> meshUniforms;
    Uniforms<kSkyUniforms.size()> skyUniforms;
    Uniforms<kParticleUniforms.size()> particleUniforms;
    Uniforms<kLineUniforms.size()> lineUniforms;
    std::array<MeshGpu, kShapeCount> meshes;
    GLuint skyVao = 0;
    GLuint particleVao = 0, cornerVbo = 0;
    GLuint lineVao = 0;
    StreamBuffer instanceBuffer, particleBuffer, lineBuffer;
    RenderStats stats;
    bool blending = false;  ///< within a frame: blending was switched on since the clear

    /// The instance buffer holds one region per draw-order bucket (the opaque shapes', then the
    /// translucent one), each with room to spare: a batch starts where it did last frame, and its
    /// vertex array needs no new pointers.
    struct Region {
        size_t start = 0, capacity = 0;  ///< instances
    };
    std::array<Region, DrawOrder::kBuckets> regions;
    static_assert(DrawOrder::kBuckets == kShapeCount + 1 && DrawOrder::kTranslucent == kShapeCount);

    // Per-frame scratch, kept to avoid allocations once warm.
    DrawOrder order;
    std::vector<Instance> gathered;  ///< this frame's instances, by their DrawOrder slot
    std::vector<Shape> shapes;       ///< and their shapes
    std::vector<Instance> upload;    ///< laid out as the instance buffer's regions
    std::vector<Particle> particles;
    std::vector<ParticleInstance> particleUpload;
    std::vector<float> lineUpload;

    /// Every pass's program and buffers, once the context exists.
    void Build() {
        SetFixedState();
        BuildMeshPass();
        BuildSkyPass();
        BuildParticlePass();
        BuildLinePass();
        glBindVertexArray(0);
    }

    /// The mesh program, the instance buffer and a shape's buffers and vertex arrays per shape.
    void BuildMeshPass() {
        meshProgram = gl::BuildProgram(kMeshShader.name, kMeshShader.vertex, kMeshShader.fragment);
        meshUniforms.Link(meshProgram, kMeshUniforms);
        instanceBuffer = {};
        glGenBuffers(1, &instanceBuffer.buffer);
        regions = {};
        for (int s = 0; s < kShapeCount; ++s) meshes[static_cast<size_t>(s)] = UploadMesh(MakeMesh(static_cast<Shape>(s)));
    }

    /// A shape's vertices and indices, and its two vertex arrays.
    static MeshGpu UploadMesh(const MeshData& data) {
        MeshGpu g;
        glBindVertexArray(0);  // the index buffer's binding belongs to the bound vertex array
        glGenBuffers(1, &g.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(MeshVertex)), data.vertices.data(),
                     GL_STATIC_DRAW);
        glGenBuffers(1, &g.ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.indices.size() * sizeof(uint16_t)), data.indices.data(),
                     GL_STATIC_DRAW);
        g.indexCount = static_cast<GLsizei>(data.indices.size());
        for (GLuint& vao : g.vao) vao = MeshVertexArray(g);
        return g;
    }

    /// A vertex array over a shape's vertices and indices, with its instance attributes (2 to 7)
    /// stepping per instance; PointInstances points them at the instance buffer.
    static GLuint MeshVertexArray(const MeshGpu& g) {
        GLuint vao = 0;
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(3 * sizeof(float)));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        for (GLuint a = 2; a <= 7; ++a) {
            glEnableVertexAttribArray(a);
            glVertexAttribDivisor(a, 1);
        }
        return vao;
    }

    /// The sky program and an empty vertex array: its vertex shader makes the one triangle.
    void BuildSkyPass() {
        skyProgram = gl::BuildProgram(kSkyShader.name, kSkyShader.vertex, kSkyShader.fragment);
        skyUniforms.Link(skyProgram, kSkyUniforms);
        glGenVertexArrays(1, &skyVao);
    }

    /// The particle program, a quad's corners and the per-particle buffer (attributes 1 to 3).
    void BuildParticlePass() {
        particleProgram = gl::BuildProgram(kParticleShader.name, kParticleShader.vertex, kParticleShader.fragment);
        particleUniforms.Link(particleProgram, kParticleUniforms);
        const float corners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glGenVertexArrays(1, &particleVao);
        glBindVertexArray(particleVao);
        glGenBuffers(1, &cornerVbo);
        glBindBuffer(GL_ARRAY_BUFFER, cornerVbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        particleBuffer = {};
        glGenBuffers(1, &particleBuffer.buffer);
        glBindBuffer(GL_ARRAY_BUFFER, particleBuffer.buffer);
        for (GLuint a = 1; a <= 3; ++a) {
            glEnableVertexAttribArray(a);
            glVertexAttribPointer(a, 4, GL_FLOAT, GL_FALSE, sizeof(ParticleInstance), reinterpret_cast<void*>((a - 1) * 4 * sizeof(float)));
            glVertexAttribDivisor(a, 1);
        }
    }

    /// The line program and its buffer of position and colour per end.
    void BuildLinePass() {
        lineProgram = gl::BuildProgram(kLineShader.name, kLineShader.vertex, kLineShader.fragment);
        lineUniforms.Link(lineProgram, kLineUniforms);
        glGenVertexArrays(1, &lineVao);
        glBindVertexArray(lineVao);
        lineBuffer = {};
        glGenBuffers(1, &lineBuffer.buffer);
        glBindBuffer(GL_ARRAY_BUFFER, lineBuffer.buffer);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 7 * sizeof(float), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 7 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
    }

    void Release() {
        for (MeshGpu& g : meshes) {
            glDeleteVertexArrays(static_cast<GLsizei>(g.vao.size()), g.vao.data());
            glDeleteBuffers(1, &g.vbo);
            glDeleteBuffers(1, &g.ibo);
        }
        const GLuint buffers[] = {instanceBuffer.buffer, cornerVbo, particleBuffer.buffer, lineBuffer.buffer};
        glDeleteBuffers(4, buffers);
        const GLuint arrays[] = {skyVao, particleVao, lineVao};
        glDeleteVertexArrays(3, arrays);
        for (GLuint p : {meshProgram, skyProgram, particleProgram, lineProgram}) glDeleteProgram(p);
    }

    /// Points the instance attributes of the bound vertex array at instance `first` of the
    /// instance buffer (WebGL 2 has no base-instance draw).
    void PointInstances(size_t first) {
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer.buffer);
        const size_t base = first * sizeof(Instance);
        for (GLuint i = 0; i < 4; ++i)
            glVertexAttribPointer(2 + i, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), reinterpret_cast<void*>(base + i * 4 * sizeof(float)));
        glVertexAttribPointer(6, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), reinterpret_cast<void*>(base + offsetof(Instance, color)));
        glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), reinterpret_cast<void*>(base + offsetof(Instance, extra)));
    }

    /// Every active, enabled mesh renderer as an instance, faded near the eye and past its
    /// `endsAt` object, put in its place in the draw order (opaque ones by shape, translucent
    /// ones together), then all uploaded in one call.
    void GatherMeshes(Scene& scene, const FrameView& view) {
        const std::vector<Component*>& renderers = scene.ComponentsOfType(TypeRegistry::Of<MeshRenderer>());
        order.Begin(renderers.size());
        gathered.clear();
        shapes.clear();
        for (size_t i = 0; i < renderers.size(); ++i) {
            const Component* c = renderers[i];
            if (!c || !c->Owner().ActiveInHierarchy()) continue;
            const auto* mr = static_cast<const MeshRenderer*>(c);
            if (!mr->enabled || mr->color.a <= 0.0f) continue;
            const float alpha = mr->color.a * MeshFade(*mr, view.position, view.forward);
            if (alpha <= 0.004f) continue;
            const SceneObject& o = mr->Owner();
            const Vec3 pos = o.Position();
            Instance& inst = gathered.emplace_back();
            WriteModel(inst.model, pos, o.Rotation(), o.LossyScale());
            const float color[4] = {mr->color.r, mr->color.g, mr->color.b, alpha};
            std::memcpy(inst.color, color, sizeof color);
            inst.extra[0] = mr->unlit ? 1.0f : 0.0f;
            inst.extra[1] = inst.extra[2] = inst.extra[3] = 0;
            shapes.push_back(mr->shape);
            const int bucket = alpha < 0.999f ? DrawOrder::kTranslucent : static_cast<int>(mr->shape);
            order.Add(bucket, static_cast<uint32_t>(i), Dot(pos - view.position, view.forward), static_cast<uint32_t>(gathered.size() - 1));
            ++stats.meshes;
        }
        order.Sort();
        UploadInstances();
    }

    Shape ShapeOf(const DrawOrder::Entry& e) const { return shapes[e.slot]; }

    /// The sorted instances into their regions, the regions grown first where a bucket outgrew
    /// its room, and what the frame uses sent in one call, the room left between regions with it
    /// (in the browser a call costs much more than the bytes it carries).
    void UploadInstances() {
        size_t start = 0, first = kNowhere, end = 0;
        for (int b = 0; b < DrawOrder::kBuckets; ++b) {
            Region& r = regions[static_cast<size_t>(b)];
            const size_t count = order.Bucket(b).size();
            if (count > r.capacity) r.capacity = std::max<size_t>(8, count + count / 4);
            r.start = start;
            start += r.capacity;
            if (count == 0) continue;
            first = std::min(first, r.start);
            end = r.start + count;
        }
        if (end == 0) return;
        if (upload.size() < start) upload.resize(start);
        for (int b = 0; b < DrawOrder::kBuckets; ++b) {
            Instance* to = upload.data() + regions[static_cast<size_t>(b)].start;
            for (const DrawOrder::Entry& e : order.Bucket(b)) *to++ = gathered[e.slot];
        }
        instanceBuffer.Reserve(start * sizeof(Instance));
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(first * sizeof(Instance)),
                        static_cast<GLsizeiptr>((end - first) * sizeof(Instance)), upload.data() + first);
    }

    /// The mesh program with the frame's camera, light and fog.
    void UseMeshProgram(const FrameView& view, const RenderSettings& settings) {
        glUseProgram(meshProgram);
        Uniforms<kMeshUniforms.size()>& u = meshUniforms;
        u.SetMatrix(kMeshViewProj, view.viewProj.m.data());
        Set(u, kMeshToLight, view.toLight);
        Set(u, kMeshLightColor, view.lightColor);
        Set(u, kMeshSkyAmbient, settings.skyAmbient);
        Set(u, kMeshGroundAmbient, settings.groundAmbient);
        Set(u, kMeshCameraPos, view.position);
        Set(u, kMeshFogColor, view.horizon);
        const float fogEnd = std::min(settings.fogEnd, view.farClip);
        const float fogStart = std::min(settings.fogStart, fogEnd * 0.5f);
        u.Set(kMeshFog, fogStart, 3.0f / std::max(1.0f, fogEnd - fogStart));
    }

    /// Draws `count` instances of `shape` from instance `first` of the buffer in one call, with
    /// the pass's vertex array of the shape (pointed anew only when `first` moved).
    void DrawInstances(Shape shape, Pass pass, size_t first, size_t count) {
        MeshGpu& g = meshes[static_cast<size_t>(shape)];
        glBindVertexArray(g.vao[pass]);
        if (g.pointedAt[pass] != first) {
            PointInstances(first);
            g.pointedAt[pass] = first;
        }
        glDrawElementsInstanced(GL_TRIANGLES, g.indexCount, GL_UNSIGNED_SHORT, nullptr, static_cast<GLsizei>(count));
        ++stats.drawCalls;
    }

    /// The opaque meshes, one instanced draw per shape, depth tested and written. Planes are
    /// seen from both sides.
    void DrawOpaque(const FrameView& view, const RenderSettings& settings) {
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        UseMeshProgram(view, settings);
        for (int s = 0; s < kShapeCount; ++s) {
            const size_t count = order.Bucket(s).size();
            if (count == 0) continue;
            const Shape shape = static_cast<Shape>(s);
            if (shape == Shape::Plane) glDisable(GL_CULL_FACE);
            DrawInstances(shape, kOpaquePass, regions[static_cast<size_t>(s)].start, count);
            if (shape == Shape::Plane) glEnable(GL_CULL_FACE);
        }
    }

    /// The sky after the opaque meshes, at the far plane: only the pixels they left are shaded.
    /// Depth writes stay off for the blended passes after it.
    void DrawSky(const FrameView& view) {
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_FALSE);
        glUseProgram(skyProgram);
        const float tanHalf = std::tan(view.fov * kDeg2Rad * 0.5f);
        Uniforms<kSkyUniforms.size()>& u = skyUniforms;
        Set(u, kSkyForward, view.forward);
        Set(u, kSkyRight, view.right * (tanHalf * view.aspect));
        Set(u, kSkyUp, view.up * tanHalf);
        Set(u, kSkyZenith, view.zenith);
        Set(u, kSkyHorizon, view.horizon);
        Set(u, kSkyGround, view.ground);
        Set(u, kSkyToSun, view.toLight);
        Set(u, kSkySunColor, view.lightColor);
        glBindVertexArray(skyVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++stats.drawCalls;
    }

    /// Blending on for the passes after the sky (once a frame).
    void Blend() {
        if (blending) return;
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        blending = true;
    }

    /// The translucent meshes far to near, blended, without depth writes; each run of one shape
    /// is one draw. Only the near side of a translucent shell is drawn.
    void DrawTransparent(const FrameView& view, const RenderSettings& settings) {
        const std::vector<DrawOrder::Entry>& sorted = order.Bucket(DrawOrder::kTranslucent);
        if (sorted.empty()) return;
        UseMeshProgram(view, settings);
        glEnable(GL_CULL_FACE);
        Blend();
        const size_t base = regions[DrawOrder::kTranslucent].start;
        for (size_t i = 0; i < sorted.size();) {
            size_t j = i;
            while (j < sorted.size() && ShapeOf(sorted[j]) == ShapeOf(sorted[i])) ++j;
            DrawInstances(ShapeOf(sorted[i]), kTranslucentPass, base + i, j - i);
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
        Blend();
        glUseProgram(particleProgram);
        Uniforms<kParticleUniforms.size()>& u = particleUniforms;
        u.SetMatrix(kParticleViewProj, view.viewProj.m.data());
        Set(u, kParticleCameraPos, view.position);
        Set(u, kParticleCameraRight, view.right);
        Set(u, kParticleCameraUp, view.up);
        glBindVertexArray(particleVao);
        particleBuffer.Upload(particleUpload.data(), particleUpload.size() * sizeof(ParticleInstance));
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
        lineUniforms.SetMatrix(0, view.viewProj.m.data());
        glBindVertexArray(lineVao);
        lineBuffer.Upload(lineUpload.data(), lineUpload.size() * sizeof(float));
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
    d.blending = false;
    if (!engine.HasScene() || width <= 0 || height <= 0) return;
    Scene& scene = engine.CurrentScene();
    const FrameView view = SeeThrough(engine, scene, settings_, width, height);
    d.GatherMeshes(scene, view);
    d.DrawOpaque(view, settings_);
    d.DrawSky(view);
    d.DrawTransparent(view, settings_);
    d.DrawParticles(scene, engine.GetTime().UnscaledNow(), view);
    if (settings_.debugLines) d.DrawDebugLines(engine.GetDebug(), view);
}

}  // namespace skylatch::gles
