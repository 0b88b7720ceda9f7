#pragma once
// A baked, tiled navigation mesh and its path queries, in world coordinates. A default-constructed
// NavMesh is empty: every query on it fails softly. Queries share one search state, so one thread at a
// time may query a given NavMesh (baking and loading may happen on any thread).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/math.hpp"

namespace rv {

struct NavPath {
    std::vector<Vec3> corners;  // first = start projected onto the mesh; empty when no path exists
    bool partial = false;       // the end was unreachable (or too far for the buffers): ends nearest to it
};

class NavMesh {
  public:
    struct Impl;

    // Route limits; 2048 polygons covers well over a kilometre of city streets at 0.5 m cells.
    static constexpr int kMaxPathPolys = 2048;
    static constexpr int kMaxCorners = 512;

    NavMesh();
    explicit NavMesh(std::unique_ptr<Impl> impl);
    NavMesh(NavMesh&&) noexcept;
    NavMesh& operator=(NavMesh&&) noexcept;
    ~NavMesh();

    bool empty() const;
    int tile_count() const;
    int polygon_count() const;

    // Half size of the box searched around a query point for the nearest polygon (m).
    void set_search_extents(Vec3 half_extents) { search_extents_ = half_extents; }
    Vec3 search_extents() const { return search_extents_; }

    // Straight-path corners from start to end. An end off the mesh or out of reach gives an empty or
    // partial path and one (rate-limited) warning line, never an exception.
    NavPath query_path(Vec3 start, Vec3 end) const;
    std::vector<Vec3> find_path(Vec3 start, Vec3 end) const { return query_path(start, end).corners; }

    // The closest point on the mesh within half_extents of p (default: the search extents).
    std::optional<Vec3> nearest_point(Vec3 p) const;
    std::optional<Vec3> nearest_point(Vec3 p, Vec3 half_extents) const;

    // The cache file body: tiles and mesh parameters tagged with the input hash, ending in a checksum.
    std::string serialize(std::uint64_t input_hash) const;
    // Rebuilds a mesh from serialize()'s bytes; nullopt with a reason when the bytes are damaged,
    // truncated or made for another input or format.
    static std::optional<NavMesh> deserialize(std::string_view bytes, std::uint64_t expected_hash,
                                              std::string* reason);

    // The checksum a cache file ends with, over every byte before it. Only tools that rewrite a cache on
    // purpose (tests, the fuzzer) need it: the checksum catches accidents, the content checks the rest.
    static std::uint64_t checksum(std::string_view body);

    // The Detour objects behind it, for the navigation folder's own code (the crowd); null when empty.
    const Impl* impl() const { return impl_.get(); }

  private:
    void warn_limited(const std::string& key, const std::string& message) const;

    std::unique_ptr<Impl> impl_;
    Vec3 search_extents_{2.f, 4.f, 2.f};
    mutable std::unordered_map<std::string, std::uint32_t> warned_;  // warning key -> times seen
};

}  // namespace rv
