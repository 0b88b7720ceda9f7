#include "engine/navigation/nav_mesh.hpp"

#include <cstdlib>

#include <DetourAlloc.h>

#include <array>
#include <climits>
#include <cmath>
#include <bit>
#include <cstring>

#include "engine/log.hpp"
#include "engine/navigation/nav_mesh_impl.hpp"
#include "engine/navigation/nav_mesh_input.hpp"

namespace rv {
namespace {

// Enough search nodes for a cross-city route; Detour's node indices stop at 65535.
constexpr int kMaxSearchNodes = 32768;
// When warned_ holds this many keys the whole map is dropped. That bounds its memory but restarts
// the counts, so a message seen before can be logged again as if new.
constexpr std::size_t kMaxDistinctWarnings = 256;

// Eight bytes with no terminating zero: write and compare them by sizeof, not as a C string.
constexpr char kMagic[8] = {'R', 'V', 'N', 'A', 'V', 'M', 'S', 'H'};

std::string fmt_point(Vec3 p) {
    return fmt::format("({:.1f}, {:.1f}, {:.1f})", p.x, p.y, p.z);
}

// Word-at-a-time mix: fast enough to check a multi-megabyte cache on every warm load.
std::uint64_t checksum(std::string_view bytes) {
    // The length enters the starting state, so a body and the same body with zero bytes appended
    // start out different.
    std::uint64_t h = 0x243f6a8885a308d3ull ^ bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes.data() + i, 8);
        h = (h ^ w) * 0x9e3779b97f4a7c15ull;
        // Multiplying carries changes towards the high bits; this shift brings them back down so
        // they reach the low bits of later products.
        h ^= h >> 29;
    }
    // The last 0 to 7 bytes go in singly: a 20-byte body takes two words above and four bytes
    // here. The cast keeps a negative char from being sign-extended over the whole word.
    for (; i < bytes.size(); ++i) {
        h = (h ^ static_cast<std::uint8_t>(bytes[i])) * 0x100000001b3ull;
    }
    return h ^ (h >> 32);
}

