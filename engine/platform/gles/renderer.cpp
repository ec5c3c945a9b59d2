#include "engine/platform/gles/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/platform/gles/gl.h"
#include "engine/platform/gles/mesh.h"
#include "engine/platform/gles/particles.h"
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

/// Meshes whose bounding sphere comes nearer the camera than this (scene units) fade out, and
/// are gone at `kNearFadeGone`: what flies past the eye must not fill the screen. Only meshes
/// smaller than `kNearFadeLargest` (radius) fade; ground, walls and towers never do.
constexpr float kNearFade = 1.2f;
constexpr float kNearFadeGone = 0.2f;
constexpr float kNearFadeLargest = 2.0f;
/// Such meshes also fade as they fill the view: from an apparent radius of about 5 degrees (the
/// sine of it) to about 8.5, as a bomb that is passed does at the lower edge; the character
/// seen from the follow camera is about 4.5.
constexpr float kWideFade = 0.09f;
constexpr float kWideFadeGone = 0.15f;
/// ...but only within this distance (scene units): the turrets and brackets of the attack view,
/// 7 units away and more, stay solid.
constexpr float kWideFadeReach = 6.0f;

/// A sphere holding the shape at its scale: the unit shapes are 1 across, capsule and cylinder
/// 2 tall.
float BoundingRadius(Shape shape, Vec3 scale) {
    const Vec3 s{std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)};
    if (shape == Shape::Capsule || shape == Shape::Cylinder) return 0.5f * Vec3{s.x, 2 * s.y, s.z}.Length();
    if (shape == Shape::Sphere) return 0.5f * std::max({s.x, s.y, s.z});
    return 0.5f * s.Length();
}

float Smooth(float t) {
    t = Clamp01(t);
    return t * t * (3 - 2 * t);
}

/// The opacity left to a mesh whose bounding sphere of `radius` has its centre `distance` from
/// the camera.
float NearFade(float distance, float radius) {
    const float near = Smooth((distance - radius - kNearFadeGone) / (kNearFade - kNearFadeGone));
    if (distance >= kWideFadeReach) return near;
    const float wide = distance > radius ? Smooth((kWideFadeGone - radius / distance) / (kWideFadeGone - kWideFade)) : 0.0f;
    return std::min(near, wide);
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

const char* kMeshVs = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aM0;
layout(location = 3) in vec4 aM1;
layout(location = 4) in vec4 aM2;
layout(location = 5) in vec4 aM3;
layout(location = 6) in vec4 aColor;
layout(location = 7) in vec4 aExtra;
uniform mat4 uViewProj;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vColor;
out float vUnlit;
void main() {
    mat4 m = mat4(aM0, aM1, aM2, aM3);
    vec4 w = m * vec4(aPos, 1.0);
    // Inverse-transpose of rotation * scale without a matrix inverse.
    vec3 s2 = vec3(dot(aM0.xyz, aM0.xyz), dot(aM1.xyz, aM1.xyz), dot(aM2.xyz, aM2.xyz));
    vNormal = mat3(m) * (aNormal / max(s2, vec3(1e-8)));
    vWorld = w.xyz;
    vColor = aColor;
    vUnlit = aExtra.x;
    gl_Position = uViewProj * w;
}
)";

const char* kMeshFs = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColor;
in float vUnlit;
uniform vec3 uToLight;
uniform vec3 uLightColor;
uniform vec3 uSkyAmbient;
uniform vec3 uGroundAmbient;
uniform vec3 uCameraPos;
uniform vec3 uFogColor;
uniform vec2 uFog;  // start, density
out vec4 fragColor;
// Arithmetic hash: no sine, which software rasterizers evaluate slowly.
float Hash(vec2 p) {
    vec3 q = fract(vec3(p.xyx) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}
float ValueNoise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(Hash(i), Hash(i + vec2(1.0, 0.0)), u.x), mix(Hash(i + vec2(0.0, 1.0)), Hash(i + vec2(1.0, 1.0)), u.x), u.y);
}
void main() {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    float wrap = clamp(dot(n, uToLight) * 0.6 + 0.4, 0.0, 1.0);
    vec3 ambient = mix(uGroundAmbient, uSkyAmbient, n.y * 0.5 + 0.5);
    // A faint world-space mottling lets large flat surfaces show their distance and motion.
    vec3 lit = vColor.rgb * (ambient + uLightColor * wrap * wrap) * (0.96 + 0.08 * ValueNoise(vWorld.xz * 0.12));
    vec3 c = mix(lit, vColor.rgb, vUnlit);
    float d = distance(vWorld, uCameraPos);
    float fog = (1.0 - exp(-max(d - uFog.x, 0.0) * uFog.y)) * mix(1.0, 0.6, vUnlit);
    fragColor = vec4(mix(c, uFogColor, fog), vColor.a);
}
)";

