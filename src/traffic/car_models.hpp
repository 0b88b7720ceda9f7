#pragma once
// The traffic's cars, vans and buses: low-poly models made here (a painted body, dark windows all
// round, four wheels, lamps front and back), one generated mesh per kind and paint, published once.
#include <string>

#include "engine/render/mesh_data.hpp"
#include "traffic/traffic_sim.hpp"

namespace rv::traffic {

inline constexpr int kPaints = 6;

// The name of the mesh of a kind in one of the paints (0..kPaints-1), published on first use. The
// model's origin is the middle of its foot; it faces +Z.
std::string car_mesh(CarKind kind, int paint);
// The same model as geometry, for merging many standing cars into one mesh.
MeshData car_model(CarKind kind, int paint);

}  // namespace rv::traffic
