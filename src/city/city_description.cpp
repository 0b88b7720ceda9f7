/*
 * Turns the JSON text of a city into a CityDescription, or into a list of what is wrong with it.
 * The map is read first because places, levels and features are checked against its tiles; places
 * come before levels because levels look them up by name. The checks add lines to a shared Reader
 * and often go on after a fault, and one line there is enough to refuse the whole description. The
 * helpers at the top name tiles and directions and convert between tiles, the map's own axes and
 * the world's.
 */
#include "city/city_description.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/atomic_file.hpp"
#include "engine/json_text.hpp"

namespace rv::city {
using json = nlohmann::json;

const std::vector<TileInfo>& tile_legend() {
    static const std::vector<TileInfo> legend = {
        {'.', TileKind::Grass, "grass"},        {'#', TileKind::Street, "street"},
        {'O', TileKind::Ring, "ring road"},     {'=', TileKind::Highway, "highway"},
        {'^', TileKind::Ramp, "ramp"},          {'B', TileKind::Bridge, "bridge"},
        {':', TileKind::FarmRoad, "farm road"}, {'~', TileKind::Water, "water"},
        {'s', TileKind::Shop, "shop"},          {'w', TileKind::Warehouse, "warehouse"},
        {'f', TileKind::Factory, "factory"},    {'k', TileKind::Workshop, "workshop"},
        {'h', TileKind::Houses, "houses"},      {'b', TileKind::Blocks, "blocks"},
        {'m', TileKind::Farm, "farm"},          {'d', TileKind::Depot, "depot"},
        {'p', TileKind::Park, "park"},          {'t', TileKind::Forest, "forest"},
    };
    return legend;
}

const char* tile_name(TileKind k) {
    for (const TileInfo& t : tile_legend())
        if (t.kind == k) return t.name;
    return "?";
}

// Case matters: 'B' is a bridge and 'b' is blocks. No value means that the symbol is not in the
// legend, which read_map reports.
std::optional<TileKind> tile_kind_of(char symbol) {
    for (const TileInfo& t : tile_legend())
        if (t.symbol == symbol) return t.kind;
    return std::nullopt;
}

bool is_road(TileKind k) {
    switch (k) {
        case TileKind::Street:
        case TileKind::Ring:
        case TileKind::Highway:
        case TileKind::Ramp:
        case TileKind::Bridge:
        case TileKind::FarmRoad:
            return true;
        default:
            return false;
    }
}

// Whatever is neither road nor water, so grass, park and forest count as building ground beside
// the kinds a place can have.
bool is_lot(TileKind k) {
    return !is_road(k) && k != TileKind::Water;
}

// Measured from the middle line, so a highway is 20 wide in all, a farm road 7 and the other roads
// 12. Kinds that are no road also get 6, so the result does not tell whether there is a road.
float road_half_width(TileKind k) {
    switch (k) {
        case TileKind::Highway:
            return 10;
        case TileKind::FarmRoad:
            return 3.5f;
        default:
            return 6;
    }
}

// Indexed by the enum's value, which must run north, east, south, west from 0. opposite, dir_yaw
// and the loops over Dir(i) rest on the same order, in which odd values lie on the east-west axis.
const char* dir_name(Dir d) {
    static const char* names[] = {"north", "east", "south", "west"};
    return names[int(d)];
}

Vec3 dir_vector(Dir d) {
    static const Vec3 v[] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}};
    return v[int(d)];
}

// The world has x mirrored against the map: east is (1, 0, 0) on the map and (-1, 0, 0) here.
// North and south stay as they are.
Vec3 world_direction(Dir d) {
    const Vec3 v = dir_vector(d);
    return {-v.x, v.y, v.z};
}

// Half a turn is two steps round the four values: west is 3, and (3 + 2) % 4 is 1, east.
Dir opposite(Dir d) {
    return Dir((int(d) + 2) % 4);
}

float dir_yaw(Dir d) {
    return 90.0f * float(int(d));
}

// Row 0 is the north edge, so going north lowers the row. The result may lie outside the map;
// nothing is checked here, so test it with inside before reading its tile with at.
TileCoord step(TileCoord t, Dir d) {
    switch (d) {
        case Dir::North:
            return {t.col, t.row - 1};
        case Dir::East:
            return {t.col + 1, t.row};
        case Dir::South:
            return {t.col, t.row + 1};
        case Dir::West:
            return {t.col - 1, t.row};
    }
    return t;
}

