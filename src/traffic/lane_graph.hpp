#pragma once
// The lanes the city's traffic drives in, made from the city description: one segment per way of
// crossing a road tile (in by one side, out by another) in the right-hand lane of its road, joined to
// the segments of the next tile. Streets, the ring road, bridges, ramps and the highway carry traffic;
// farm roads, driveways and yards do not, so a car never leaves the carriageway for a level's yard,
// bay or end zone.
#include <cstdint>
#include <vector>

#include "city/city_description.hpp"
#include "engine/math.hpp"

namespace rv::traffic {

struct LaneSegment {
    city::TileCoord tile;
    city::Dir from = city::Dir::South;  // the side it comes in by
    city::Dir to = city::Dir::North;    // the side it leaves by
    std::vector<Vec3> points;           // in the world, from its start to its end
    std::vector<float> along;           // distance from the start to each point
    float length = 0;
    std::vector<int> next;  // the segments that carry on from its end
    int junction = -1;      // the junction its tile is, or -1

    Vec3 point_at(float s) const;
    // The unit heading at distance s.
    Vec3 heading_at(float s) const;
    bool turns() const { return to != city::opposite(from); }
};

struct Junction {
    city::TileCoord tile;
    Vec3 centre{0};
    bool lights = false;  // traffic lights: the large crossings and the ring road's junctions
    // Per side the tile is entered by (city::Dir order): whether a road comes in there.
    bool arm[4] = {false, false, false, false};
    // Where a ramp meets the highway: the highway's two sides have the way, the ramp gives way.
    bool main[4] = {false, false, false, false};
    bool has_main() const { return main[0] || main[1] || main[2] || main[3]; }
};

// Half the carriageway is split into lanes; the offset of the lane traffic keeps to, from the middle.
float lane_offset(city::TileKind k);
// Whether a road kind carries traffic.
bool carries_traffic(city::TileKind k);

class LaneGraph {
  public:
    static LaneGraph build(const city::CityDescription& d);

    std::vector<LaneSegment> segments;
    std::vector<Junction> junctions;
    float tile_size = 25;

    // The segments that enter tile t by side `from` (empty when no lane does).
    const std::vector<int>& entering(city::TileCoord t, city::Dir from) const;
    // Every segment on tile t.
    const std::vector<int>& on_tile(city::TileCoord t) const;
    // The tile under a point of the world (it may lie outside the map).
    city::TileCoord tile_at(Vec3 p) const;
    bool inside(city::TileCoord t) const { return t.col >= 0 && t.row >= 0 && t.col < cols_ && t.row < rows_; }
    // The side to the right of a heading along one of the map's directions (the picture's right).
    static city::Dir right_side_of(city::Dir heading);

  private:
    int cols_ = 0, rows_ = 0;
    std::vector<std::vector<int>> entering_;  // per tile and side
    std::vector<std::vector<int>> on_tile_;   // per tile
};

}  // namespace rv::traffic
