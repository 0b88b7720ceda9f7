#pragma once
// Bakes a NavMeshInput into a tiled NavMesh with Recast, tiles spread over worker threads. The result
// does not depend on the thread count: tiles are baked independently and added in grid order.
#include "engine/navigation/nav_mesh.hpp"
#include "engine/navigation/nav_mesh_input.hpp"

namespace rv {

struct NavBakeOptions {
    int threads = 0;  // worker threads; 0 = one per core this process may use
};

struct NavBakeStats {
    int tiles_in_grid = 0;
    int tiles_with_polygons = 0;
    int tiles_failed = 0;
    int threads_used = 0;
};

// Bad input (indices out of range, non-finite vertices, nonsense settings) is reported with one
// warning line per kind of problem and skipped; the bake never throws. Empty input gives an empty mesh.
NavMesh bake_nav_mesh(const NavMeshInput& input, const NavBakeOptions& options = {},
                      NavBakeStats* stats = nullptr);

}  // namespace rv
