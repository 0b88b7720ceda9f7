/*
 * Turns triangles and obstacle boxes into a tiled Detour mesh. The input is first reduced to a
 * checked copy, a grid of tiles is laid over its bounds, and triangles and boxes are sorted into
 * the tiles they touch. Workers then draw tile numbers from a shared atomic counter, run the
 * Recast steps for each and store the outcome in that tile's own result slot. Once all workers are
 * joined, the calling thread alone adds the tiles to the mesh and sets up its query. The copy, the
 * grid and the bins are only read while workers run and must outlive them.
 */
#include "engine/navigation/nav_bake.hpp"

#include <DetourAlloc.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "engine/log.hpp"
#include "engine/navigation/nav_mesh_impl.hpp"

namespace rv {
namespace {

constexpr unsigned short kWalkableFlag = 1;  // Detour's default filter rejects polygons with no flags
// At the full 16384 tiles, 8 bits remain and a tile may hold 256 polygons. params_problem in
// nav_mesh.cpp holds the same limit as a literal, so raise both together or saved meshes will be
// refused on load.
constexpr int kMaxTileBits = 14;             // 22 bits of a polygon reference split into tile + polygon

// The input reduced to what Recast eats, with the problems already reported.
struct CleanInput {
    // Holds every input vertex, even non-finite ones, so the input's indices stay valid; triangles
    // that use a bad vertex are dropped instead.
    std::vector<float> verts;
    std::vector<int> tris;
    std::vector<unsigned char> areas;  // per triangle: RC_WALKABLE_AREA or RC_NULL_AREA
    std::vector<NavBox> boxes;
    NavAgentSettings agent;
    float cs = 0.5f, ch = 0.2f, tile_size = 64.f;
    NavPartition partition = NavPartition::Monotone;
    // Bounds of the kept triangles only: boxes and unused vertices do not widen them, and they
    // stay zero when no triangle is kept.
    Vec3 bmin{0.f}, bmax{0.f};
};

bool finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float checked(float v, float fallback, float lo, float hi, const char* name) {
    if (std::isfinite(v) && v >= lo && v <= hi) return v;
    log_warning("navmesh input: {} = {} is out of range [{}, {}]; using {}", name, v, lo, hi, fallback);
    return fallback;
}

CleanInput clean(const NavMeshInput& in) {
    CleanInput c;
    const NavMeshInput defaults;
    c.cs = checked(in.cell_size, defaults.cell_size, 0.05f, 10.f, "cell_size");
    c.ch = checked(in.cell_height, defaults.cell_height, 0.01f, 10.f, "cell_height");
    // The limits depend on the cell size, so that has to be settled first: cells of 0.5 m allow
    // tiles from 8 m to 512 m.
    c.tile_size = checked(in.tile_size, defaults.tile_size, c.cs * 16, c.cs * 1024, "tile_size");
    c.agent.radius = checked(in.agent.radius, defaults.agent.radius, 0.f, 50.f, "agent radius");
    // At least three cells, because Recast needs a walkable height of 3 or more.
    c.agent.height = checked(in.agent.height, defaults.agent.height, c.ch * 3, 100.f, "agent height");
    c.agent.max_climb = checked(in.agent.max_climb, defaults.agent.max_climb, 0.f, 50.f, "agent max_climb");
    c.partition = in.partition;
    // An enum can carry any integer cast to it. An unknown value would make build_regions return
    // false and fail each tile that gets that far.
    if (c.partition != NavPartition::Watershed && c.partition != NavPartition::Monotone &&
        c.partition != NavPartition::Layers) {
        log_warning("navmesh input: unknown partition {}; using monotone", int(in.partition));
        c.partition = NavPartition::Monotone;
    }
    c.agent.max_slope_deg =
        checked(in.agent.max_slope_deg, defaults.agent.max_slope_deg, 0.f, 89.9f, "agent max_slope_deg");

    // Whole division drops the odd indices: 10 indices give 3 triangles and 1 is ignored.
    const std::size_t ntris = in.indices.size() / 3;
    if (in.indices.size() % 3 != 0) {
        log_warning("navmesh input: {} indices is not a whole number of triangles; the last {} are ignored",
                    in.indices.size(), in.indices.size() % 3);
    }
    if (in.walkable.size() != ntris) {
        log_warning("navmesh input: {} walkable flags for {} triangles; missing ones count as walkable",
                    in.walkable.size(), ntris);
    }
    c.verts.reserve(in.vertices.size() * 3);
    for (const Vec3& v : in.vertices) c.verts.insert(c.verts.end(), {v.x, v.y, v.z});

    // The y part of a unit normal is the cosine of the slope, so steeper means smaller: a limit of
    // 45 degrees gives 0.707, and a triangle must lie above that.
    const float walkable_y = std::cos(glm::radians(c.agent.max_slope_deg));
    std::size_t bad_index = 0, bad_vertex = 0, first_bad = 0;
    bool have_bounds = false;
    c.tris.reserve(ntris * 3);
    c.areas.reserve(ntris);
    for (std::size_t t = 0; t < ntris; ++t) {
        const std::uint32_t* idx = &in.indices[t * 3];
        if (idx[0] >= in.vertices.size() || idx[1] >= in.vertices.size() || idx[2] >= in.vertices.size()) {
            // The sum uses the counts from before the increment, so it is zero only for the first
            // bad triangle of either kind.
            if (bad_index++ + bad_vertex == 0) first_bad = t;
            continue;
        }
        const Vec3 a = in.vertices[idx[0]], b = in.vertices[idx[1]], d = in.vertices[idx[2]];
        if (!finite(a) || !finite(b) || !finite(d)) {
            if (bad_index + bad_vertex++ == 0) first_bad = t;
            continue;
        }
        // Winding matters: edges (0,0,1) and (1,0,0) give a normal of (0,1,0), facing up, while
        // the reverse order faces down and is never walkable. A zero-area triangle has len 0 and
        // is caught before the division.
        const Vec3 n = glm::cross(b - a, d - a);
        const float len = glm::length(n);
        const bool flagged = t >= in.walkable.size() || in.walkable[t] != 0;
        const bool walkable = flagged && len > 0.f && n.y / len > walkable_y;
        // Unwalkable triangles are kept too, since walls and steep slopes must still be rasterized
        // to block the way and limit headroom.
        c.tris.insert(c.tris.end(), {int(idx[0]), int(idx[1]), int(idx[2])});
        c.areas.push_back(walkable ? RC_WALKABLE_AREA : RC_NULL_AREA);
        for (const Vec3& v : {a, b, d}) {
            // The first corner seeds the bounds; starting from zero would stretch the grid to the
            // world origin.
            c.bmin = have_bounds ? glm::min(c.bmin, v) : v;
            c.bmax = have_bounds ? glm::max(c.bmax, v) : v;
            have_bounds = true;
        }
    }
    if (bad_index + bad_vertex > 0) {
        log_warning(
            "navmesh input: {} triangles skipped ({} with an index past the {} vertices, {} with a "
            "non-finite vertex), first at triangle {}",
            bad_index + bad_vertex, bad_index, in.vertices.size(), bad_vertex, first_bad);
    }
    std::size_t bad_boxes = 0;
    for (const NavBox& b : in.obstacles) {
        if (!finite(b.min) || !finite(b.max)) {
            ++bad_boxes;
            continue;
        }
        // Sorts the corners on each axis, as binning and carving loop from min to max: (5,0,1) and
        // (2,3,4) become (2,0,1) and (5,3,4).
        c.boxes.push_back({glm::min(b.min, b.max), glm::max(b.min, b.max)});
    }
    if (bad_boxes > 0)
        log_warning("navmesh input: {} obstacle boxes with non-finite corners skipped", bad_boxes);
    return c;
}

// A width and height of 0 mean that nothing is baked.
struct TileGrid {
    int width = 0, height = 0;  // tiles along x and z
    int tile_cells = 0;         // cells along one tile edge
    float tile_world = 0.f;     // m
    int border = 0;             // cells of overlap baked around each tile
};

// Triangles and boxes that touch each tile's baked area (tile plus border), as indices.
struct TileBins {
    std::vector<std::vector<int>> tris;
    std::vector<std::vector<int>> boxes;
};

// Calls fn with the index of each tile whose padded area meets the rectangle. With 0.5 m cells, a
// border of 4 and 64 m tiles the pad is 2 m, so a triangle from 62.5 to 63 m past bmin.x reaches
// 65 and goes to tiles 0 and 1. Clamping to the grid leaves an empty range, and no call, for a
// rectangle wholly beyond it.
template <typename Fn>
void for_tiles_touching(const TileGrid& g, const CleanInput& c, float lo_x, float lo_z, float hi_x,
                        float hi_z, Fn&& fn) {
    const float pad = g.border * c.cs;
    const int x0 = std::max(0, int(std::floor((lo_x - pad - c.bmin.x) / g.tile_world)));
    const int z0 = std::max(0, int(std::floor((lo_z - pad - c.bmin.z) / g.tile_world)));
    const int x1 = std::min(g.width - 1, int(std::floor((hi_x + pad - c.bmin.x) / g.tile_world)));
    const int z1 = std::min(g.height - 1, int(std::floor((hi_z + pad - c.bmin.z) / g.tile_world)));
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x) fn(z * g.width + x);
}

// Sorts by the xz bounding rectangle, so a tile may list a triangle that merely passes near it;
// rasterizing clips that away. Something that spans several tiles is listed in each, and the lists
// keep input order.
TileBins bin(const TileGrid& g, const CleanInput& c) {
    TileBins bins;
    bins.tris.resize(std::size_t(g.width) * g.height);
    bins.boxes.resize(bins.tris.size());
    const float* v = c.verts.data();
    for (int t = 0; t < int(c.areas.size()); ++t) {
        const int* idx = &c.tris[std::size_t(t) * 3];
        float lo_x = v[idx[0] * 3], hi_x = lo_x, lo_z = v[idx[0] * 3 + 2], hi_z = lo_z;
        for (int k = 1; k < 3; ++k) {
            lo_x = std::min(lo_x, v[idx[k] * 3]);
            hi_x = std::max(hi_x, v[idx[k] * 3]);
            lo_z = std::min(lo_z, v[idx[k] * 3 + 2]);
            hi_z = std::max(hi_z, v[idx[k] * 3 + 2]);
        }
        for_tiles_touching(g, c, lo_x, lo_z, hi_x, hi_z, [&](int tile) { bins.tris[tile].push_back(t); });
    }
    for (int b = 0; b < int(c.boxes.size()); ++b) {
        const NavBox& box = c.boxes[b];
        for_tiles_touching(g, c, box.min.x, box.min.z, box.max.x, box.max.z,
                           [&](int tile) { bins.boxes[tile].push_back(b); });
    }
    return bins;
}

// Has three outcomes: data set means a finished tile, failed_at set means a failed step, and
// neither means the tile has nothing to walk on, which is no error.
struct TileResult {
    unsigned char* data = nullptr;  // dtAlloc'ed; ownership passes to the mesh
    int size = 0;
    const char* failed_at = nullptr;
};

// Recast's intermediate buffers for one tile, freed on every exit path.
struct TileScratch {
    rcHeightfield* hf = nullptr;
    rcCompactHeightfield* chf = nullptr;
    rcContourSet* cset = nullptr;
    rcPolyMesh* pmesh = nullptr;
    rcPolyMeshDetail* dmesh = nullptr;
    // Recast's free functions accept null, so a bake that stops early needs no special case.
    // Anything freed sooner must have its pointer cleared.
    ~TileScratch() {
        rcFreeHeightField(hf);
        rcFreeCompactHeightfield(chf);
        rcFreeContourSet(cset);
        rcFreePolyMesh(pmesh);
        rcFreePolyMeshDetail(dmesh);
    }
};

// Runs the whole Recast sequence for one tile at a time. Each worker makes its own, because bake()
// reuses the context and the index buffers from tile to tile; the input, grid and bins are held by
// reference and shared.
class TileBaker {
  public:
    TileBaker(const CleanInput& c, const TileGrid& g, const TileBins& bins, int max_polys)
        : c_(c), g_(g), bins_(bins), max_polys_(max_polys) {
        cfg_.cs = c.cs;
        cfg_.ch = c.ch;
        cfg_.walkableSlopeAngle = c.agent.max_slope_deg;
        // Height and radius round up and climb rounds down, so rounding never lets the agent
        // through where it does not fit. With 0.2 m cell height, 1.9 m becomes 10 cells and a
        // climb of 0.5 m becomes 2; with 0.5 m cells, a radius of 0.6 m becomes 2.
        cfg_.walkableHeight = int(std::ceil(c.agent.height / c.ch));
        cfg_.walkableClimb = int(std::floor(c.agent.max_climb / c.ch));
        cfg_.walkableRadius = int(std::ceil(c.agent.radius / c.cs));
        cfg_.maxEdgeLen = 0;  // no limit: split edges only add polygons for the path search to visit
        cfg_.maxSimplificationError = 1.3f;
        // Areas are counted in cells: at 0.5 m, isolated regions under 64 cells (16 square metres)
        // are dropped, and those under 400 cells (100 square metres) are merged into a neighbour
        // where possible.
        cfg_.minRegionArea = 8 * 8;
        cfg_.mergeRegionArea = 20 * 20;
        cfg_.maxVertsPerPoly = 6;
        cfg_.tileSize = g.tile_cells;
        cfg_.borderSize = g.border;
        // The field covers the tile and a border on both sides: 128 cells with a border of 4 make
        // 136.
        cfg_.width = cfg_.tileSize + cfg_.borderSize * 2;
        cfg_.height = cfg_.width;
        cfg_.detailSampleDist = c.cs * 6.f;
        cfg_.detailSampleMaxError = c.ch;
    }