// The origin is the middle of the map, and the half tile leads from a tile's corner to its centre.
// With 10 columns, 10 rows and a tile size of 32, tile (0, 0) has x = (0 + 0.5 - 5) * 32 = -144
// and z = (5 - 0 - 0.5) * 32 = 144.
Vec3 CityDescription::tile_center(TileCoord t) const {
    return {(float(t.col) + 0.5f - float(cols) * 0.5f) * tile_size, 0,
            (float(rows) * 0.5f - float(t.row) - 0.5f) * tile_size};
}

Vec3 CityDescription::world_tile_center(TileCoord t) const {
    const Vec3 c = tile_center(t);
    return {-c.x, c.y, c.z};
}

// Undoes world_tile_center for a point anywhere on the tile: x = 144 with 10 columns of 32 gives
// floor(5 - 4.5) = 0. A plain cast would turn -0.25, a point just off the map, into column 0,
// where floor gives -1. The result is not limited to the map.
TileCoord CityDescription::tile_at_world(Vec3 p) const {
    return {int(std::floor(float(cols) * 0.5f - p.x / tile_size)),
            int(std::floor(float(rows) * 0.5f - p.z / tile_size))};
}

// Names are compared exactly. The pointer goes into places, so it stays valid only while that
// vector is not changed.
const Place* CityDescription::find_place(const std::string& name) const {
    for (const Place& p : places)
        if (p.name == name) return &p;
    return nullptr;
}

namespace {

// The highway is fenced off: only ramps lead onto it.
bool joinable(TileKind a, TileKind b) {
    // Gives the same answer with a and b swapped. A highway beside a street is no link at all,
    // while ramps join both highways and the other roads.
    if (!is_road(a) || !is_road(b)) return false;
    if (a == TileKind::Highway) return b == TileKind::Highway || b == TileKind::Ramp;
    if (b == TileKind::Highway) return a == TileKind::Ramp;
    return true;
}

// The roads a ramp may lead to. Gates and level starts allow the same set without bridges.
bool street_like(TileKind k) {
    return k == TileKind::Street || k == TileKind::Ring || k == TileKind::FarmRoad || k == TileKind::Bridge;
}

std::string coord_text(TileCoord t) {
    return "tile (col " + std::to_string(t.col) + ", row " + std::to_string(t.row) + ")";
}

std::optional<Dir> dir_of(const json& j) {
    if (!j.is_string()) return std::nullopt;
    for (int i = 0; i < 4; ++i)
        if (j.get<std::string>() == dir_name(Dir(i))) return Dir(i);
    return std::nullopt;
}

std::optional<TileKind> place_kind_of(const std::string& s) {
    static const std::pair<const char*, TileKind> kinds[] = {
        {"shop", TileKind::Shop},         {"warehouse", TileKind::Warehouse}, {"factory", TileKind::Factory},
        {"workshop", TileKind::Workshop}, {"houses", TileKind::Houses},       {"blocks", TileKind::Blocks},
        {"farm", TileKind::Farm},         {"depot", TileKind::Depot}};
    for (auto& [n, k] : kinds)
        if (s == n) return k;
    return std::nullopt;
}

bool sign_text_ok(const std::string& s) {
    if (s.empty() || s.size() > 24) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '\'' || c == '.' ||
               c == '-';
    });
}

bool valid_name(const std::string& s) {
    return !s.empty() && s.size() <= 40 && std::all_of(s.begin(), s.end(), [](char c) {
        // The cast matters: std::isalnum is undefined for negative values, which a char can hold
        // for bytes above 127.
        return std::isalnum(static_cast<unsigned char>(c));
    });
}

// Gathers the problems of one parse. fail only records; the caller decides afterwards whether the
// rest of an item still makes sense.
struct Reader {
    std::string file;
    std::vector<std::string> problems;
    void fail(const std::string& where, const std::string& what) {
        problems.push_back(file + ": " + where + ": " + what);
    }

