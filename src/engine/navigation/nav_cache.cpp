/*
 * Gets a mesh for an input from the shipped folder, else from the cache folder, else by baking it.
 * Files are looked up by the input's hash, which is compared again with the one stored inside, so
 * a renamed file is refused. A fresh bake is written to the cache folder, and only then are the
 * least recently used files removed.
 */
#include "engine/navigation/nav_cache.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "engine/atomic_file.hpp"
#include "engine/log.hpp"

namespace rv {
namespace {

// Every change of a city or its baking makes a file of a new hash; the folder keeps the meshes used
// last (a menu's and a level's, and a few to spare) and no more.
constexpr std::size_t kKeptCacheFiles = 4;

// `keep` is the file just written; it is left out of the list but counted as one of those kept.
// Only names of the form nav_cache_file makes are considered, so a new name pattern must be
// changed here too.
void prune_cache(const std::filesystem::path& cache_dir, const std::filesystem::path& keep) {
    namespace fs = std::filesystem;
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    std::error_code ec;
    for (fs::directory_iterator it(cache_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("navmesh-", 0) != 0 || it->path().extension() != ".bin" || it->path() == keep) continue;
        std::error_code t;
        if (!it->is_regular_file(t)) continue;
        // If the time cannot be read it comes back as the earliest possible one, so that file is
        // removed first.
        files.emplace_back(it->last_write_time(t), it->path());
    }
    if (files.size() + 1 <= kKeptCacheFiles) return;
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The newest three stay beside `keep`: with five others, indices 3 and 4 are removed.
    for (std::size_t i = kKeptCacheFiles - 1; i < files.size(); ++i) {
        std::error_code rm;
        fs::remove(files[i].second, rm);
    }
}

}  // namespace

std::filesystem::path nav_cache_file(const NavMeshInput& input, const std::filesystem::path& cache_dir) {
    return cache_dir / fmt::format("navmesh-{:016x}.bin", input.hash());
}

NavMesh load_or_bake(const NavMeshInput& input, const std::filesystem::path& cache_dir, NavCacheInfo* info,
                     const NavBakeOptions& options, const std::filesystem::path& shipped_dir) {
    namespace fs = std::filesystem;
    NavCacheInfo local;
    NavCacheInfo& out = info ? *info : local;
    out = {};
    const std::uint64_t hash = input.hash();
    auto read_mesh = [hash](const fs::path& file) -> std::optional<NavMesh> {
        std::error_code ec;
        // A missing file is the normal case on a first start and gives no warning.
        if (!fs::exists(file, ec)) return std::nullopt;
        std::string why;
        // A city's mesh is a few megabytes; the cap only stops a runaway file.
        if (auto bytes = read_file(file, &why, std::size_t(256) << 20)) {
            if (auto mesh = NavMesh::deserialize(*bytes, hash, &why)) return mesh;
        }
        log_warning("navmesh cache {}: {}; baking it again", file.string(), why);
        return std::nullopt;
    };
    if (!shipped_dir.empty()) {
        const fs::path file = nav_cache_file(input, shipped_dir);
        if (auto mesh = read_mesh(file)) {
            out.file = file;
            out.loaded_from_cache = true;
            return std::move(*mesh);
        }
    }
    if (!cache_dir.empty()) {
        out.file = nav_cache_file(input, cache_dir);
        if (auto mesh = read_mesh(out.file)) {
            out.loaded_from_cache = true;
            // Marked as used, so pruning keeps the meshes the game loads.
            std::error_code touch;
            // A failure is ignored: the file merely looks older to the next pruning.
            fs::last_write_time(out.file, fs::file_time_type::clock::now(), touch);
            return std::move(*mesh);
        }
    }

    const auto t0 = std::chrono::steady_clock::now();
    NavBakeStats stats;
    NavMesh mesh = bake_nav_mesh(input, options, &stats);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    log_info("navmesh: baked {} of {} tiles ({} polygons) in {:.2f} s on {} threads",
             stats.tiles_with_polygons, stats.tiles_in_grid, mesh.polygon_count(), seconds,
             stats.threads_used);
    // Still empty only when no cache folder was given, as a shipped miss does not set it.
    if (out.file.empty()) return mesh;

    std::error_code ec;
    fs::create_directories(cache_dir, ec);
    // An empty string stands for success. A folder that already exists is not an error.
    std::string why = ec ? fmt::format("cannot create the directory: {}", ec.message())
                         : write_file_atomic(out.file, mesh.serialize(hash));
    if (!why.empty()) {
        log_warning("navmesh cache {}: cannot write ({}); the mesh is kept in memory only", out.file.string(),
                    why);
    } else {
        out.written = true;
        prune_cache(cache_dir, out.file);
    }
    return mesh;
}

}  // namespace rv