    // The order of the steps matters, since each reads what the one before left behind. Buffers
    // belong to the local TileScratch; only r.data leaves the function.
    TileResult bake(int tx, int tz) {
        TileResult r;
        const std::vector<int>& tri_ids = bins_.tris[std::size_t(tz) * g_.width + tx];
        // Boxes alone give no surface to stand on, so a tile without triangles is simply empty.
        if (tri_ids.empty()) return r;
        rcConfig cfg = cfg_;
        const float pad = cfg.borderSize * cfg.cs;
        // Each tile is placed from the common origin, so neighbours share their edge and Detour
        // can link them. With 64 m tiles and a 2 m pad, tile 1 is baked from 62 to 130.
        cfg.bmin[0] = c_.bmin.x + tx * g_.tile_world - pad;
        cfg.bmin[1] = c_.bmin.y;
        cfg.bmin[2] = c_.bmin.z + tz * g_.tile_world - pad;
        cfg.bmax[0] = c_.bmin.x + (tx + 1) * g_.tile_world + pad;
        // bake_checked tests this same height, agent included, against Recast's span limit; change
        // the two together.
        cfg.bmax[1] = c_.bmax.y + c_.agent.height;
        cfg.bmax[2] = c_.bmin.z + (tz + 1) * g_.tile_world + pad;

        tris_.clear();
        areas_.clear();
        for (int t : tri_ids) {
            // Recast wants the tile's triangles in one contiguous array. The vertices are passed
            // whole, so the indices need no renumbering.
            tris_.insert(tris_.end(), &c_.tris[std::size_t(t) * 3], &c_.tris[std::size_t(t) * 3] + 3);
            areas_.push_back(c_.areas[t]);
        }

        TileScratch s;
        s.hf = rcAllocHeightfield();
        if (!s.hf ||
            !rcCreateHeightfield(&ctx_, *s.hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) {
            return fail(r, "heightfield");
        }
        // The last argument is a merge threshold: when two spans join and their tops are within
        // the climb, the walkable area wins.
        if (!rcRasterizeTriangles(&ctx_, c_.verts.data(), int(c_.verts.size() / 3), tris_.data(),
                                  areas_.data(), int(areas_.size()), *s.hf, cfg.walkableClimb)) {
            return fail(r, "rasterize");
        }
        // Must run before carving. It makes unwalkable spans walkable again when they sit within
        // the climb above a walkable one, as kerbs do, and would bring back surfaces the boxes had
        // removed.
        rcFilterLowHangingWalkableObstacles(&ctx_, cfg.walkableClimb, *s.hf);
        // Carving in the heightfield keeps building interiors out of every later step (the filters
        // skip unwalkable spans); the erosion then keeps the agent radius from the boxes as from a wall.
        for (int b : bins_.boxes[std::size_t(tz) * g_.width + tx]) carve(*s.hf, c_.boxes[b]);
        rcFilterLedgeSpans(&ctx_, cfg.walkableHeight, cfg.walkableClimb, *s.hf);
        rcFilterWalkableLowHeightSpans(&ctx_, cfg.walkableHeight, *s.hf);

        s.chf = rcAllocCompactHeightfield();
        if (!s.chf ||
            !rcBuildCompactHeightfield(&ctx_, cfg.walkableHeight, cfg.walkableClimb, *s.hf, *s.chf)) {
            return fail(r, "compact heightfield");
        }
        // Only the compact form is used from here on, so the larger one is released early to lower
        // each worker's peak memory. Clearing the pointer keeps the scratch destructor from
        // freeing it twice.
        rcFreeHeightField(s.hf);
        s.hf = nullptr;
        // Erosion comes before the regions because they are grown only over cells that are still
        // walkable.
        if (!rcErodeWalkableArea(&ctx_, cfg.walkableRadius, *s.chf)) return fail(r, "erode");
        if (!build_regions(cfg, *s.chf)) return fail(r, "regions");

        s.cset = rcAllocContourSet();
        if (!s.cset || !rcBuildContours(&ctx_, *s.chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *s.cset)) {
            return fail(r, "contours");
        }
        // No contours means that nothing walkable survived, which counts as an empty tile and not
        // as a failure.
        if (s.cset->nconts == 0) return r;
        s.pmesh = rcAllocPolyMesh();
        if (!s.pmesh || !rcBuildPolyMesh(&ctx_, *s.cset, cfg.maxVertsPerPoly, *s.pmesh)) {
            return fail(r, "polygon mesh");
        }
        if (s.pmesh->npolys == 0) return r;
        // More polygons than a reference can number would alias other tiles' polygons.
        if (s.pmesh->npolys > max_polys_) return fail(r, "polygon count (use larger cells or smaller tiles)");
        // Heights are sampled from the compact heightfield again here, so it has to live this
        // long.
        s.dmesh = rcAllocPolyMeshDetail();
        if (!s.dmesh || !rcBuildPolyMeshDetail(&ctx_, *s.pmesh, *s.chf, cfg.detailSampleDist,
                                               cfg.detailSampleMaxError, *s.dmesh)) {
            return fail(r, "detail mesh");
        }
        for (int i = 0; i < s.pmesh->npolys; ++i) {
            s.pmesh->flags[i] = s.pmesh->areas[i] == RC_WALKABLE_AREA ? kWalkableFlag : 0;
        }

        // Fields not set below stay zero, which means no off-mesh connections; tile_problem in
        // nav_mesh.cpp refuses a tile that has any.
        dtNavMeshCreateParams p{};
        p.verts = s.pmesh->verts;
        p.vertCount = s.pmesh->nverts;
        p.polys = s.pmesh->polys;
        p.polyAreas = s.pmesh->areas;
        p.polyFlags = s.pmesh->flags;
        p.polyCount = s.pmesh->npolys;
        p.nvp = s.pmesh->nvp;
        p.detailMeshes = s.dmesh->meshes;
        p.detailVerts = s.dmesh->verts;
        p.detailVertsCount = s.dmesh->nverts;
        p.detailTris = s.dmesh->tris;
        p.detailTriCount = s.dmesh->ntris;
        // Detour takes the agent's size in metres here, unlike the cell counts in cfg.
        p.walkableHeight = c_.agent.height;
        p.walkableRadius = c_.agent.radius;
        p.walkableClimb = c_.agent.max_climb;
        p.tileX = tx;
        // Detour's tile y is the grid's z.
        p.tileY = tz;
        // Recast has already taken the border off these bounds, so a field from 62 to 130 is
        // stored as 64 to 128.
        rcVcopy(p.bmin, s.pmesh->bmin);
        rcVcopy(p.bmax, s.pmesh->bmax);
        p.cs = cfg.cs;
        p.ch = cfg.ch;
        p.buildBvTree = true;
        if (!dtCreateNavMeshData(&p, &r.data, &r.size)) return fail(r, "tile data");
        return r;
    }

  private:
    // Layers takes no merge area, and Watershed needs the distance field built first. The final
    // return is reached only by a value outside the enum.
    bool build_regions(const rcConfig& cfg, rcCompactHeightfield& chf) {
        switch (c_.partition) {
            case NavPartition::Monotone:
                return rcBuildRegionsMonotone(&ctx_, chf, cfg.borderSize, cfg.minRegionArea,
                                              cfg.mergeRegionArea);
            case NavPartition::Layers:
                return rcBuildLayerRegions(&ctx_, chf, cfg.borderSize, cfg.minRegionArea);
            case NavPartition::Watershed:
                return rcBuildDistanceField(&ctx_, chf) &&
                       rcBuildRegions(&ctx_, chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea);
        }
        return false;
    }

    // Marks every surface in the box's footprint from its floor (one cell below min.y) to its top as
    // unwalkable.
    static void carve(rcHeightfield& hf, const NavBox& box) {
        // The box may reach past this tile, or touch only its border, so the cell range is clipped
        // to the field.
        const int x0 = std::max(0, int(std::floor((box.min.x - hf.bmin[0]) / hf.cs)));
        const int x1 = std::min(hf.width - 1, int(std::floor((box.max.x - hf.bmin[0]) / hf.cs)));
        const int z0 = std::max(0, int(std::floor((box.min.z - hf.bmin[2]) / hf.cs)));
        const int z1 = std::min(hf.height - 1, int(std::floor((box.max.z - hf.bmin[2]) / hf.cs)));
        // Heights become cells above the field's floor. With 0.25 m cells and a floor at 8, a box
        // from 10 to 13 gives 7 to 20, and spans whose top lies in that range are blocked, while a
        // surface above the box stays walkable. The values stay float because lo is negative for a
        // box that starts below the field.
        const float lo = std::floor((box.min.y - hf.bmin[1]) / hf.ch) - 1.f;
        const float hi = std::ceil((box.max.y - hf.bmin[1]) / hf.ch);
        for (int z = z0; z <= z1; ++z) {
            for (int x = x0; x <= x1; ++x) {
                for (rcSpan* sp = hf.spans[x + z * hf.width]; sp; sp = sp->next) {
                    if (float(sp->smax) >= lo && float(sp->smax) <= hi) sp->area = RC_NULL_AREA;
                }
            }
        }
    }

    static TileResult& fail(TileResult& r, const char* stage) {
        // The stage is a string literal, so the pointer stays valid after the worker has ended.
        r.failed_at = stage;
        return r;
    }

    const CleanInput& c_;
    const TileGrid& g_;
    const TileBins& bins_;
    const int max_polys_;
    rcConfig cfg_{};
    rcContext ctx_{false};  // one per worker: Recast's context is not thread-safe
    std::vector<int> tris_;
    std::vector<unsigned char> areas_;
};

// Cores this process may run on: hardware_concurrency() ignores affinity masks and cgroup pinning.
int available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call can fail when the kernel's mask is larger than cpu_set_t. The fallback may itself
    // report 0 for unknown, hence the floor of 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

// Smallest number of bits whose power of two is at least v: 1 gives 0, 5 gives 3 and 8 gives 3.
// Values above 2^31 would shift too far; the caller passes at most 16384.
int ceil_log2(unsigned v) {
    int bits = 0;
    while ((1u << bits) < v) ++bits;
    return bits;
}

}  // namespace

namespace {
NavMesh bake_checked(const NavMeshInput& input, const NavBakeOptions& options, NavBakeStats* stats);
}

NavMesh bake_nav_mesh(const NavMeshInput& input, const NavBakeOptions& options, NavBakeStats* stats) {
    // Low memory (an address-space limit, a full machine) is the machine's state, not a fault of the
    // scene: the bake fails with a line and the level plays without its mesh.
    try {
        // Exceptions from workers arrive here as well, raised again on this thread. The stats then
        // keep what was counted up to that point.
        return bake_checked(input, options, stats);
    } catch (const std::bad_alloc&) {
        log_error("navmesh: not enough memory to bake the navigation mesh; the scene has none");
    } catch (const std::system_error& e) {
        log_error("navmesh: the bake failed ({}); the scene has no navigation mesh", e.what());
    }
    return NavMesh();
}

namespace {

NavMesh bake_checked(const NavMeshInput& input, const NavBakeOptions& options, NavBakeStats* stats) {
    NavBakeStats local;
    NavBakeStats& st = stats ? *stats : local;
    st = {};
    const CleanInput c = clean(input);

    TileGrid g;
    // The tile is rounded to whole cells and its size computed again from them, so tile edges fall
    // on cell edges: 64 m at 0.3 m cells becomes 213 cells, or 63.9 m.
    g.tile_cells = std::max(16, int(std::lround(c.tile_size / c.cs)));
    g.tile_world = g.tile_cells * c.cs;
    // Erosion also eats inwards from the field's cut edges. A border wider than the radius keeps
    // that loss outside the tile: 0.6 m at 0.5 m cells gives 2 + 3 = 5.
    g.border = int(std::ceil(c.agent.radius / c.cs)) + 3;
    if (!c.areas.empty()) {
        // A scene with no extent along an axis, such as a single upright wall, still gets one
        // tile.
        g.width = std::max(1, int(std::ceil((c.bmax.x - c.bmin.x) / g.tile_world)));
        g.height = std::max(1, int(std::ceil((c.bmax.z - c.bmin.z) / g.tile_world)));
    }
    // Multiplied in 64 bits, since the product of two large ints could overflow before it is
    // compared.
    const long long ntiles = (long long)g.width * g.height;
    if (ntiles > (1ll << kMaxTileBits)) {
        log_warning("navmesh input: {} x {} tiles of {} m exceed the {} tile limit; nothing baked", g.width,
                    g.height, g.tile_world, 1 << kMaxTileBits);
        g.width = g.height = 0;
    }
    // Recast keeps span heights in 13 bits and clamps what lies above, so 0.2 m cells reach about
    // 1638 m.
    if ((c.bmax.y - c.bmin.y + c.agent.height) / c.ch >= RC_SPAN_MAX_HEIGHT) {
        log_warning("navmesh input: height range {} m is too tall for {} m cells; nothing baked",
                    c.bmax.y - c.bmin.y, c.ch);
        g.width = g.height = 0;
    }
    st.tiles_in_grid = g.width * g.height;

    dtNavMeshParams params{};
    params.orig[0] = c.bmin.x;
    params.orig[1] = c.bmin.y;
    params.orig[2] = c.bmin.z;
    params.tileWidth = g.tile_world;
    params.tileHeight = g.tile_world;
    // A grid of 100 tiles takes 7 bits, so the mesh has 128 tile slots and 32768 polygons per
    // tile. Both must be powers of two, or params_problem rejects the mesh when it is loaded from
    // a file.
    const int tile_bits = ceil_log2(unsigned(std::max(1, st.tiles_in_grid)));
    params.maxTiles = 1 << tile_bits;
    params.maxPolys = 1 << (22 - tile_bits);
    std::string why;
    auto impl = make_nav_impl(params, &why);
    if (!impl) {
        log_error("navmesh: {}", why);
        return NavMesh();
    }
    // The empty mesh still gets its one tile slot and a query, so it can be saved and loaded like
    // any other.
    if (st.tiles_in_grid == 0) {
        if (c.areas.empty()) log_warning("navmesh input: no triangles to bake; the mesh is empty");
        finish_nav_impl(*impl, &why);
        return NavMesh(std::move(impl));
    }

    const TileBins bins = bin(g, c);
    // Sized before any thread starts and never resized, so workers can write different slots
    // without a lock.
    std::vector<TileResult> results(std::size_t(st.tiles_in_grid));
    std::atomic<int> next{0};
    // An exception must not leave a worker (it would end the program) nor pass a joinable thread:
    // the first one stops every worker and is raised again once all have been joined.
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto worker = [&] {
        try {
            TileBaker baker(c, g, bins, params.maxPolys);
            // Each increment hands an index to exactly one worker, so a slow tile does not hold up
            // the rest. On a grid 3 wide, index 7 is tile (1, 2).
            for (int i = next++; i < st.tiles_in_grid && !stop; i = next++) {
                results[i] = baker.bake(i % g.width, i / g.width);
            }
        } catch (...) {
            stop = true;
            const std::lock_guard<std::mutex> lock(failure_mutex);
            if (!failure) failure = std::current_exception();
        }
    };
    int threads = options.threads > 0 ? options.threads : available_cores();
    // The upper limit is at least 1 here because an empty grid has already returned; clamp needs
    // that.
    threads = std::clamp(threads, 1, st.tiles_in_grid);
    std::vector<std::thread> pool;
    try {
        pool.reserve(std::size_t(threads));
        // Counts from 1 because the calling thread runs the worker too, so the bake proceeds even
        // if no thread can be started.
        for (int i = 1; i < threads; ++i) pool.emplace_back(worker);
    } catch (const std::exception&) {
        // Fewer threads than asked for (no memory for another stack): the ones running share the work.
    }
    st.threads_used = int(pool.size()) + 1;
    worker();
    // Joining makes the workers' writes visible, so the results and the failure are read below
    // without a lock.
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);

    // addTile links a tile to the neighbours already in the mesh and changes shared state, so this
    // part stays on one thread.
    for (int i = 0; i < st.tiles_in_grid; ++i) {
        TileResult& r = results[i];
        if (r.failed_at) {
            ++st.tiles_failed;
            log_warning("navmesh: tile ({}, {}) failed at the {} step; it is left out", i % g.width,
                        i / g.width, r.failed_at);
        }
        // Empty tiles are counted nowhere, so the two tile counts may add up to less than the
        // grid.
        if (!r.data) continue;
        // The data is given up either way: the mesh owns it on success, and add_nav_tile frees it
        // when Detour rejects it.
        if (!add_nav_tile(*impl, r.data, r.size, &why)) {
            ++st.tiles_failed;
            log_warning("navmesh: tile ({}, {}): {}", i % g.width, i / g.width, why);
            continue;
        }
        ++st.tiles_with_polygons;
    }
    // Has to follow the last added tile, since it counts the tiles and polygons in the mesh before
    // it sets up the query.
    if (!finish_nav_impl(*impl, &why)) {
        log_error("navmesh: {}", why);
        return NavMesh();
    }
    return NavMesh(std::move(impl));
}

}  // namespace

}  // namespace rv
