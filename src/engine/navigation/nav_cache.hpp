#pragma once
// The baked-mesh cache: one file per distinct input, named by its hash, so a scene whose roads did not
// change loads its mesh in milliseconds. A damaged or stale file is rebaked and replaced; a cache
// directory that cannot be written only costs the next load a bake.
#include <filesystem>

#include "engine/navigation/nav_bake.hpp"

namespace rv {

struct NavCacheInfo {
    std::filesystem::path file;      // where the mesh was looked for; empty without a cache dir
    bool loaded_from_cache = false;  // false: it was baked
    bool written = false;            // a new cache file was written
};

// cache_dir / "navmesh-<16 hex digits of the input hash>.bin"
std::filesystem::path nav_cache_file(const NavMeshInput& input, const std::filesystem::path& cache_dir);

// An empty cache_dir bakes without caching. Every problem with the cache is one warning line naming
// the file and what was wrong; the returned mesh is usable either way. `shipped_dir`, when given, is
// a read-only folder of meshes baked when the game was built, looked in first (a player's first start
// is then as fast as the next); a city changed since is baked and cached as before.
NavMesh load_or_bake(const NavMeshInput& input, const std::filesystem::path& cache_dir,
                     NavCacheInfo* info = nullptr, const NavBakeOptions& options = {},
                     const std::filesystem::path& shipped_dir = {});

}  // namespace rv