const char* kSkyVs = R"(
out vec2 vNdc;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    vNdc = p;
    gl_Position = vec4(p, 1.0, 1.0);  // on the far plane
}
)";

const char* kSkyFs = R"(
in vec2 vNdc;
uniform vec3 uForward;
uniform vec3 uRight;  // scaled by tan(fov / 2) * aspect
uniform vec3 uUp;     // scaled by tan(fov / 2)
uniform vec3 uZenith;
uniform vec3 uHorizon;
uniform vec3 uGround;
uniform vec3 uToSun;
uniform vec3 uSunColor;
out vec4 fragColor;
void main() {
    vec3 d = normalize(uForward + vNdc.x * uRight + vNdc.y * uUp);
    vec3 c = mix(uHorizon, uZenith, smoothstep(0.0, 1.0, d.y));
    c = mix(c, uGround, smoothstep(0.0, -0.3, d.y));
    float s = max(dot(d, uToSun), 0.0);
    c += uSunColor * (pow(s, 300.0) * 0.5 + pow(s, 10.0) * 0.12);
    fragColor = vec4(c, 1.0);
}
)";

const char* kParticleVs = R"(
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec4 aPosSize;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aStretch;
uniform mat4 uViewProj;
uniform vec3 uCameraPos;
uniform vec3 uCameraRight;
uniform vec3 uCameraUp;
out vec2 vCorner;
out vec4 vColor;
flat out int vLook;
void main() {
    int look = int(aStretch.w + 0.5);
    vec3 pos = aPosSize.xyz;
    float size = aPosSize.w;
    vec3 world;
    if (look == 2) {
        vec3 axis = aStretch.xyz;
        vec3 side = cross(axis, normalize(uCameraPos - pos));
        float l = length(side);
        side = l > 1e-6 ? side / l : uCameraRight;
        world = pos + axis * aCorner.y + side * size * aCorner.x;
    } else {
        float angle = look == 1 ? aStretch.x : 0.0;
        float aspect = look == 1 ? aStretch.y : 1.0;
        vec2 c = vec2(aCorner.x * aspect, aCorner.y);
        vec2 r = vec2(c.x * cos(angle) - c.y * sin(angle), c.x * sin(angle) + c.y * cos(angle));
        world = pos + (uCameraRight * r.x + uCameraUp * r.y) * size;
    }
    vCorner = aCorner;
    vColor = aColor;
    vLook = look;
    gl_Position = uViewProj * vec4(world, 1.0);
}
)";

const char* kParticleFs = R"(
in vec2 vCorner;
in vec4 vColor;
flat in int vLook;
out vec4 fragColor;
void main() {
    float a;
    if (vLook == 0) a = 1.0 - smoothstep(0.15, 1.0, length(vCorner));
    else if (vLook == 1) a = 1.0;
    else a = (1.0 - abs(vCorner.x)) * (1.0 - smoothstep(0.2, 1.0, abs(vCorner.y)));
    if (a <= 0.003) discard;
    fragColor = vec4(vColor.rgb, vColor.a * a);
}
)";

const char* kLineVs = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
uniform mat4 uViewProj;
out vec4 vColor;
void main() {
    vColor = aColor;
    gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

const char* kLineFs = R"(
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; }
)";

struct MeshGpu {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei indexCount = 0;
};

}  // namespace

struct Renderer::Impl {
    GLuint meshProgram = 0, skyProgram = 0, particleProgram = 0, lineProgram = 0;
    std::array<MeshGpu, kShapeCount> meshes;
    GLuint instanceVbo = 0;
    GLuint skyVao = 0;
    GLuint particleVao = 0, cornerVbo = 0, particleVbo = 0;
    GLuint lineVao = 0, lineVbo = 0;

    // Per-frame scratch, kept to avoid allocations once warm.
    struct Sorted {
        float depth;
        Shape shape;
        Instance instance;
    };
    std::array<std::vector<Sorted>, kShapeCount> opaque;
    std::vector<Sorted> transparent;
    std::vector<Instance> upload;
    std::vector<Particle> particles;
    std::vector<ParticleInstance> particleUpload;
    std::vector<float> lineUpload;

