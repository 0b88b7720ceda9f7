#pragma once
// The city as its author writes it (assets/city/*.json, format in docs/city.md): a map of one
// character per tile, the named places laid over it and where each level starts. Reading checks the
// whole file and reports every problem as one line "FILE: WHERE: what is wrong"; a description with
// any problem is refused whole, so a level never starts on half a city.
#include <optional>
#include <string>
#include <vector>

#include "engine/math.hpp"

namespace rv::city {

enum class TileKind {
    Grass,      // '.' open country
    Street,     // '#' two-lane town street with pavements
    Ring,       // 'O' the ring road: a street with a double centre line and trees
    Highway,    // '=' four lanes behind guard rails; joined only through ramps
    Ramp,       // '^' where a street joins the highway
    Bridge,     // 'B' a street over water
    FarmRoad,   // ':' gravel track, no kerbs
    Water,      // '~'
    Shop,       // 's'
    Warehouse,  // 'w'
    Factory,    // 'f'
    Workshop,   // 'k'
    Houses,     // 'h'
    Blocks,     // 'b' apartment blocks
    Farm,       // 'm' fields
    Depot,      // 'd'
    Park,       // 'p'
    Forest,     // 't'
};

// Directions on the map. The builder lays the city out with north +Z and east +X; the scene it makes
// is that layout mirrored across X (see city_meshes.cpp), so in the game east is -X. dir_vector and
// tile_center speak of the layout; world_direction and world_tile_center of the scene.
enum class Dir { North, East, South, West };

struct TileInfo {
    char symbol;
    TileKind kind;
    const char* name;
};
// Every symbol the map knows, in the order docs/city.md lists them.
const std::vector<TileInfo>& tile_legend();
const char* tile_name(TileKind k);
std::optional<TileKind> tile_kind_of(char symbol);
bool is_road(TileKind k);
bool is_lot(TileKind k);  // a building lot, a park, a field or open country: what places may cover
// Half the width of the carriageway of a road kind, in metres.
float road_half_width(TileKind k);

const char* dir_name(Dir d);
Vec3 dir_vector(Dir d);
Vec3 world_direction(Dir d);
Dir opposite(Dir d);
// The yaw (degrees, about +Y) that turns +Z toward d.
float dir_yaw(Dir d);

struct TileCoord {
    int col = 0, row = 0;
    bool operator==(const TileCoord&) const = default;
};
TileCoord step(TileCoord t, Dir d);

struct Place {
    std::string name;  // the object's name under /City/Places
    TileKind kind = TileKind::Shop;
    std::string sign;  // what its sign board reads (capitals, digits, spaces, ' . -)
    TileCoord first;   // north-west tile of the lot
    int cols = 1, rows = 1;
    TileCoord gate;              // the road tile the driveway leaves from, just outside the lot
    Dir gate_side = Dir::South;  // the lot's side that faces the gate
    bool contains(TileCoord t) const {
        return t.col >= first.col && t.col < first.col + cols && t.row >= first.row &&
               t.row < first.row + rows;
    }
};

// Where a level begins: in a depot's yard, or on a road tile driving toward `facing`.
struct LevelStart {
    int level = 0;
    std::string depot;  // a place of kind depot, or empty
    TileCoord tile;
    Dir facing = Dir::North;
    std::string destination;  // the place the level's goods go to
};

// Something placed on a tile for the picture: "crash" (a crash site: wrecked cars and cones) or
// "sign" (a board with a text, standing at the tile's `facing` edge).
struct Feature {
    std::string kind;
    TileCoord tile;
    Dir facing = Dir::North;
    std::string text;
};

struct CityDescription {
    std::string file;
    float tile_size = 24;  // metres per tile side
    int cols = 0, rows = 0;
    std::vector<TileKind> tiles;  // row by row from the north-west corner
    std::vector<Place> places;
    std::vector<LevelStart> levels;  // sorted by level
    std::vector<Feature> features;

    bool inside(TileCoord t) const { return t.col >= 0 && t.row >= 0 && t.col < cols && t.row < rows; }
    TileKind at(TileCoord t) const { return tiles[size_t(t.row * cols + t.col)]; }
    // Outside the map counts as grass.
    TileKind at_or_grass(TileCoord t) const { return inside(t) ? at(t) : TileKind::Grass; }
    // The centre of a tile in the layout (the map's centre is the origin, ground at y = 0).
    Vec3 tile_center(TileCoord t) const;
    Vec3 world_tile_center(TileCoord t) const;
    // The tile under a point of the scene.
    TileCoord tile_at_world(Vec3 p) const;
    float width() const { return float(cols) * tile_size; }
    float depth() const { return float(rows) * tile_size; }
    const Place* find_place(const std::string& name) const;
    // Whether the road on `t` runs into its neighbour toward d (both roads, and of kinds that join).
    bool connects(TileCoord t, Dir d) const;
};

// Reads a description from JSON text; `file` names it in the problem lines. Null when anything is
// wrong, with every problem in *problems.
std::optional<CityDescription> parse_city_description(const std::string& text, const std::string& file,
                                                      std::vector<std::string>* problems);
std::optional<CityDescription> load_city_description(const std::string& path,
                                                     std::vector<std::string>* problems);

}  // namespace rv::city
