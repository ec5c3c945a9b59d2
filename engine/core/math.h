#pragma once
// Vectors, rotations and the Euler convention shared by the whole engine.
//
// Axes: y up, z forward, x right (left-handed, as the game's scene files are authored).
// Euler angles are in degrees. A positive rotation about x turns the forward axis downward,
// a positive rotation about y turns forward toward +x, a positive rotation about z rolls +x toward +y.
// Composition order: a rotation with Euler angles (x, y, z) applies z first, then x, then y
// (q = qy * qx * qz), so yaw is outermost and roll innermost.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace skylatch {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDeg2Rad = kPi / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPi;

struct Vec3 {
    float x = 0, y = 0, z = 0;

    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    static constexpr Vec3 Zero() { return {0, 0, 0}; }
    static constexpr Vec3 One() { return {1, 1, 1}; }
    static constexpr Vec3 Up() { return {0, 1, 0}; }
    static constexpr Vec3 Forward() { return {0, 0, 1}; }
    static constexpr Vec3 Right() { return {1, 0, 0}; }

    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vec3& operator+=(Vec3 o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vec3& operator-=(Vec3 o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    constexpr bool operator==(const Vec3&) const = default;

    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    float SqrLength() const { return x * x + y * y + z * z; }
    /// Unit vector along this one; the zero vector stays zero.
    Vec3 Normalized() const;
};

inline constexpr Vec3 operator*(float s, Vec3 v) { return v * s; }
inline constexpr float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline constexpr Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Distance(Vec3 a, Vec3 b) { return (a - b).Length(); }
/// Linear interpolation with t clamped to [0, 1].
Vec3 Lerp(Vec3 a, Vec3 b, float t);
/// Linear interpolation without clamping (tweens use it for eased values).
inline constexpr Vec3 LerpUnclamped(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;

    constexpr Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static constexpr Quat Identity() { return {0, 0, 0, 1}; }
    /// Rotation by `degrees` about a unit axis.
    static Quat AngleAxis(float degrees, Vec3 axis);
    /// Rotation with the given Euler angles in degrees (order: z, then x, then y).
    static Quat Euler(float xDeg, float yDeg, float zDeg);
    static Quat Euler(Vec3 deg) { return Euler(deg.x, deg.y, deg.z); }
    /// Rotation whose forward axis points along `forward` and whose up axis is as close to `up`
    /// as possible. A zero `forward` gives the identity.
    static Quat LookRotation(Vec3 forward, Vec3 up = Vec3::Up());

    Quat operator*(Quat o) const;
    Vec3 operator*(Vec3 v) const;
    constexpr bool operator==(const Quat&) const = default;

    Quat Inverse() const { return {-x, -y, -z, w}; }
    Quat Normalized() const;
    /// Euler angles in degrees, each in [0, 360), the inverse of Euler().
    Vec3 EulerAngles() const;
};

// Inline: world transforms and the physics sync call these per object per step.
inline Quat Quat::operator*(Quat o) const {
    return {w * o.x + x * o.w + y * o.z - z * o.y,
            w * o.y - x * o.z + y * o.w + z * o.x,
            w * o.z + x * o.y - y * o.x + z * o.w,
            w * o.w - x * o.x - y * o.y - z * o.z};
}

inline Vec3 Quat::operator*(Vec3 v) const {
    Vec3 u{x, y, z};
    Vec3 t = Cross(u, v) * 2.0f;
    return v + t * w + Cross(u, t);
}

inline Quat Quat::Normalized() const {
    float len = std::sqrt(x * x + y * y + z * z + w * w);
    if (len < 1e-20f) return Identity();
    return {x / len, y / len, z / len, w / len};
}

/// The float's bits (std::bit_cast is missing from the browser build's library).
inline uint32_t FloatBits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}
/// Finite and not zero: adding a zero to it, multiplying it by one or turning it by a rotation
/// without an axis (see Axisless) gives it back to the bit. A zero's sign or an infinity would not
/// survive those operations, so the shortcuts that use this leave such values to the full
/// arithmetic. Tested on the bits (the magnitude's, less one, below the largest finite float's):
/// these tests run where a few instructions count.
inline bool FiniteNonzero(float v) { return (FloatBits(v) & 0x7fffffffu) - 1u < 0x7f7fffffu; }
inline bool FiniteNonzero(Vec3 v) { return FiniteNonzero(v.x) && FiniteNonzero(v.y) && FiniteNonzero(v.z); }
inline bool FiniteNonzero(Quat q) {
    return FiniteNonzero(q.x) && FiniteNonzero(q.y) && FiniteNonzero(q.z) && FiniteNonzero(q.w);
}
/// Every component is a zero of either sign.
inline bool IsZero(Vec3 v) {
    return ((FloatBits(v.x) | FloatBits(v.y) | FloatBits(v.z)) & 0x7fffffffu) == 0;
}
/// The identity rotation (zeros of either sign, w exactly 1). Such a rotation times a FiniteNonzero
/// rotation or vector is that operand to the bit: every term with a zero factor adds a zero to a
/// nonzero sum.
inline bool Axisless(Quat q) { return IsZero({q.x, q.y, q.z}) && FloatBits(q.w) == 0x3f800000u; }

inline constexpr float Dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
/// Normalised linear interpolation along the shorter arc, t clamped to [0, 1].
Quat Lerp(Quat a, Quat b, float t);
/// Angle in degrees between two rotations.
float Angle(Quat a, Quat b);

inline float Clamp01(float t) { return t < 0 ? 0 : (t > 1 ? 1 : t); }
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
/// Shortest signed difference b - a between two angles in degrees, in (-180, 180].
float DeltaAngle(float a, float b);

}  // namespace skylatch
