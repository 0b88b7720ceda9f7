#pragma once
// Private to the navigation folder: the Detour objects behind a NavMesh.
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <memory>
#include <string>

#include "engine/navigation/nav_mesh.hpp"

namespace rv {

struct DetourMeshDeleter {
    void operator()(dtNavMesh* m) const { dtFreeNavMesh(m); }
};
struct DetourQueryDeleter {
    void operator()(dtNavMeshQuery* q) const { dtFreeNavMeshQuery(q); }
};

struct NavMesh::Impl {
    std::unique_ptr<dtNavMesh, DetourMeshDeleter> mesh;
    std::unique_ptr<dtNavMeshQuery, DetourQueryDeleter> query;
    dtQueryFilter filter;
    int tiles = 0, polygons = 0;  // counted once all tiles are in
};

// Creates an empty tiled dtNavMesh; nullptr (with a reason) when Detour refuses the parameters.
std::unique_ptr<NavMesh::Impl> make_nav_impl(const dtNavMeshParams& params, std::string* reason);
// Gives ownership of a dtAlloc'ed tile to the mesh; false (and frees it) when Detour rejects it.
bool add_nav_tile(NavMesh::Impl& impl, unsigned char* data, int size, std::string* reason);
// Sets up the query object once all tiles are in.
bool finish_nav_impl(NavMesh::Impl& impl, std::string* reason);
// Whether Detour's allocator can give `bytes` now. Detour asserts instead of failing when the node
// pools of a path query (and so of a crowd) cannot be allocated: ask this before making one.
bool detour_has_room(std::size_t bytes);

}  // namespace rv