    // [col, row] inside the map.
    bool coord(const json& j, const CityDescription& d, const std::string& where, TileCoord& out) {
        if (!j.is_array() || j.size() != 2 || !j[0].is_number_integer() || !j[1].is_number_integer()) {
            fail(where, "must be [col, row]");
            return false;
        }
        // out is already changed when the range check fails, so callers must drop it when the
        // result is false.
        out = {j[0].get<int>(), j[1].get<int>()};
        if (!d.inside(out)) {
            fail(where, coord_text(out) + " is outside the " + std::to_string(d.cols) + " x " +
                            std::to_string(d.rows) + " map");
            return false;
        }
        return true;
    }
    // Reports unknown keys so that a misspelt one is not silently ignored; "comment" is allowed in
    // every object checked here. Callers make sure that obj is an object.
    void keys(const json& obj, std::initializer_list<const char*> allowed, const std::string& where) {
        for (auto& [k, v] : obj.items()) {
            bool ok = k == "comment";
            for (const char* a : allowed) ok = ok || k == a;
            if (!ok) {
                std::string list;
                for (const char* a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
                fail(where + "." + k, "unknown key (this takes " + list + ")");
            }
        }
    }
};

void read_map(const json& doc, CityDescription& d, Reader& rd) {
    // contains comes first because operator[] on a const json must not be given a missing key.
    if (!doc.contains("map") || !doc["map"].is_array() || doc["map"].empty()) {
        rd.fail("$.map", "a city needs a map: a list of rows, one character per tile");
        return;
    }
    const json& map = doc["map"];
    for (size_t r = 0; r < map.size(); ++r)
        if (!map[r].is_string()) {
            rd.fail("$.map[" + std::to_string(r) + "]", "each row must be a text");
            return;
        }
    d.rows = int(map.size());
    d.cols = int(map[0].get<std::string>().size());
    if (d.cols < 2 || d.rows < 2 || d.cols > 400 || d.rows > 400) {
        rd.fail("$.map", "the map must be from 2 to 400 tiles on each side, not " + std::to_string(d.cols) +
                             " x " + std::to_string(d.rows));
        d.cols = d.rows = 0;
        return;
    }
    // Row after row from the north-west corner: with 10 columns, tile (col 3, row 2) is entry 2 *
    // 10 + 3 = 23. Tiles that cannot be read stay grass while the loop goes on, so that one run
    // can report several faults.
    d.tiles.assign(size_t(d.cols * d.rows), TileKind::Grass);
    for (int r = 0; r < d.rows; ++r) {
        const std::string row = map[size_t(r)].get<std::string>();
        if (int(row.size()) != d.cols) {
            rd.fail("$.map[" + std::to_string(r) + "]", "row " + std::to_string(r) + " has " +
                                                            std::to_string(row.size()) +
                                                            " tiles; row 0 has " + std::to_string(d.cols));
            continue;
        }
        for (int c = 0; c < d.cols; ++c) {
            auto k = tile_kind_of(row[size_t(c)]);
            if (!k) {
                rd.fail("$.map[" + std::to_string(r) + "]", coord_text({c, r}) + " '" +
                                                                std::string(1, row[size_t(c)]) +
                                                                "': unknown tile (docs/city.md lists them)");
                continue;
            }
            d.tiles[size_t(r * d.cols + c)] = *k;
        }
    }
}

// Judges each road tile by its four neighbours alone, through connects, so a road beside a road it
// cannot join does not count as a link. Needs the complete grid that read_map leaves.
void check_roads(const CityDescription& d, Reader& rd) {
    for (int r = 0; r < d.rows; ++r)
        for (int c = 0; c < d.cols; ++c) {
            const TileCoord t{c, r};
            const TileKind k = d.at(t);
            if (!is_road(k)) continue;
            const std::string where = "$.map[" + std::to_string(r) + "]";
            const std::string what = coord_text(t) + " (" + tile_name(k) + ")";
            bool link[4];
            int links = 0;
            for (int i = 0; i < 4; ++i) links += (link[i] = d.connects(t, Dir(i))) ? 1 : 0;
            if (links == 0) {
                rd.fail(where, what + ": a road that leads nowhere (no road joins it on any side)");
                continue;
            }
            if (k == TileKind::Highway) {
                // Along its own axis only; a side road must come in through a ramp.
                int along_ew = 0, along_ns = 0;
                // Counts highway neighbours on each axis; odd directions are east and west. A
                // straight piece has neighbours on one axis and none on the other; a bend has
                // both, and a tile held only by ramps has neither.
                for (int i = 0; i < 4; ++i) {
                    if (!link[i]) continue;
                    const TileKind n = d.at(step(t, Dir(i)));
                    if (n == TileKind::Highway) (i % 2 ? along_ew : along_ns)++;
                }
                if ((along_ew > 0 && along_ns > 0) || (along_ew == 0 && along_ns == 0))
                    rd.fail(where,
                            what +
                                ": the highway must run straight, joined to the highway on two opposite "
                                "sides (or one side at the map's edge)");
                // A ramp in line with the highway is refused: where the highway runs east to west,
                // a ramp can only join from the north or south.
                for (int i = 0; i < 4; ++i) {
                    if (!link[i] || d.at(step(t, Dir(i))) != TileKind::Ramp) continue;
                    if ((i % 2 == 1 && along_ew > 0) || (i % 2 == 0 && along_ns > 0))
                        rd.fail(where,
                                what + ": a ramp must join the highway from the side, not end on to it");
                }
            } else if (k == TileKind::Ramp) {
                int highway = -1, highways = 0;
                for (int i = 0; i < 4; ++i)
                    if (link[i] && d.at(step(t, Dir(i))) == TileKind::Highway) highway = i, ++highways;
                // With the highway to the north (0), across is 2, south. If no highway was found,
                // highway is -1 and across becomes 1: still a valid index, and ok is false anyway
                // because highways is not 1.
                const int across = (highway + 2) % 4;
                bool ok = highways == 1 && link[across] && street_like(d.at(step(t, Dir(across))));
                for (int i = 0; i < 4 && ok; ++i)
                    if (i != highway && i != across && link[i]) ok = false;
                if (!ok)
                    rd.fail(where,
                            what +
                                ": a ramp needs the highway on one side, a street on the opposite side "
                                "and no road on the other two");
            } else if (k == TileKind::Bridge) {
                // Two links on one axis and none on the other, so a bridge neither ends, bends nor
                // branches. Water is then wanted on the other axis: east and west for a bridge
                // running north to south. step can leave the map at its edge, hence at_or_grass
                // and not at.
                const bool ns = link[0] && link[2] && !link[1] && !link[3];
                const bool ew = link[1] && link[3] && !link[0] && !link[2];
                const bool over_water = ns ? d.at_or_grass(step(t, Dir::East)) == TileKind::Water &&
                                                 d.at_or_grass(step(t, Dir::West)) == TileKind::Water
                                           : ew && d.at_or_grass(step(t, Dir::North)) == TileKind::Water &&
                                                 d.at_or_grass(step(t, Dir::South)) == TileKind::Water;
                if (!(ns || ew) || !over_water)
                    rd.fail(where,
                            what + ": a bridge must run straight between two roads with water on both sides");
            }
        }
}

void read_places(const json& doc, CityDescription& d, Reader& rd, std::set<std::string>& declared) {
    // Places are optional. An entry goes into d.places only when every check passed, and each
    // refusal leaves a line in rd.
    if (!doc.contains("places")) return;
    if (!doc["places"].is_array()) {
        rd.fail("$.places", "must be a list of places");
        return;
    }
    std::set<std::string> names;
    std::vector<int> owner(d.tiles.size(), -1);
    for (size_t i = 0; i < doc["places"].size(); ++i) {
        const json& j = doc["places"][i];
        const std::string where = "$.places[" + std::to_string(i) + "]";
        if (!j.is_object()) {
            rd.fail(where, "a place must be a JSON object");
            continue;
        }
        // Noted before any check, so that declared also holds the names of places refused below.
        // read_levels uses it to tell a refused place from one that was never listed.
        if (j.contains("name") && j["name"].is_string()) declared.insert(j["name"].get<std::string>());
        rd.keys(j, {"name", "kind", "sign", "tiles", "gate"}, where);
        Place p;
        // A fault that leaves the later checks possible only clears ok, so one pass can report
        // several; continue is for faults that leave nothing to check the rest against.
        bool ok = true;
        if (!j.contains("name") || !j["name"].is_string() || !valid_name(j["name"].get<std::string>())) {
            rd.fail(where + ".name", "a place needs a name of letters and digits (it names its object)");
            ok = false;
        } else {
            p.name = j["name"].get<std::string>();
            if (!names.insert(p.name).second) {
                rd.fail(where + ".name", "a second place named \"" + p.name + "\"");
                ok = false;
            }
        }
        auto kind = j.contains("kind") && j["kind"].is_string() ? place_kind_of(j["kind"].get<std::string>())
                                                                : std::nullopt;
        if (!kind) {
            rd.fail(where + ".kind",
                    "must be one of shop, warehouse, factory, workshop, houses, blocks, farm, depot");
            ok = false;
        } else {
            p.kind = *kind;
        }
        if (!j.contains("sign") || !j["sign"].is_string() || !sign_text_ok(j["sign"].get<std::string>())) {
            rd.fail(where + ".sign", "must be 1 to 24 capitals, digits, spaces or ' . -");
            ok = false;
        } else {
            p.sign = j["sign"].get<std::string>();
        }
        const json* tiles = j.contains("tiles") ? &j["tiles"] : nullptr;
        if (!tiles || !tiles->is_array() || tiles->size() != 4 ||
            !std::all_of(tiles->begin(), tiles->end(), [](const json& e) { return e.is_number_integer(); })) {
            rd.fail(where + ".tiles",
                    "must be [col, row, cols, rows]: the lot's north-west tile and its size");
            continue;
        }
        p.first = {(*tiles)[0].get<int>(), (*tiles)[1].get<int>()};
        p.cols = (*tiles)[2].get<int>();
        p.rows = (*tiles)[3].get<int>();
        // The last tile belongs to the lot: [12, 5, 3, 2] covers columns 12 to 14 and rows 5 to 6.
        // With sizes of at least 1, both corners inside means that the whole lot is inside.
        const TileCoord last{p.first.col + p.cols - 1, p.first.row + p.rows - 1};
        if (p.cols < 1 || p.rows < 1 || p.cols > 6 || p.rows > 6 || !d.inside(p.first) || !d.inside(last)) {
            rd.fail(where + ".tiles", "the lot must be 1 to 6 tiles each way and lie inside the map");
            continue;
        }
        for (int r = p.first.row; r <= last.row; ++r)
            for (int c = p.first.col; c <= last.col; ++c) {
                const TileCoord t{c, r};
                if (!is_lot(d.at(t))) {
                    rd.fail(where + ".tiles",
                            coord_text(t) + " (" + tile_name(d.at(t)) +
                                ") is no building ground: a lot cannot cover roads or water");
                    ok = false;
                } else if (int& o = owner[size_t(r * d.cols + c)]; o >= 0) {
                    rd.fail(where + ".tiles",
                            coord_text(t) + " is already in the lot of " + d.places[size_t(o)].name);
                    ok = false;
                } else {
                    o = int(d.places.size());
                }
            }
        if (!j.contains("gate") || !rd.coord(j["gate"], d, where + ".gate", p.gate)) {
            if (!j.contains("gate"))
                rd.fail(where + ".gate", "a place needs a gate: [col, row] of the road outside");
            continue;
        }
        // The gate must share an edge with the lot. For columns 12 to 14 and rows 5 to 6, gate
        // [13, 4] is on the north side, while [11, 4] meets only the corner and is refused.
        const bool beside_ns = p.gate.col >= p.first.col && p.gate.col <= last.col;
        const bool beside_ew = p.gate.row >= p.first.row && p.gate.row <= last.row;
        if (beside_ns && p.gate.row == p.first.row - 1)
            p.gate_side = Dir::North;
        else if (beside_ns && p.gate.row == last.row + 1)
            p.gate_side = Dir::South;
        else if (beside_ew && p.gate.col == p.first.col - 1)
            p.gate_side = Dir::West;
        else if (beside_ew && p.gate.col == last.col + 1)
            p.gate_side = Dir::East;
        else {
            rd.fail(where + ".gate", coord_text(p.gate) + " does not touch a side of the lot");
            continue;
        }
        // Depth is counted away from the gate. A lot of 3 columns and 1 row is 3 deep from a west
        // gate but 1 deep from a north gate, and only the latter is refused.
        const int deep = p.gate_side == Dir::North || p.gate_side == Dir::South ? p.rows : p.cols;
        if (deep < 2) {
            rd.fail(where + ".tiles",
                    "the lot must reach at least 2 tiles back from its gate: the yard and the "
                    "building need the room");
            continue;
        }
        const TileKind g = d.at(p.gate);
        if (g != TileKind::Street && g != TileKind::Ring && g != TileKind::FarmRoad) {
            rd.fail(where + ".gate", coord_text(p.gate) + " (" + tile_name(g) +
                                         ") must be a street, the ring road or a farm road");
            continue;
        }
        if (ok) d.places.push_back(std::move(p));
    }
}

// A level that names a place refused above says nothing more: that place has its own line.
void read_levels(const json& doc, CityDescription& d, Reader& rd, const std::set<std::string>& declared) {
    // Unlike places and features, levels cannot be left out. This must run after read_places,
    // because find_place has to see the finished list.
    if (!doc.contains("levels") || !doc["levels"].is_array()) {
        rd.fail("$.levels", "a city needs the list of levels: where each starts and where it goes");
        return;
    }
    std::set<int> seen;
    for (size_t i = 0; i < doc["levels"].size(); ++i) {
        const json& j = doc["levels"][i];
        const std::string where = "$.levels[" + std::to_string(i) + "]";
        if (!j.is_object()) {
            rd.fail(where, "a level must be a JSON object");
            continue;
        }
        rd.keys(j, {"level", "depot", "tile", "facing", "destination"}, where);
        LevelStart s;
        if (!j.contains("level") || !j["level"].is_number_integer() || j["level"].get<int>() < 1 ||
            j["level"].get<int>() > 9) {
            rd.fail(where + ".level", "must be a level number from 1 to 9");
            continue;
        }
        s.level = j["level"].get<int>();
        // A number counts as seen even if the level is refused further down, so the last loop does
        // not also call it missing.
        if (!seen.insert(s.level).second)
            rd.fail(where + ".level", "level " + std::to_string(s.level) + " is given twice");
        // Three outcomes: a place that was accepted is stored; one that was declared but refused
        // is passed over in silence, since its own line already refuses the description; anything
        // else is reported.
        if (!j.contains("destination") || !j["destination"].is_string() ||
            !d.find_place(j["destination"].get<std::string>())) {
            if (!j.contains("destination") || !j["destination"].is_string() ||
                !declared.count(j["destination"].get<std::string>()))
                rd.fail(where + ".destination", "must name one of the places");
        } else {
            s.destination = j["destination"].get<std::string>();
        }
        // Equal means both keys or neither; exactly one is wanted.
        if (j.contains("depot") == j.contains("tile")) {
            rd.fail(where, "a level starts either in a \"depot\" or on a road \"tile\" with a \"facing\"");
            continue;
        }
        if (j.contains("depot")) {
            const Place* p = j["depot"].is_string() ? d.find_place(j["depot"].get<std::string>()) : nullptr;
            if (!p || p->kind != TileKind::Depot) {
                if (p || !j["depot"].is_string() || !declared.count(j["depot"].get<std::string>()))
                    rd.fail(where + ".depot", "must name a place of kind depot");
                continue;
            }
            s.depot = p->name;
        } else {
            if (!rd.coord(j["tile"], d, where + ".tile", s.tile)) continue;
            auto f = j.contains("facing") ? dir_of(j["facing"]) : std::nullopt;
            if (!f) {
                rd.fail(where + ".facing", "must be north, east, south or west");
                continue;
            }
            s.facing = *f;
            // street_like lets bridges through, so they are ruled out by name. The facing is
            // tested only on a permitted tile, and must point to a road that joins this one.
            if (!street_like(d.at(s.tile)) || d.at(s.tile) == TileKind::Bridge)
                rd.fail(where + ".tile", coord_text(s.tile) + " (" + tile_name(d.at(s.tile)) +
                                             ") must be a street, the ring road or a farm road");
            else if (!d.connects(s.tile, s.facing))
                rd.fail(where + ".facing",
                        "the road on " + coord_text(s.tile) + " does not go on to the " + dir_name(s.facing));
        }
        d.levels.push_back(std::move(s));
    }
    // Together with the test for repeats, this means that an accepted description has exactly nine
    // levels, and after the sort levels[i] is level i + 1.
    for (int l = 1; l <= 9; ++l)
        if (!seen.count(l)) rd.fail("$.levels", "level " + std::to_string(l) + " is missing");
    std::sort(d.levels.begin(), d.levels.end(), [](auto& a, auto& b) { return a.level < b.level; });
}

void read_features(const json& doc, CityDescription& d, Reader& rd) {
    if (!doc.contains("features")) return;
    if (!doc["features"].is_array()) {
        rd.fail("$.features", "must be a list");
        return;
    }
    for (size_t i = 0; i < doc["features"].size(); ++i) {
        const json& j = doc["features"][i];
        const std::string where = "$.features[" + std::to_string(i) + "]";
        if (!j.is_object()) {
            rd.fail(where, "a feature must be a JSON object");
            continue;
        }
        rd.keys(j, {"kind", "tile", "facing", "text"}, where);
        Feature f;
        f.kind = j.contains("kind") && j["kind"].is_string() ? j["kind"].get<std::string>() : std::string();
        if (f.kind != "crash" && f.kind != "sign") {
            rd.fail(where + ".kind", "must be crash or sign");
            continue;
        }
        if (!j.contains("tile") || !rd.coord(j["tile"], d, where + ".tile", f.tile)) {
            if (!j.contains("tile")) rd.fail(where + ".tile", "must be [col, row]");
            continue;
        }
        // facing may be left out, and then f keeps the value it was made with.
        if (j.contains("facing")) {
            auto dir = dir_of(j["facing"]);
            if (!dir) {
                rd.fail(where + ".facing", "must be north, east, south or west");
                continue;
            }
            f.facing = *dir;
        }
        if (f.kind == "sign") {
            if (!j.contains("text") || !j["text"].is_string() ||
                !sign_text_ok(j["text"].get<std::string>())) {
                rd.fail(where + ".text", "must be 1 to 24 capitals, digits, spaces or ' . -");
                continue;
            }
            f.text = j["text"].get<std::string>();
            // Signs and crashes want opposite ground. A crash may lie on any road but the highway,
            // ramps and bridges included; its text, if given, is allowed but not read.
            if (!is_lot(d.at(f.tile))) {
                rd.fail(where + ".tile",
                        coord_text(f.tile) + ": a sign stands on building ground, not on a road");
                continue;
            }
        } else if (!is_road(d.at(f.tile)) || d.at(f.tile) == TileKind::Highway) {
            rd.fail(where + ".tile", coord_text(f.tile) + ": a crash site lies on a street");
            continue;
        }
        d.features.push_back(std::move(f));
    }
}

}  // namespace

