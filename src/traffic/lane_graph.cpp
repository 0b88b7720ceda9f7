/*
 * Turns the tile map into driving lanes and answers where a lane leads. The build visits the tiles
 * row by row, finds the sides joined to other traffic roads, and makes a segment for each
 * permitted pair of entry and exit. It files each segment's index by tile and entry side, and a
 * second pass uses those lists to join segments across tile edges. All links are indices into the
 * segment list, so reordering or removing segments afterwards breaks them.
 */
#include "traffic/lane_graph.hpp"

#include <algorithm>
#include <cmath>

namespace rv::traffic {

using city::Dir;
using city::TileCoord;
using city::TileKind;

float lane_offset(TileKind k) {
    // The highway's slow lane, between its lane line (5 m out) and its edge line (9.3 m).
    if (k == TileKind::Highway) return 7.15f;
    // The middle of the right-hand half: a road 4 m from middle to edge has its lane 2 m out.
    return city::road_half_width(k) * 0.5f;
}

// Asked of a tile and of its neighbours during the build, so a kind left out gets no segments and
// also closes the sides that lead to it.
bool carries_traffic(TileKind k) {
    switch (k) {
        case TileKind::Street:
        case TileKind::Ring:
        case TileKind::Highway:
        case TileKind::Ramp:
        case TileKind::Bridge:
            return true;
        default:
            return false;
    }
}

Dir LaneGraph::right_side_of(Dir heading) {
    // Found from the one definition of the right, not from the map's own numbering.
    const Vec3 right = right_of_heading(city::world_direction(heading));
    // Map directions are at right angles, so the dot product is about 1 for the match and 0 or -1
    // for the others; 0.5 leaves room for rounding.
    for (int i = 0; i < 4; ++i)
        if (glm::dot(city::world_direction(Dir(i)), right) > 0.5f) return Dir(i);
    return heading;
}

Vec3 LaneSegment::point_at(float s) const {
    if (points.empty()) return Vec3(0);
    if (s <= 0) return points.front();
    if (s >= length) return points.back();
    // Finds the first point beyond s and blends from the one before it. With along = {0, 10, 25}
    // and s = 13, i is 2 and f is 3 / 15 = 0.2. The early returns keep i between 1 and the last
    // index, provided length equals the last entry of along.
    const auto it = std::upper_bound(along.begin(), along.end(), s);
    const std::size_t i = std::size_t(it - along.begin());
    const float span = along[i] - along[i - 1];
    const float f = span > 0 ? (s - along[i - 1]) / span : 0;
    return glm::mix(points[i - 1], points[i], f);
}

Vec3 LaneSegment::heading_at(float s) const {
    if (points.size() < 2) return {0, 0, 1};
    auto it = std::upper_bound(along.begin(), along.end(), std::clamp(s, 0.0f, length));
    std::size_t i = std::size_t(it - along.begin());
    // At s = length the search runs off the end, so the index is pulled back to the last piece.
    // The heading is that of the straight piece under s, and changes in steps along a curve.
    i = std::clamp<std::size_t>(i, 1, points.size() - 1);
    const Vec3 d = points[i] - points[i - 1];
    const float len = glm::length(d);
    return len > 1e-6f ? d / len : Vec3{0, 0, 1};
}

const std::vector<int>& LaneGraph::entering(TileCoord t, Dir from) const {
    static const std::vector<int> none;
    if (t.col < 0 || t.row < 0 || t.col >= cols_ || t.row >= rows_) return none;
    // Four slots per tile: with 10 columns, column 3, row 2 and side 1 give (2 * 10 + 3) * 4 + 1 =
    // 93.
    return entering_[std::size_t((t.row * cols_ + t.col) * 4 + int(from))];
}

const std::vector<int>& LaneGraph::on_tile(TileCoord t) const {
    static const std::vector<int> none;
    if (!inside(t)) return none;
    return on_tile_[std::size_t(t.row * cols_ + t.col)];
}

TileCoord LaneGraph::tile_at(Vec3 p) const {
    // As the city lays its tiles out: the map's centre at the origin, east along -X, north along +Z.
    return {int(std::floor(float(cols_) * 0.5f - p.x / tile_size)),
            int(std::floor(float(rows_) * 0.5f - p.z / tile_size))};
}

namespace {

// Where the lane crosses the edge of tile t on side s, for a car heading `heading` there.
Vec3 edge_point(const city::CityDescription& d, TileCoord t, Dir s, Dir heading) {
    TileKind k = d.at(t);
    // A ramp's lane meets the highway's at the highway's offset and the street's at the street's.
    if (k == TileKind::Ramp && d.at_or_grass(city::step(t, s)) == TileKind::Highway) k = TileKind::Highway;
    const Vec3 out = city::world_direction(s);
    // The middle of the edge, moved to the right of the heading. Cars entering and leaving by the
    // same side have opposite headings, so they get opposite halves of the road.
    return d.world_tile_center(t) + out * (d.tile_size * 0.5f) +
           right_of_heading(city::world_direction(heading)) * lane_offset(k);
}

void add_bezier(LaneSegment& seg, Vec3 p0, Vec3 h0, Vec3 p3, Vec3 h1, float pull, int pieces) {
    // The inner control points lie along the two headings, so the curve leaves p0 along h0 and
    // reaches p3 along h1. A larger pull holds those headings for longer.
    const Vec3 p1 = p0 + h0 * pull, p2 = p3 - h1 * pull;
    for (int i = 0; i <= pieces; ++i) {
        const float u = float(i) / float(pieces), v = 1 - u;
        seg.points.push_back(v * v * v * p0 + 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u * p3);
    }
}

}  // namespace

LaneGraph LaneGraph::build(const city::CityDescription& d) {
    LaneGraph g;
    g.tile_size = d.tile_size;
    g.cols_ = d.cols;
    g.rows_ = d.rows;
    g.entering_.assign(std::size_t(d.cols * d.rows * 4), {});
    g.on_tile_.assign(std::size_t(d.cols * d.rows), {});
    // A side counts only if the road beyond carries traffic, so a street's opening onto a farm
    // road makes neither a lane nor a junction arm.
    auto linked = [&](TileCoord t, Dir s) {
        return d.connects(t, s) && carries_traffic(d.at(city::step(t, s)));
    };
    for (int row = 0; row < d.rows; ++row)
        for (int col = 0; col < d.cols; ++col) {
            const TileCoord t{col, row};
            if (!carries_traffic(d.at(t))) continue;
            bool link[4];
            int links = 0;
            for (int i = 0; i < 4; ++i) links += (link[i] = linked(t, Dir(i))) ? 1 : 0;
            if (links == 0) continue;
            int junction = -1;
            if (links >= 3) {
                Junction j;
                j.tile = t;
                j.centre = d.world_tile_center(t);
                // The large crossings and where streets come onto the ring road have lights; the
                // other junctions give way to the right.
                j.lights = links == 4 || d.at(t) == TileKind::Ring;
                for (int i = 0; i < 4; ++i) j.arm[i] = link[i];
                // Only arms that continue as highway become main; a ramp's arm stays false. On
                // other kinds of tile all four stay false, so has_main() is false there.
                if (d.at(t) == TileKind::Highway)
                    for (int i = 0; i < 4; ++i)
                        j.main[i] = link[i] && d.at(city::step(t, Dir(i))) == TileKind::Highway;
                junction = int(g.junctions.size());
                g.junctions.push_back(j);
            }
            // Every ordered pair of linked sides gets a segment: 2 on a plain road tile, 6 with
            // three links, 12 with four, and a single U-turn at a dead end.
            for (int a = 0; a < 4; ++a) {
                if (!link[a]) continue;
                for (int b = 0; b < 4; ++b) {
                    if (!link[b]) continue;
                    // Turning back only where the road ends.
                    if (a == b && links > 1) continue;
                    LaneSegment seg;
                    seg.tile = t;
                    seg.from = Dir(a);
                    seg.to = Dir(b);
                    seg.junction = junction;
                    // A car that comes in by the south side is heading north, hence the opposite.
                    const Dir in_heading = city::opposite(seg.from), out_heading = seg.to;
                    const Vec3 p0 = edge_point(d, t, seg.from, in_heading);
                    const Vec3 p3 = edge_point(d, t, seg.to, out_heading);
                    const Vec3 h0 = city::world_direction(in_heading), h1 = city::world_direction(out_heading);
                    const float gap = glm::length(p3 - p0);
                    // The U-turn must be tested first, since turns() is true for it as well. Its
                    // ends lie close together on one edge, so its pull comes from the tile: 11.25
                    // m on a 25 m tile, reaching about 8.4 m in. For right-angle turns, 0.39 of
                    // the gap comes close to a quarter circle when both ends are equally far from
                    // the corner.
                    if (a == b)
                        add_bezier(seg, p0, h0, p3, h1, d.tile_size * 0.45f, 10);
                    else if (seg.turns())
                        add_bezier(seg, p0, h0, p3, h1, gap * 0.39f, 8);
                    else if (d.at(t) == TileKind::Ramp)
                        // From the street's lane out to the highway's: a gentle S, level at both ends.
                        add_bezier(seg, p0, h0, p3, h1, gap * 0.4f, 8);
                    else
                        seg.points = {p0, p3};
                    // Sums the straight pieces between points, so along starts at 0 and ends
                    // exactly at length, as point_at needs.
                    float run = 0;
                    for (std::size_t i = 0; i < seg.points.size(); ++i) {
                        if (i > 0) run += glm::length(seg.points[i] - seg.points[i - 1]);
                        seg.along.push_back(run);
                    }
                    seg.length = run;
                    // Taken before the push, and used afterwards in place of seg, which has been
                    // moved from.
                    const int id = int(g.segments.size());
                    g.segments.push_back(std::move(seg));
                    g.entering_[std::size_t((row * d.cols + col) * 4 + a)].push_back(id);
                    g.on_tile_[std::size_t(row * d.cols + col)].push_back(id);
                }
            }
        }
    // Runs after all tiles are done, because a segment may lead to a tile built later. Leaving by
    // the north side means entering the next tile by its south side.
    for (LaneSegment& seg : g.segments) {
        const TileCoord n = city::step(seg.tile, seg.to);
        seg.next = g.entering(n, city::opposite(seg.to));
    }
    return g;
}

}  // namespace rv::traffic
