#pragma once
// The route ribbon: a flat band of a given width through a polyline, facing up and lifted a little
// above the points so it lies on the road. Gentle bends get mitred joins, sharp ones a rounded outer
// edge, so the band never folds over itself at a corner.
#include <span>

#include "engine/render/mesh_data.hpp"

namespace rv {

struct RibbonOptions {
    float width = 1.0f;  // metres across
    float lift = 0.06f;  // metres above the points
};

// uvs: x runs 0..1 across the band, y is the distance along the line in metres (for patterns).
// Fewer than two distinct points give an empty mesh.
MeshData build_ribbon(std::span<const Vec3> points, const RibbonOptions& options);

}  // namespace rv