    GLint U(GLuint program, const char* name) const { return glGetUniformLocation(program, name); }

    void Build() {
        meshProgram = gl::BuildProgram("mesh", kMeshVs, kMeshFs);
        skyProgram = gl::BuildProgram("sky", kSkyVs, kSkyFs);
        particleProgram = gl::BuildProgram("particle", kParticleVs, kParticleFs);
        lineProgram = gl::BuildProgram("line", kLineVs, kLineFs);

        glGenBuffers(1, &instanceVbo);
        for (int s = 0; s < kShapeCount; ++s) {
            MeshData data = MakeMesh(static_cast<Shape>(s));
            MeshGpu& g = meshes[static_cast<size_t>(s)];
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
        }
        glGenVertexArrays(1, &skyVao);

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

        glGenVertexArrays(1, &lineVao);
        glBindVertexArray(lineVao);
        glGenBuffers(1, &lineVbo);
        glBindBuffer(GL_ARRAY_BUFFER, lineVbo);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 7 * sizeof(float), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 7 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
        glBindVertexArray(0);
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
};

Renderer::Renderer() : impl_(std::make_unique<Impl>()) { impl_->Build(); }
Renderer::~Renderer() { impl_->Release(); }

void Renderer::Render(Engine& engine, int width, int height) {
    Impl& d = *impl_;
    stats_ = {};
    glViewport(0, 0, width, height);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!engine.HasScene() || width <= 0 || height <= 0) return;
    Scene& scene = engine.CurrentScene();
    const Camera* camera = Camera::Main(scene);

    // The view: the camera's placement plus the shake, which never touches the transform.
    Vec3 camPos{0, 1, -10};
    Quat camRot;
    float fov = 60, nearClip = 0.1f, farClip = 1000;
    Color background{0.55f, 0.75f, 0.95f, 1};
    if (camera) {
        const SceneObject& o = camera->Owner();
        camRot = o.Rotation() * Quat::Euler(engine.GetShaker().RotationOffset());
        camPos = o.Position() + o.Rotation() * engine.GetShaker().PositionOffset();
        fov = camera->fieldOfView;
        nearClip = std::max(1e-3f, camera->nearClip);
        farClip = std::max(nearClip * 2, camera->farClip);
        background = camera->background;
    }
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const Mat4 viewProj = Projection(fov, aspect, nearClip, farClip) * View(camPos, camRot);
    const Vec3 camRight = camRot * Vec3::Right(), camUp = camRot * Vec3::Up(), camForward = camRot * Vec3::Forward();

    const Color zenith = Mix(background, Color{0.22f, 0.42f, 0.85f, 1}, 0.35f);
    const Color horizon = Mix(background, Color{1, 1, 1, 1}, 0.45f);
    const Color ground = Mix(horizon, Color{0.55f, 0.6f, 0.65f, 1}, 0.35f);
    const Vec3 toLight = (-settings_.lightDirection).Normalized();
    const Vec3 lightColor = Rgb(settings_.lightColor) * settings_.lightIntensity;

    // Gather the meshes: opaque ones by shape, translucent ones sorted far to near.
    for (auto& v : d.opaque) v.clear();
    d.transparent.clear();
    for (Component* c : scene.ComponentsOfType(TypeRegistry::Of<MeshRenderer>())) {
        if (!c || !c->Owner().ActiveInHierarchy()) continue;
        const auto* mr = static_cast<const MeshRenderer*>(c);
        if (!mr->enabled || mr->color.a <= 0.0f) continue;
        const SceneObject& o = mr->Owner();
        Instance inst;
        Vec3 pos = o.Position();
        const Vec3 scale = o.LossyScale();
        const float radius = BoundingRadius(mr->shape, scale);
        const float alpha = radius < kNearFadeLargest ? mr->color.a * NearFade((pos - camPos).Length(), radius) : mr->color.a;
        if (alpha <= 0.004f) continue;
        WriteModel(inst.model, pos, o.Rotation(), scale);
        const float color[4] = {mr->color.r, mr->color.g, mr->color.b, alpha};
        std::memcpy(inst.color, color, sizeof color);
        inst.extra[0] = mr->unlit ? 1.0f : 0.0f;
        inst.extra[1] = inst.extra[2] = inst.extra[3] = 0;
        const Impl::Sorted entry{Dot(pos - camPos, camForward), mr->shape, inst};
        if (alpha < 0.999f) d.transparent.push_back(entry);
        else d.opaque[static_cast<size_t>(mr->shape)].push_back(entry);
        ++stats_.meshes;
    }
    // Opaque near to far, so the depth test spares hidden pixels; translucent far to near.
    const auto nearer = [](const Impl::Sorted& a, const Impl::Sorted& b) { return a.depth < b.depth; };
    for (auto& v : d.opaque) std::sort(v.begin(), v.end(), nearer);
    std::sort(d.transparent.begin(), d.transparent.end(), [&](const Impl::Sorted& a, const Impl::Sorted& b) { return nearer(b, a); });

