// The primitive meshes: their extents, and triangles wound and lit from the outside.
#ifdef SKYLATCH_HAS_PLATFORM
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/platform/gles/mesh.h"

using namespace skylatch;
using namespace skylatch::gles;

namespace {

struct Extent {
    Shape shape;
    Vec3 min, max;
};

// Checks each shape's bounding box, then each triangle's winding and normals. Bad triangles are
// counted and reported once per shape, so a wrong mesh does not flood the log.
TEST(Meshes, ShapesHaveTheirDocumentedSizeAndFaceOutward) {
    const Extent table[] = {
        {Shape::Box, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {Shape::Sphere, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {Shape::Cylinder, {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}},
        {Shape::Capsule, {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}},
        {Shape::Plane, {-0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}},
        {Shape::Cone, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
    };
    for (const Extent& e : table) {
        SCOPED_TRACE(static_cast<int>(e.shape));
        MeshData m = MakeMesh(e.shape);
        ASSERT_FALSE(m.indices.empty());
        ASSERT_EQ(m.indices.size() % 3, 0u);
        // Starting far outside any expected extent lets the first vertex replace both bounds.
        Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
        for (const MeshVertex& v : m.vertices) {
            lo = {std::min(lo.x, v.px), std::min(lo.y, v.py), std::min(lo.z, v.pz)};
            hi = {std::max(hi.x, v.px), std::max(hi.y, v.py), std::max(hi.z, v.pz)};
            EXPECT_NEAR(Vec3(v.nx, v.ny, v.nz).Length(), 1, 1e-4f);
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR((&lo.x)[k], (&e.min.x)[k], 1e-4f);
            EXPECT_NEAR((&hi.x)[k], (&e.max.x)[k], 1e-4f);
        }
        // The middle of the expected box serves as a point inside the solid. For these convex
        // shapes, every outward face points away from it.
        const Vec3 centre = (e.min + e.max) * 0.5f;
        int inward = 0, unlit = 0;
        for (size_t t = 0; t < m.indices.size(); t += 3) {
            const MeshVertex* v[3] = {&m.vertices[m.indices[t]], &m.vertices[m.indices[t + 1]], &m.vertices[m.indices[t + 2]]};
            Vec3 p[3], n;
            for (int i = 0; i < 3; ++i) {
                p[i] = {v[i]->px, v[i]->py, v[i]->pz};
                n += Vec3{v[i]->nx, v[i]->ny, v[i]->nz};
            }
            // The order of the corners sets the direction: (0,0,0), (1,0,0), (0,1,0) gives
            // (0,0,1), and swapping the last two flips it. The length is twice the area, so zero
            // means a collapsed triangle.
            Vec3 face = Cross(p[1] - p[0], p[2] - p[0]);
            ASSERT_GT(face.Length(), 0) << "no degenerate triangles";
            // The plane is left out because its centre lies in its own surface, which makes the
            // product 0 for either winding.
            if (e.shape != Shape::Plane && Dot(face, (p[0] + p[1] + p[2]) / 3 - centre) <= 0) ++inward;
            // Only the sign matters, so the sum of the three normals need not be averaged.
            if (Dot(face, n) <= 0) ++unlit;
        }
        EXPECT_EQ(inward, 0) << "triangles wind outward";
        EXPECT_EQ(unlit, 0) << "vertex normals agree with the winding";
    }
}

}  // namespace
#endif
