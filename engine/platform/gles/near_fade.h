#pragma once
// How much of a mesh is drawn near the eye and past the object it ends at. Drawing rules only:
// the game never sees them. No GL here.

#include "engine/core/math.h"
#include "engine/render/components.h"

namespace skylatch::gles {

/// A sphere holding the shape at its scale: the unit shapes are 1 across, capsule and cylinder
/// 2 tall.
float BoundingRadius(Shape shape, Vec3 scale);

/// The opacity factor (0 to 1) left to `mesh` seen from `eye` looking along `forward` (unit):
/// - a mesh smaller than 2 units (bounding radius) fades as its bounding sphere comes within
///   1.2 units of the eye, gone at 0.2; within 6 units also as it looks large (an apparent
///   radius from about 5 to 8.5 degrees), so what flies past the eye never fills the screen;
/// - a part fades no later than the mesh it belongs to: the outermost of the unbroken chain of
///   enabled mesh renderers above it (a bomb's cap with its bomb);
/// - a mesh with `endsAt` fades out over its own radius as it comes level with that object
///   along the view, and is drawn only beyond it, and not at all while the object is inactive.
float MeshFade(const MeshRenderer& mesh, Vec3 eye, Vec3 forward);

/// The opacity factor (0 to 1) left to a particle of half-width `size` whose centre is
/// `distance` from the eye: the small meshes' rules at any distance (near the eye, and as it
/// looks large), so a puff the camera flies through never fills the screen; streaks and sparks
/// are too small to be touched but at the eye.
float ParticleFade(float distance, float size);

}  // namespace skylatch::gles