// Appends the bytes of a value as they lie in memory, with no alignment between fields. Give put()
// plain data without pointers or padding, because whatever the bytes hold ends up in the cache and
// under its checksum.
class Writer {
  public:
    template <typename T>
    void put(const T& v) {
        out.append(reinterpret_cast<const char*>(&v), sizeof(T));
    }
    void put_bytes(const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
    std::string out;
};

// A cursor over bytes it does not own. pos_ moves only after a length check, so it cannot pass the
// end and the subtraction size() - pos_ cannot wrap.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    // A short read returns false and leaves both v and the position untouched. The value is copied
    // because the position may not be aligned for T.
    template <typename T>
    bool get(T& v) {
        if (bytes_.size() - pos_ < sizeof(T)) return false;
        std::memcpy(&v, bytes_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    // The pointer leads into the caller's buffer, so it lasts only as long as that buffer and has
    // no particular alignment.
    const char* take(std::size_t n) {
        if (bytes_.size() - pos_ < n) return nullptr;
        const char* p = bytes_.data() + pos_;
        pos_ += n;
        return p;
    }
    std::size_t left() const { return bytes_.size() - pos_; }

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// Detour clamps the search box into each tile's bounds, so a point far below a flat tile still finds
// it; keep only answers that really lie inside the box.
dtPolyRef nearest_in_box(const dtNavMeshQuery& q, const dtQueryFilter& filter, Vec3 p, Vec3 half_extents,
                         Vec3& out) {
    // Detour reports success with a zero reference when the box holds no polygon, so both the
    // status and the reference are tested.
    dtPolyRef ref = 0;
    if (dtStatusFailed(q.findNearestPoly(&p.x, &half_extents.x, &filter, &ref, &out.x)) || ref == 0) return 0;
    // With half extents (2, 4, 2), a point 5 m above flat ground gives d.y = 5 and is refused,
    // while one 3 m above is kept. On refusal out may already have been written, so callers must
    // look at the returned reference first.
    const Vec3 d = glm::abs(out - p);
    if (d.x > half_extents.x || d.y > half_extents.y || d.z > half_extents.z) return 0;
    return ref;
}

// Detour trusts a tile completely: its counts, every index inside it and its numbers. Check all of
// them against what the library will assume before handing the tile over, so a damaged file that
// slipped past the checksum (or one written to match it) cannot send it reading out of bounds or
// looping on a bad number. The game's bake makes no off-mesh connections, so a tile with any is
// refused too. Returns the first problem, or "" when the tile is sound.
constexpr unsigned char kAnyBoundaryEdge =
    DT_DETAIL_EDGE_BOUNDARY | (DT_DETAIL_EDGE_BOUNDARY << 2) | (DT_DETAIL_EDGE_BOUNDARY << 4);

// Goes from the header to the sections and then to their contents, as the later loops index with
// counts that the earlier tests have bounded. Keep that order when adding a check.
std::string tile_problem(const unsigned char* data, std::size_t size) {
    if (size < sizeof(dtMeshHeader)) return "shorter than its header";
    dtMeshHeader h;
    std::memcpy(&h, data, sizeof h);
    if (h.magic != DT_NAVMESH_MAGIC || h.version != DT_NAVMESH_VERSION) return "not a Detour tile";
    const int counts[] = {h.vertCount,       h.polyCount,      h.maxLinkCount, h.detailMeshCount,
                          h.detailVertCount, h.detailTriCount, h.bvNodeCount,  h.offMeshConCount};
    // The cap also keeps the section sizes computed below, a count times a small struct size, far
    // from overflowing 64 bits.
    for (int c : counts)
        if (c < 0 || c > (1 << 24)) return "a count is out of range";
    // Rounds up to a multiple of 4, the padding Detour puts between sections: 5 becomes 8 and 8
    // stays 8.
    auto a4 = [](std::size_t x) { return (x + 3) & ~std::size_t(3); };
    // Despite the name these are section sizes, in the order the sections lie in the tile. The
    // pointers below are found by adding them up, so the two must be changed together.
    const std::size_t offsets[] = {
        a4(sizeof(dtMeshHeader)),
        a4(sizeof(float) * 3 * std::size_t(h.vertCount)),
        a4(sizeof(dtPoly) * std::size_t(h.polyCount)),
        a4(sizeof(dtLink) * std::size_t(h.maxLinkCount)),
        a4(sizeof(dtPolyDetail) * std::size_t(h.detailMeshCount)),
        a4(sizeof(float) * 3 * std::size_t(h.detailVertCount)),
        a4(4 * std::size_t(h.detailTriCount)),
        a4(sizeof(dtBVNode) * std::size_t(h.bvNodeCount)),
        a4(sizeof(dtOffMeshConnection) * std::size_t(h.offMeshConCount)),
    };
    std::size_t expected = 0;
    for (std::size_t o : offsets) expected += o;
    if (expected != size) return "its counts do not add up to its size";

    if (h.polyCount < 1 || h.vertCount < 3) return "it has no polygons";
    if (h.offMeshConCount != 0 || h.offMeshBase != h.polyCount) return "it has off-mesh connections";
    if (h.maxLinkCount < 1) return "it has no room for links";
    if (h.detailMeshCount != h.polyCount) return "not every polygon has its detail mesh";
    if (h.layer < 0 || h.layer > 255) return "its layer is out of range";
    const float scalars[] = {h.walkableHeight, h.walkableRadius, h.walkableClimb, h.bvQuantFactor,
                             h.bmin[0], h.bmin[1], h.bmin[2], h.bmax[0], h.bmax[1], h.bmax[2]};
    for (float f : scalars)
        if (!std::isfinite(f)) return "a number in its header is not finite";
    if (h.bmin[0] > h.bmax[0] || h.bmin[1] > h.bmax[1] || h.bmin[2] > h.bmax[2]) return "its bounds are inverted";
    // Far-out coordinates square to infinity inside the distance tests, which then find no nearest
    // edge and follow a null pointer; no city is anywhere near this size.
    for (int k = 0; k < 3; ++k)
        if (std::abs(h.bmin[k]) > 1e7f || std::abs(h.bmax[k]) > 1e7f) return "its bounds are out of range";
    if (h.walkableHeight < 0 || h.walkableRadius < 0 || h.walkableClimb < 0) return "a walkable size is negative";
    if (h.bvNodeCount > 0 && !(h.bvQuantFactor > 0)) return "its tree scale is not positive";
    const unsigned char* p = data + offsets[0];
    const float* verts = reinterpret_cast<const float*>(p);
    p += offsets[1];
    const dtPoly* polys = reinterpret_cast<const dtPoly*>(p);
    // Steps over the links without reading them, since Detour builds them anew when the tile is
    // added.
    p += offsets[2] + offsets[3];
    const dtPolyDetail* details = reinterpret_cast<const dtPolyDetail*>(p);
    p += offsets[4];
    const float* dverts = reinterpret_cast<const float*>(p);
    p += offsets[5];
    const unsigned char* dtris = p;
    p += offsets[6];
    const dtBVNode* nodes = reinterpret_cast<const dtBVNode*>(p);

    // Vertices may sit a little outside the bounds (the detail mesh is sampled on cells).
    auto vertex_ok = [&](const float* v) {
        for (int k = 0; k < 3; ++k) {
            // Height gets a far wider margin than the ground plane: with bmin.x = 64 a vertex at x
            // = 63 still passes and one at 62.9 does not, but y may stray by 1000.
            const float pad = k == 1 ? 1000.f : 1.f;
            if (!std::isfinite(v[k]) || v[k] < h.bmin[k] - pad || v[k] > h.bmax[k] + pad) return false;
        }
        return true;
    };
    for (int i = 0; i < h.vertCount; ++i)
        if (!vertex_ok(verts + 3 * i)) return fmt::format("vertex {} lies outside the tile", i);
    for (int i = 0; i < h.detailVertCount; ++i)
        if (!vertex_ok(dverts + 3 * i)) return fmt::format("detail vertex {} lies outside the tile", i);

    for (int i = 0; i < h.polyCount; ++i) {
        dtPoly poly;
        std::memcpy(&poly, polys + i, sizeof poly);
        if (poly.getType() != DT_POLYTYPE_GROUND) return fmt::format("polygon {} is not a ground polygon", i);
        if (poly.vertCount < 3 || poly.vertCount > DT_VERTS_PER_POLYGON)
            return fmt::format("polygon {} has {} corners", i, poly.vertCount);
        for (int k = 0; k < poly.vertCount; ++k) {
            if (poly.verts[k] >= h.vertCount) return fmt::format("polygon {} uses a missing vertex", i);
            // Without the external flag this is 0 for a border or the neighbour's index plus one,
            // so with 10 polygons the value 10 is valid and means index 9. With the flag, the low
            // byte is one of the sides 0 to 7, or 0xff for an edge that is not a portal.
            const unsigned short n = poly.neis[k];
            if (n & DT_EXT_LINK) {
                if ((n & 0xff) > 7 && (n & 0xff) != 0xff) return fmt::format("polygon {} links to no side", i);
            } else if (n > h.polyCount) {
                return fmt::format("polygon {} links to a missing polygon", i);
            }
        }
        dtPolyDetail d;
        std::memcpy(&d, details + i, sizeof d);
        // The bases are widened before adding, because a huge 32-bit base plus a count could wrap
        // round and pass the test.
        if (std::size_t(d.vertBase) + d.vertCount > std::size_t(h.detailVertCount) ||
            std::size_t(d.triBase) + d.triCount > std::size_t(h.detailTriCount) || d.triCount == 0)
            return fmt::format("the detail mesh of polygon {} runs outside the tile", i);
        // The nearest-point search walks the detail mesh's outline and has no answer (it follows a
        // null pointer) when no triangle is marked as lying on it.
        bool outlined = false;
        for (unsigned t = 0; t < d.triCount; ++t) {
            const unsigned char* tri = dtris + 4 * (std::size_t(d.triBase) + t);
            // Detail triangles number the polygon's own corners first and its extra detail
            // vertices after them: 4 corners and 2 extra vertices allow 0 to 5.
            for (int k = 0; k < 3; ++k)
                if (tri[k] >= poly.vertCount + d.vertCount)
                    return fmt::format("the detail mesh of polygon {} uses a missing vertex", i);
            outlined = outlined || (tri[3] & kAnyBoundaryEdge) != 0;
        }
        if (!outlined) return fmt::format("the detail mesh of polygon {} has no outline", i);
    }

    for (int i = 0; i < h.bvNodeCount; ++i) {
        dtBVNode n;
        std::memcpy(&n, nodes + i, sizeof n);
        // A leaf holds a polygon index; an inner node holds a negative number whose size is how
        // many nodes to skip when its box is missed. In a tree of 7, node 3 may hold -4, which
        // lands exactly on the end, but not -5. INT_MIN is refused first because it cannot be
        // negated.
        if (n.i >= 0 ? n.i >= h.polyCount : (n.i == INT_MIN || -n.i > h.bvNodeCount - i))
            return fmt::format("node {} of its search tree points outside the tile", i);
        for (int k = 0; k < 3; ++k)
            if (n.bmin[k] > n.bmax[k]) return fmt::format("node {} of its search tree has inverted bounds", i);
    }
    return {};
}

// The mesh parameters the game's bake writes: a grid of up to 2^kMaxTileBits tiles, with the tile
// and polygon bits sharing 22 bits of a polygon reference.
std::string params_problem(const dtNavMeshParams& p) {
    const float nums[] = {p.orig[0], p.orig[1], p.orig[2], p.tileWidth, p.tileHeight};
    for (float f : nums)
        if (!std::isfinite(f) || std::abs(f) > 1e7f) return "a mesh parameter is not a sane number";
    // A query visits every tile its search box touches: tiles a hair wide would make that billions.
    if (!(p.tileWidth >= 0.5f) || !(p.tileHeight >= 0.5f)) return "the tiles are too small";
    // Detour turns both limits into whole numbers of bits, hence the powers of two. 16384 tiles of
    // 256 polygons use exactly 22 bits and pass; 512 polygons would need 23. With 32-bit
    // references this leaves 10 bits for the tile salt, the least Detour accepts.
    if (p.maxTiles < 1 || p.maxTiles > (1 << 14) || !std::has_single_bit(unsigned(p.maxTiles)))
        return fmt::format("a mesh of {} tiles is not one the game makes", p.maxTiles);
    if (p.maxPolys < 1 || !std::has_single_bit(unsigned(p.maxPolys)) ||
        std::uint64_t(p.maxTiles) * std::uint64_t(p.maxPolys) > (1u << 22))
        return fmt::format("{} polygons per tile is not a size the game makes", p.maxPolys);
    return {};
}

}  // namespace

static_assert(std::endian::native == std::endian::little, "the cache file layout is little-endian");

// The returned object has a mesh but no query yet. On failure the half-built one is released by
// its unique_ptr.
std::unique_ptr<NavMesh::Impl> make_nav_impl(const dtNavMeshParams& params, std::string* reason) {
    auto impl = std::make_unique<NavMesh::Impl>();
    impl->mesh.reset(dtAllocNavMesh());
    if (!impl->mesh || dtStatusFailed(impl->mesh->init(&params))) {
        if (reason) *reason = fmt::format("Detour refused a mesh of {} tiles", params.maxTiles);
        return nullptr;
    }
    return impl;
}

bool add_nav_tile(NavMesh::Impl& impl, unsigned char* data, int size, std::string* reason) {
    // The flag makes the mesh free the block later, so it has to come from dtAlloc. A rejected
    // tile stays with the caller, hence the dtFree below; do not touch data after this function,
    // whatever it returns.
    dtStatus st = impl.mesh->addTile(data, size, DT_TILE_FREE_DATA, 0, nullptr);
    if (dtStatusFailed(st)) {
        dtFree(data);
        if (reason) *reason = fmt::format("Detour rejected a tile (status 0x{:x})", st);
        return false;
    }
    return true;
}

bool detour_has_room(std::size_t bytes) {
    // Through Detour's own allocator, a call into the library: a malloc and free of a block nobody
    // touches is folded away by the optimiser (clang does it at -O2), and the probe with it.
    void* room = dtAlloc(bytes, DT_ALLOC_TEMP);
    if (!room) return false;
    dtFree(room);
    return true;
}

bool finish_nav_impl(NavMesh::Impl& impl, std::string* reason) {
    const dtNavMesh& m = *impl.mesh;
    impl.tiles = impl.polygons = 0;
    for (int i = 0; i < m.getMaxTiles(); ++i) {
        const dtMeshTile* t = m.getTile(i);
        if (!t || !t->header) continue;
        ++impl.tiles;
        impl.polygons += t->header->polyCount;
    }
    // The query's node pool does not survive a failed allocation (the library asserts on it): make
    // sure the memory is there first, with room to spare for its lists.
    if (!detour_has_room(std::size_t(kMaxSearchNodes) * 64 + (1u << 20))) {
        if (reason) *reason = "not enough memory for the path query";
        return false;
    }
    impl.query.reset(dtAllocNavMeshQuery());
    if (!impl.query || dtStatusFailed(impl.query->init(impl.mesh.get(), kMaxSearchNodes))) {
        if (reason) *reason = "cannot set up the path query";
        return false;
    }
    return true;
}

std::uint64_t NavMesh::checksum(std::string_view body) {
    // The qualifier is needed: a bare checksum here would find this member and call itself without
    // end.
    return rv::checksum(body);
}

// These are defined here because destroying a unique_ptr<Impl> needs the full Impl, which the
// public header only declares. A moved-from NavMesh has a null impl_ and so behaves as an empty
// one.
NavMesh::NavMesh() = default;
NavMesh::NavMesh(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NavMesh::NavMesh(NavMesh&&) noexcept = default;
NavMesh& NavMesh::operator=(NavMesh&&) noexcept = default;
NavMesh::~NavMesh() = default;

bool NavMesh::empty() const {
    return !impl_ || !impl_->query || polygon_count() == 0;
}

int NavMesh::tile_count() const {
    // Counts the live slots each time instead of reading the total in Impl, so the answer does not
    // depend on finish_nav_impl having run.
    if (!impl_) return 0;
    const dtNavMesh& m = *impl_->mesh;
    int n = 0;
    for (int i = 0; i < m.getMaxTiles(); ++i) {
        const dtMeshTile* t = m.getTile(i);
        if (t && t->header) ++n;
    }
    return n;
}

int NavMesh::polygon_count() const {
    if (!impl_) return 0;
    const dtNavMesh& m = *impl_->mesh;
    int n = 0;
    for (int i = 0; i < m.getMaxTiles(); ++i) {
        const dtMeshTile* t = m.getTile(i);
        if (t && t->header) n += t->header->polyCount;
    }
    return n;
}

void NavMesh::warn_limited(const std::string& key, const std::string& message) const {
    // An agent retrying an impossible route every few frames must not flood the console: say it once
    // per key, then again at 10, 100, 1000... repeats. Keys leave out what drifts (a moving start).
    if (warned_.size() >= kMaxDistinctWarnings) warned_.clear();
    // A new key starts at 0 and becomes 1, which logs. For n = 10 the loop below stops at 10 and
    // logs again; for n = 11 it runs on to 100 and stays silent. Its second condition stops power
    // before it overflows 32 bits.
    const std::uint32_t n = ++warned_[key];
    std::uint32_t power = 1;
    while (power < n && power <= 0xffffffffu / 10) power *= 10;
    if (n == 1) {
        log_warning(message);
    } else if (power == n) {
        log_warning("{} (repeated {} times)", message, n);
    }
}

std::optional<Vec3> NavMesh::nearest_point(Vec3 p) const {
    return nearest_point(p, search_extents_);
}

std::optional<Vec3> NavMesh::nearest_point(Vec3 p, Vec3 half_extents) const {
    if (empty()) return std::nullopt;
    Vec3 out;
    if (nearest_in_box(*impl_->query, impl_->filter, p, half_extents, out) == 0) return std::nullopt;
    return out;
}

NavPath NavMesh::query_path(Vec3 start, Vec3 end) const {
    NavPath result;
    if (empty()) {
        warn_limited("empty", "navmesh: path requested on an empty navigation mesh");
        return result;
    }
    dtNavMeshQuery& q = *impl_->query;
    const dtQueryFilter& filter = impl_->filter;
    const std::string end_key = fmt_point(glm::round(end));

    Vec3 start_pt, end_pt;
    const dtPolyRef start_ref = nearest_in_box(q, filter, start, search_extents_, start_pt);
    const dtPolyRef end_ref = nearest_in_box(q, filter, end, search_extents_, end_pt);
    if (start_ref == 0) {
        // Keyed by where the path goes: a truck driving along a pavement asks again from ever new
        // starts, and the player's log should hold one line for it, not one every few metres.
        warn_limited("start off " + end_key,
                     fmt::format("navmesh: path start {} is off the navigation mesh", fmt_point(start)));
        return result;
    }
    if (end_ref == 0) {
        warn_limited("end off " + end_key,
                     fmt::format("navmesh: path end {} is off the navigation mesh", fmt_point(end)));
        return result;
    }

    std::array<dtPolyRef, kMaxPathPolys> polys;
    int npolys = 0;
    dtStatus st =
        q.findPath(start_ref, end_ref, &start_pt.x, &end_pt.x, &filter, polys.data(), &npolys, kMaxPathPolys);
    if (dtStatusFailed(st) || npolys == 0) {
        warn_limited("no path " + end_key,
                     fmt::format("navmesh: no path from {} to {}", fmt_point(start), fmt_point(end)));
        return result;
    }
    if (polys[npolys - 1] != end_ref) {
        // Unreachable or beyond the buffers: head for the reachable point closest to the end.
        result.partial = true;
        q.closestPointOnPoly(polys[npolys - 1], &end_pt.x, &end_pt.x, nullptr);
    }

    std::array<Vec3, kMaxCorners> corners;
    int ncorners = 0;
    st = q.findStraightPath(&start_pt.x, &end_pt.x, polys.data(), npolys, &corners[0].x, nullptr, nullptr,
                            &ncorners, kMaxCorners, 0);
    if (dtStatusFailed(st) || ncorners == 0) {
        warn_limited("no path " + end_key,
                     fmt::format("navmesh: no path from {} to {}", fmt_point(start), fmt_point(end)));
        return result;
    }
    if (dtStatusDetail(st, DT_BUFFER_TOO_SMALL)) result.partial = true;
    result.corners.assign(corners.begin(), corners.begin() + ncorners);
    if (result.partial) {
        warn_limited(
            "partial " + end_key,
            fmt::format("navmesh: end {} is not reachable from {}; the path stops {:.1f} m short",
                        fmt_point(end), fmt_point(start), glm::distance(result.corners.back(), end)));
    }
    return result;
}

// Layout: magic, version, input hash, mesh parameters, tile count, then size and bytes per tile,
// and the checksum last. deserialize() reads the same order, so change both together and raise
// kNavFormatVersion.
std::string NavMesh::serialize(std::uint64_t input_hash) const {
    Writer w;
    w.put_bytes(kMagic, sizeof kMagic);
    w.put(kNavFormatVersion);
    w.put(input_hash);
    dtNavMeshParams params{};
    if (impl_) params = *impl_->mesh->getParams();
    w.put(params);
    // Collected first because the count is written ahead of the tiles. The pointers refer to tiles
    // the mesh still owns.
    std::vector<const dtMeshTile*> tiles;
    if (impl_) {
        const dtNavMesh& m = *impl_->mesh;
        for (int i = 0; i < m.getMaxTiles(); ++i) {
            const dtMeshTile* t = m.getTile(i);
            if (t && t->header && t->dataSize > 0) tiles.push_back(t);
        }
    }
    w.put(static_cast<std::uint32_t>(tiles.size()));
    for (const dtMeshTile* t : tiles) {
        w.put(static_cast<std::uint32_t>(t->dataSize));
        w.put_bytes(t->data, static_cast<std::size_t>(t->dataSize));
    }
    // The checksum is computed before put() appends it, so it covers everything but itself.
    w.put(checksum(w.out));
    // out is a member of w, not a local variable, so without the move it would be copied.
    return std::move(w.out);
}

std::optional<NavMesh> NavMesh::deserialize(std::string_view bytes, std::uint64_t expected_hash,
                                            std::string* reason) {
    auto fail = [&](std::string why) -> std::optional<NavMesh> {
        if (reason) *reason = std::move(why);
        return std::nullopt;
    };
    constexpr std::size_t kMinSize = sizeof kMagic + 4 + 8 + sizeof(dtNavMeshParams) + 4 + 8;
    if (bytes.size() < kMinSize) return fail(fmt::format("truncated ({} bytes)", bytes.size()));
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return fail("not a navigation mesh cache");

    Reader r(bytes.substr(sizeof kMagic));
    std::uint32_t version = 0;
    std::uint64_t hash = 0;
    r.get(version);
    r.get(hash);
    if (version != kNavFormatVersion) {
        return fail(fmt::format("format version {} (expected {})", version, kNavFormatVersion));
    }
    if (hash != expected_hash) return fail(fmt::format("made for another input (hash {:016x})", hash));

    std::string_view body = bytes.substr(0, bytes.size() - 8);
    std::uint64_t stored = 0;
    std::memcpy(&stored, bytes.data() + body.size(), 8);
    if (stored != checksum(body)) return fail("checksum mismatch (damaged or truncated)");

    dtNavMeshParams params{};
    std::uint32_t ntiles = 0;
    r.get(params);
    r.get(ntiles);
    if (std::string bad = params_problem(params); !bad.empty()) return fail(bad);
    if (ntiles > static_cast<std::uint32_t>(params.maxTiles)) {
        return fail(fmt::format("{} tiles do not fit a mesh of {}", ntiles, params.maxTiles));
    }
    std::string why;
    auto impl = make_nav_impl(params, &why);
    if (!impl) return fail(why);
    for (std::uint32_t i = 0; i < ntiles; ++i) {
        std::uint32_t size = 0;
        const char* src = nullptr;
        if (!r.get(size) || size == 0 || r.left() < 8 + size || !(src = r.take(size))) {
            return fail(fmt::format("tile {} runs past the end of the file", i));
        }
        if (std::string bad = tile_problem(reinterpret_cast<const unsigned char*>(src), size);
            !bad.empty()) {
            return fail(fmt::format("tile {} is malformed: {}", i, bad));
        }
        dtMeshHeader header;
        std::memcpy(&header, src, sizeof header);
        if (header.polyCount > params.maxPolys)
            return fail(fmt::format("tile {} has more polygons than the mesh allows", i));
        auto* data = static_cast<unsigned char*>(dtAlloc(size, DT_ALLOC_PERM));
        if (!data) return fail(fmt::format("not enough memory for tile {}", i));
        std::memcpy(data, src, size);
        if (!add_nav_tile(*impl, data, static_cast<int>(size), &why)) {
            return fail(fmt::format("tile {}: {}", i, why));
        }
    }
    if (r.left() != 8) return fail("unexpected bytes after the last tile");
    if (!finish_nav_impl(*impl, &why)) return fail(why);
    return NavMesh(std::move(impl));
}

}  // namespace rv
