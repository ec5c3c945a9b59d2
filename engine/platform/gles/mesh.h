#pragma once
// The primitive shapes as triangle meshes, in the object's local units:
//   Box      unit cube centred on the origin;
//   Sphere   diameter 1;
//   Cylinder diameter 1, height 2 along y (like the capsule collider's defaults);
//   Capsule  diameter 1, height 2 along y, caps included;
//   Plane    1 x 1 in the xz plane, facing +y;
//   Cone     base of diameter 1 at y = -0.5, tip at y = +0.5.
// Triangles wind so that cross(b - a, c - a) points out of the shape.

#include <cstdint>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/components.h"

namespace skylatch::gles {

struct MeshVertex {
    float px, py, pz;
    float nx, ny, nz;
};

struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
};

MeshData MakeMesh(Shape shape);
inline constexpr int kShapeCount = 6;

}  // namespace skylatch::gles