bool CityDescription::connects(TileCoord t, Dir d) const {
    const TileCoord n = step(t, d);
    // The order matters: both tiles are proved to be inside before at reads them. At the map's
    // edge the answer is therefore no.
    return inside(t) && inside(n) && joinable(at(t), at(n));
}

std::optional<CityDescription> parse_city_description(const std::string& text, const std::string& file,
                                                      std::vector<std::string>* problems) {
    Reader rd{file, {}};
    CityDescription d;
    d.file = file;
    // The way out for every return below. It replaces the caller's list, also with an empty one on
    // success, and gives a description only if no problem was recorded.
    auto finish = [&]() -> std::optional<CityDescription> {
        if (problems) *problems = rd.problems;
        if (!rd.problems.empty()) return std::nullopt;
        return d;
    };
    json doc;
    try {
        doc = parse_json(text);
    } catch (const json::parse_error& e) {
        rd.fail("byte " + std::to_string(e.byte), std::string("broken JSON: ") + e.what());
        return finish();
    }
    if (!doc.is_object()) {
        rd.fail("$", "a city description must be a JSON object with a \"map\"");
        return finish();
    }
    rd.keys(doc, {"tile_size", "map", "places", "levels", "features"}, "$");
    // Without tile_size, the default of CityDescription stays. A refused value also leaves it, and
    // reading goes on to find more problems.
    if (doc.contains("tile_size")) {
        if (doc["tile_size"].is_number() && doc["tile_size"].get<double>() >= 16 &&
            doc["tile_size"].get<double>() <= 64)
            d.tile_size = doc["tile_size"].get<float>();
        else
            rd.fail("$.tile_size", "must be a number of metres from 16 to 64");
    }
    try {
        read_map(doc, d, rd);
        if (d.tiles.empty() || !rd.problems.empty()) return finish();  // the rest is read against the map
        check_roads(d, rd);
        std::set<std::string> declared;
        read_places(doc, d, rd, declared);
        read_levels(doc, d, rd, declared);
        read_features(doc, d, rd);
    } catch (const json::exception& e) {
        // Every value is type-checked before use; this only keeps a check missed somewhere from
        // ending the program instead of refusing the file.
        rd.fail("$", std::string("unexpected content: ") + e.what());
    }
    return finish();
}

std::optional<CityDescription> load_city_description(const std::string& path,
                                                     std::vector<std::string>* problems) {
    std::string err;
    auto text = read_file(path, &err);
    if (!text) {
        // An unreadable file gives exactly one line, which replaces whatever the list held before.
        if (problems) *problems = {path + ": " + err};
        return std::nullopt;
    }
    return parse_city_description(*text, path, problems);
}

}  // namespace rv::city