    d.upload.clear();
    for (auto& v : d.opaque)
        for (auto& o : v) d.upload.push_back(o.instance);
    for (auto& t : d.transparent) d.upload.push_back(t.instance);
    if (!d.upload.empty()) {
        glBindBuffer(GL_ARRAY_BUFFER, d.instanceVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.upload.size() * sizeof(Instance)), d.upload.data(), GL_STREAM_DRAW);
    }

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);  // outward-wound triangles appear clockwise through a left-handed view
    glUseProgram(d.meshProgram);
    glUniformMatrix4fv(d.U(d.meshProgram, "uViewProj"), 1, GL_FALSE, viewProj.m.data());
    glUniform3f(d.U(d.meshProgram, "uToLight"), toLight.x, toLight.y, toLight.z);
    glUniform3f(d.U(d.meshProgram, "uLightColor"), lightColor.x, lightColor.y, lightColor.z);
    glUniform3f(d.U(d.meshProgram, "uSkyAmbient"), settings_.skyAmbient.r, settings_.skyAmbient.g, settings_.skyAmbient.b);
    glUniform3f(d.U(d.meshProgram, "uGroundAmbient"), settings_.groundAmbient.r, settings_.groundAmbient.g, settings_.groundAmbient.b);
    glUniform3f(d.U(d.meshProgram, "uCameraPos"), camPos.x, camPos.y, camPos.z);
    glUniform3f(d.U(d.meshProgram, "uFogColor"), horizon.r, horizon.g, horizon.b);
    const float fogEnd = std::min(settings_.fogEnd, farClip);
    const float fogStart = std::min(settings_.fogStart, fogEnd * 0.5f);
    glUniform2f(d.U(d.meshProgram, "uFog"), fogStart, 3.0f / std::max(1.0f, fogEnd - fogStart));

    size_t first = 0;
    for (int s = 0; s < kShapeCount; ++s) {
        const auto& batch = d.opaque[static_cast<size_t>(s)];
        if (batch.empty()) continue;
        const Shape shape = static_cast<Shape>(s);
        if (shape == Shape::Plane) glDisable(GL_CULL_FACE);
        d.BindInstances(shape, first);
        glDrawElementsInstanced(GL_TRIANGLES, d.meshes[static_cast<size_t>(s)].indexCount, GL_UNSIGNED_SHORT, nullptr,
                                static_cast<GLsizei>(batch.size()));
        if (shape == Shape::Plane) glEnable(GL_CULL_FACE);
        first += batch.size();
        ++stats_.drawCalls;
    }
    // The sky after the opaque meshes, at the far plane: only the pixels they left are shaded.
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glUseProgram(d.skyProgram);
    const float tanHalf = std::tan(fov * kDeg2Rad * 0.5f);
    glUniform3f(d.U(d.skyProgram, "uForward"), camForward.x, camForward.y, camForward.z);
    Vec3 r = camRight * (tanHalf * aspect), u = camUp * tanHalf;
    glUniform3f(d.U(d.skyProgram, "uRight"), r.x, r.y, r.z);
    glUniform3f(d.U(d.skyProgram, "uUp"), u.x, u.y, u.z);
    glUniform3f(d.U(d.skyProgram, "uZenith"), zenith.r, zenith.g, zenith.b);
    glUniform3f(d.U(d.skyProgram, "uHorizon"), horizon.r, horizon.g, horizon.b);
    glUniform3f(d.U(d.skyProgram, "uGround"), ground.r, ground.g, ground.b);
    glUniform3f(d.U(d.skyProgram, "uToSun"), toLight.x, toLight.y, toLight.z);
    glUniform3f(d.U(d.skyProgram, "uSunColor"), lightColor.x, lightColor.y, lightColor.z);
    glBindVertexArray(d.skyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats_.drawCalls;

    if (!d.transparent.empty()) {
        glUseProgram(d.meshProgram);
        glEnable(GL_CULL_FACE);  // only the near side of a translucent shell
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        for (size_t i = 0; i < d.transparent.size();) {
            size_t j = i;
            while (j < d.transparent.size() && d.transparent[j].shape == d.transparent[i].shape) ++j;
            const Shape shape = d.transparent[i].shape;
            d.BindInstances(shape, first + i);
            glDrawElementsInstanced(GL_TRIANGLES, d.meshes[static_cast<size_t>(shape)].indexCount, GL_UNSIGNED_SHORT, nullptr,
                                    static_cast<GLsizei>(j - i));
            ++stats_.drawCalls;
            i = j;
        }
        glDisable(GL_CULL_FACE);
    }

    // Particles, all effects in one instanced draw.
    d.particles.clear();
    const double now = engine.GetTime().UnscaledNow();
    for (Component* c : scene.ComponentsOfType(TypeRegistry::Of<ParticleEffect>())) {
        if (!c || !c->Owner().ActiveInHierarchy()) continue;
        const auto* fx = static_cast<const ParticleEffect*>(c);
        if (!fx->playing || fx->playedAt < 0) continue;
        EffectState s;
        s.kind = fx->kind;
        s.color = fx->color;
        s.duration = fx->duration;
        s.looping = fx->looping;
        s.rate = fx->rate;
        s.size = fx->size;
        s.speed = fx->speed;
        s.age = now - fx->playedAt;
        s.seed = static_cast<uint32_t>(fx->playCount) * 7919u + static_cast<uint32_t>(fx->Owner().Name().size());
        s.origin = fx->Owner().Position();
        s.rotation = fx->Owner().Rotation();
        SimulateEffect(s, d.particles);
    }
    if (!d.particles.empty()) {
        d.particleUpload.clear();
        for (const Particle& p : d.particles)
            d.particleUpload.push_back({{p.position.x, p.position.y, p.position.z, p.size},
                                        {p.color.r, p.color.g, p.color.b, p.color.a},
                                        {p.stretch.x, p.stretch.y, p.stretch.z, static_cast<float>(p.look)}});
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        glUseProgram(d.particleProgram);
        glUniformMatrix4fv(d.U(d.particleProgram, "uViewProj"), 1, GL_FALSE, viewProj.m.data());
        glUniform3f(d.U(d.particleProgram, "uCameraPos"), camPos.x, camPos.y, camPos.z);
        glUniform3f(d.U(d.particleProgram, "uCameraRight"), camRight.x, camRight.y, camRight.z);
        glUniform3f(d.U(d.particleProgram, "uCameraUp"), camUp.x, camUp.y, camUp.z);
        glBindVertexArray(d.particleVao);
        glBindBuffer(GL_ARRAY_BUFFER, d.particleVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.particleUpload.size() * sizeof(ParticleInstance)),
                     d.particleUpload.data(), GL_STREAM_DRAW);
        glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(d.particleUpload.size()));
        stats_.particles = static_cast<int>(d.particleUpload.size());
        ++stats_.drawCalls;
    }

    // Debug lines, over everything.
    const DebugDraw& debug = engine.GetDebug();
    if (settings_.debugLines && debug.Count() > 0) {
        d.lineUpload.clear();
        for (size_t i = 0; i < debug.Count(); ++i) {
            const DebugDraw::Line& l = debug.At(i);
            for (Vec3 p : {l.from, l.to}) d.lineUpload.insert(d.lineUpload.end(), {p.x, p.y, p.z, l.color.r, l.color.g, l.color.b, l.color.a});
        }
        glDisable(GL_DEPTH_TEST);
        glUseProgram(d.lineProgram);
        glUniformMatrix4fv(d.U(d.lineProgram, "uViewProj"), 1, GL_FALSE, viewProj.m.data());
        glBindVertexArray(d.lineVao);
        glBindBuffer(GL_ARRAY_BUFFER, d.lineVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.lineUpload.size() * sizeof(float)), d.lineUpload.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(debug.Count() * 2));
        ++stats_.drawCalls;
    }
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
}

}  // namespace skylatch::gles
