/*
 * Holds the GLSL text of five programs and pairs each vertex stage with its fragment stage under a
 * name. Vertex stages place geometry and hand colour and shape data on through out variables,
 * which the fragment stage must declare with the same names and types. Mesh, particle and line
 * vertices go through uViewProj, while the sky and interface stages compute clip positions
 * directly. Uniform names are part of the contract with the calling code, as uScreen and uAtlas
 * are for the interface renderer.
 */
#include "engine/platform/gles/shaders.h"

namespace skylatch::gles {

namespace {

// The normal is divided by each axis's squared scale and then multiplied by the matrix, which
// leaves one division by the scale: at scale 2 along x, its x part becomes 1/4 * 2 = 1/2. This
// holds while the matrix columns are perpendicular. The 1e-8 floor avoids dividing by zero on a
// flattened axis. The result is not unit length, so the fragment stage normalizes it.
constexpr const char* kMeshVertex = R"(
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

// Back faces flip the normal so both sides are lit. Light wraps past the terminator: a surface
// edge-on to the light has wrap 0.4, squared to 0.16, and it reaches zero only at a dot product of
// -2/3. The noise scales brightness between 0.96 and 1.04. Fog is zero up to uFog.x; 10 units
// beyond it at density 0.1 it is 1 - exp(-1), about 0.63, or 0.38 for a fully unlit surface. Fog
// changes colour but leaves alpha alone.
constexpr const char* kMeshFragment = R"(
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

// Needs no vertex attributes: vertex IDs 0, 1 and 2 give (-1, -1), (3, -1) and (-1, 3), a triangle
// that covers the whole screen. With z equal to w the depth is 1, so a GL_LESS test against a
// depth buffer cleared to 1 would reject it.
constexpr const char* kSkyVertex = R"(
out vec2 vNdc;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    vNdc = p;
    gl_Position = vec4(p, 1.0, 1.0);  // on the far plane
}
)";

// The view ray is rebuilt per pixel from the camera axes, so the scaling of uRight and uUp must
// match the projection or the sky slides against the scene. Clamping the sun's dot product at 0
// keeps pow away from a negative base. Looking straight at the sun adds 0.5 + 0.12 = 0.62 of
// uSunColor; the high power makes the tight core, the low one the wide halo.
constexpr const char* kSkyFragment = R"(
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

// aStretch changes meaning with the look in its w: for look 1, x is the rotation in radians and y
// the width factor; for look 2, xyz is the world-space axis, whose length sets the streak's length
// while size sets only its width. A streak turns about its axis to face the camera. Seen end-on
// the cross product vanishes, so uCameraRight stands in and avoids a division by zero.
constexpr const char* kParticleVertex = R"(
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

// Look 0 fades with distance from the centre, from full at 0.15 to nothing at 1; at 0.575,
// halfway, the shape's alpha is 0.5. The discard tests this shape alone, before the particle's own
// alpha is applied.
constexpr const char* kParticleFragment = R"(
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

// Positions are already in world space, as no model matrix is applied.
constexpr const char* kLineVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
uniform mat4 uViewProj;
out vec4 vColor;
void main() {
    vColor = aColor;
    gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

constexpr const char* kLineFragment = R"(
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; }
)";

// Pixel y grows downward and clip y upward, hence the negation: aPos.y = 0 lands at the top, clip
// y = 1. On a 200 pixel wide screen, x = 50 becomes -0.5.
constexpr const char* kUiVertex = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aLocal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
layout(location = 4) in vec4 aParams;
uniform vec2 uScreen;
out vec2 vLocal;
out vec2 vUv;
out vec4 vColor;
out vec4 vParams;
void main() {
    vLocal = aLocal;
    vUv = aUv;
    vColor = aColor;
    vParams = aParams;
    vec2 ndc = aPos / uScreen * 2.0 - 1.0;
    gl_Position = vec4(ndc.x, -ndc.y, 0.0, 1.0);
}
)";

// The branch numbers must match the Mode enum of the interface renderer, and vParams.z changes
// meaning with them: corner radius, distance level or ring thickness. RoundedBox is negative
// inside, so 0.5 minus the distance gives half coverage on the edge and a ramp one pixel wide. The
// last branch draws rings: with outer radius 20 and thickness 4 the centreline is at 18, where
// coverage is full, and it falls to half at 16 and 20.
constexpr const char* kUiFragment = R"(
in vec2 vLocal;
in vec2 vUv;
in vec4 vColor;
in vec4 vParams;
uniform sampler2D uAtlas;
out vec4 fragColor;
float RoundedBox(vec2 p, vec2 halfSize, float r) {
    vec2 q = abs(p) - halfSize + r;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}
void main() {
    int mode = int(vParams.w + 0.5);
    float a = 1.0;
    if (mode == 0) {
        a = clamp(0.5 - RoundedBox(vLocal, vParams.xy, vParams.z), 0.0, 1.0);
    } else if (mode == 1) {
        // Clear in the middle, darkening toward the edges and most in the corners.
        float r = length(vLocal / vParams.xy);
        a = smoothstep(0.5, 1.6, r) * 0.9;
    } else if (mode == 2) {
        // About one screen pixel of antialiased edge, whatever the size; the edge sits at
        // vParams.z (0.5, a little lower to embolden small text).
        float s = texture(uAtlas, vUv).r;
        float w = max(0.5 * length(vec2(dFdx(s), dFdy(s))), 0.004);
        a = smoothstep(vParams.z - w, vParams.z + w, s);
    } else if (mode == 3) {
        // A shadow spreading from the glyph's edge (0.5) down to the level in vParams.z.
        float s = texture(uAtlas, vUv).r;
        a = smoothstep(vParams.z, 0.5, s) * 0.6;
    } else if (mode == 5) {
        // A solid outline around the glyph out to the level in vParams.z, with one screen pixel of
        // antialiased outer edge.
        float s = texture(uAtlas, vUv).r;
        float w = max(0.5 * length(vec2(dFdx(s), dFdy(s))), 0.004);
        a = smoothstep(vParams.z - w, vParams.z + w, s);
    } else {
        float d = abs(length(vLocal) - (vParams.x - vParams.z * 0.5)) - vParams.z * 0.5;
        a = clamp(0.5 - d, 0.0, 1.0);
    }
    if (a <= 0.0) discard;
    fragColor = vec4(vColor.rgb, vColor.a * a);
}
)";

}  // namespace

// The extern declarations in the included header give these constants external linkage; without
// them a namespace-scope const would be private to this source and the renderers would not link.
const ShaderSource kMeshShader{"mesh", kMeshVertex, kMeshFragment};
const ShaderSource kSkyShader{"sky", kSkyVertex, kSkyFragment};
const ShaderSource kParticleShader{"particle", kParticleVertex, kParticleFragment};
const ShaderSource kLineShader{"line", kLineVertex, kLineFragment};
const ShaderSource kUiShader{"ui", kUiVertex, kUiFragment};

}  // namespace skylatch::gles
