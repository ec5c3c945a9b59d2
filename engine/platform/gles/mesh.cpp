#include "engine/platform/gles/mesh.h"

#include <cmath>

namespace skylatch::gles {

namespace {
constexpr int kSegments = 24;  // around the y axis
constexpr int kRings = 12;     // pole to pole on a sphere

struct Builder {
    MeshData m;
    uint16_t Vertex(Vec3 p, Vec3 n) {
        m.vertices.push_back({p.x, p.y, p.z, n.x, n.y, n.z});
        return static_cast<uint16_t>(m.vertices.size() - 1);
    }
    /// Adds a triangle, flipping it when its winding disagrees with the outward `hint`.
    void Triangle(uint16_t a, uint16_t b, uint16_t c, Vec3 hint) {
        auto P = [this](uint16_t i) { const MeshVertex& v = m.vertices[i]; return Vec3{v.px, v.py, v.pz}; };
        Vec3 n = Cross(P(b) - P(a), P(c) - P(a));
        if (Dot(n, hint) < 0) std::swap(b, c);
        m.indices.insert(m.indices.end(), {a, b, c});
    }
    /// A quad a-b-c-d (in order around it) facing `normal`.
    void Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 normal) {
        uint16_t i0 = Vertex(a, normal), i1 = Vertex(b, normal), i2 = Vertex(c, normal), i3 = Vertex(d, normal);
        Triangle(i0, i1, i2, normal);
        Triangle(i0, i2, i3, normal);
    }
};

Vec3 Around(float angle, float radius, float y) { return {std::cos(angle) * radius, y, std::sin(angle) * radius}; }
float SegmentAngle(int i) { return 2.0f * kPi * static_cast<float>(i) / kSegments; }

void Box(Builder& b) {
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; ++a)
        for (float sign : {1.0f, -1.0f}) {
            Vec3 n = axes[a] * sign;
            Vec3 u = axes[(a + 1) % 3] * 0.5f, v = axes[(a + 2) % 3] * 0.5f, c = n * 0.5f;
            b.Quad(c - u - v, c + u - v, c + u + v, c - u + v, n);
        }
}

/// A band of a surface of revolution between two rings, with per-vertex normals.
void Band(Builder& b, float r0, float y0, Vec3 (*normal0)(float, float), float r1, float y1, Vec3 (*normal1)(float, float),
          float t0, float t1) {
    for (int i = 0; i < kSegments; ++i) {
        float a0 = SegmentAngle(i), a1 = SegmentAngle(i + 1);
        uint16_t v00 = b.Vertex(Around(a0, r0, y0), normal0(a0, t0));
        uint16_t v01 = b.Vertex(Around(a1, r0, y0), normal0(a1, t0));
        uint16_t v10 = b.Vertex(Around(a0, r1, y1), normal1(a0, t1));
        uint16_t v11 = b.Vertex(Around(a1, r1, y1), normal1(a1, t1));
        Vec3 mid = Around((a0 + a1) * 0.5f, 1, 0);
        if (r0 > 1e-6f) b.Triangle(v00, v01, v11, mid);
        if (r1 > 1e-6f || r0 <= 1e-6f) b.Triangle(v00, v11, v10, mid);
    }
}

void Disc(Builder& b, float y, float radius, Vec3 normal) {
    uint16_t centre = b.Vertex({0, y, 0}, normal);
    for (int i = 0; i < kSegments; ++i) {
        uint16_t v0 = b.Vertex(Around(SegmentAngle(i), radius, y), normal);
        uint16_t v1 = b.Vertex(Around(SegmentAngle(i + 1), radius, y), normal);
        b.Triangle(centre, v0, v1, normal);
    }
}

/// Latitude angle (from -pi/2 at the bottom to +pi/2 at the top) carried in `t`.
Vec3 SphereNormal(float angle, float lat) { return {std::cos(angle) * std::cos(lat), std::sin(lat), std::sin(angle) * std::cos(lat)}; }
Vec3 SideNormal(float angle, float) { return {std::cos(angle), 0, std::sin(angle)}; }
Vec3 ConeNormal(float angle, float) {
    // Slope of a cone with radius 0.5 over height 1.
    return Vec3{std::cos(angle), 0.5f, std::sin(angle)}.Normalized();
}

/// Half a sphere of `radius` whose equator sits at `yCentre`; `up` picks the top or bottom half.
void Hemisphere(Builder& b, float radius, float yCentre, bool up) {
    const int rings = kRings / 2;
    for (int r = 0; r < rings; ++r) {
        float l0 = (kPi * 0.5f) * static_cast<float>(r) / rings, l1 = (kPi * 0.5f) * static_cast<float>(r + 1) / rings;
        if (!up) l0 = -l0, l1 = -l1;
        Band(b, std::cos(l0) * radius, yCentre + std::sin(l0) * radius, SphereNormal, std::cos(l1) * radius,
             yCentre + std::sin(l1) * radius, SphereNormal, l0, l1);
    }
}
}  // namespace

MeshData MakeMesh(Shape shape) {
    Builder b;
    switch (shape) {
        case Shape::Box: Box(b); break;
        case Shape::Sphere:
            Hemisphere(b, 0.5f, 0, true);
            Hemisphere(b, 0.5f, 0, false);
            break;
        case Shape::Cylinder:
            Band(b, 0.5f, -1, SideNormal, 0.5f, 1, SideNormal, 0, 0);
            Disc(b, 1, 0.5f, {0, 1, 0});
            Disc(b, -1, 0.5f, {0, -1, 0});
            break;
        case Shape::Capsule:
            Band(b, 0.5f, -0.5f, SideNormal, 0.5f, 0.5f, SideNormal, 0, 0);
            Hemisphere(b, 0.5f, 0.5f, true);
            Hemisphere(b, 0.5f, -0.5f, false);
            break;
        case Shape::Plane: b.Quad({-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}, {0, 1, 0}); break;
        case Shape::Cone:
            Band(b, 0.5f, -0.5f, ConeNormal, 0, 0.5f, ConeNormal, 0, 0);
            Disc(b, -0.5f, 0.5f, {0, -1, 0});
            break;
    }
    return b.m;
}

}  // namespace skylatch::gles
