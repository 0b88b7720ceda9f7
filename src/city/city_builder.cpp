/*
 * Turns a CityDescription, a grid of tiles plus places, features and level starts, into a tree of
 * JSON objects for the scene. Builder walks the grid and makes one object per piece, while the
 * meshes, colliders and walkable tops go into a separate list of Parts that the helpers reach
 * through g_parts; an object keeps only its index in that list. So the helpers work only while
 * build_city_parts has g_parts set. build_city_objects runs that step and then writes the parts
 * back into the objects as component entries. bay_pose and start_pose use the same place frame as
 * the drawn lots, so poses and geometry agree. Nothing here draws a random number: variety comes
 * from a hash of tile coordinates.
 */
#include "city/city_builder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>

#include "city/sign_font.hpp"

namespace rv::city {
using json = nlohmann::json;

namespace {

// Not needed for the degree conversions here, which go through glm::radians.
constexpr float kPi = 3.14159265358979f;
// A junction's zebra crossing spans this far along each arm from the carriageway's edge (m).
constexpr float kCrossingNear = 1.0f, kCrossingFar = 3.5f;

// The same city every run: variety from the tile's coordinates.
float hash01(int a, int b, int salt = 0) {
    // Unsigned arithmetic wraps by definition, so large products and negative salts (the houses
    // pass int(x) of a negative x) give the same bits on each run and platform.
    uint32_t n = uint32_t(a) * 73856093u ^ uint32_t(b) * 19349663u ^ uint32_t(salt) * 83492791u;
    n = (n << 13u) ^ n;
    n = n * (n * n * 15731u + 789221u) + 1376312589u;
    // The result runs from 0 to 1 with 1 included: the largest 31-bit values round up to 2^31 as
    // floats, and so does the divisor. That is why callers pick from six colours with h * 5.99f,
    // whose top value truncates to 5; a factor of 6 could index past the end.
    return float(n & 0x7fffffffu) / float(0x7fffffff);
}

json vec(Vec3 v) {
    return json::array({v.x, v.y, v.z});
}

json rgba(Color c) {
    return json::array({c.r, c.g, c.b, c.a});
}

constexpr Color kWhite{1, 1, 1, 1};

// Keys with default values are left out to keep the tree small: an object at the origin has no
// "position", one with no turn has no "rotation", and layer 0 is not written. Code that reads
// these keys back must allow for that. The yaw is in degrees.
json object(const std::string& name, Vec3 pos = Vec3(0), float yaw = 0, int layer = 0) {
    json o = {{"name", name}};
    if (pos != Vec3(0)) o["position"] = vec(pos);
    if (yaw != 0) o["rotation"] = json::array({0, yaw, 0});
    if (layer != 0) o["layer"] = layer;
    return o;
}

// Creates the array on first use, so an object without components has no "components" key.
void add_component(json& o, json c) {
    if (!o.contains("components")) o["components"] = json::array();
    o["components"].push_back(std::move(c));
}

// The parts of the city being built; an object's "_parts" key holds its index here.
thread_local std::vector<Parts>* g_parts = nullptr;

// Finds the object's Parts, adding an empty entry on the first call. The index is taken before the
// list grows, so the first object gets 0 and the next 1. g_parts must be set. Use the returned
// reference at once: a call for another new object may reallocate the list and leave it dangling.
// The index is stored in the JSON itself, so it stays right when the object is moved into a
// parent.
Parts& parts_of(json& o) {
    if (!o.contains("_parts")) {
        o["_parts"] = g_parts->size();
        g_parts->emplace_back();
    }
    return (*g_parts)[o["_parts"].get<size_t>()];
}

// Size and offset are in the object's own frame. For a "box" or "cylinder" the offset is the
// middle of the shape, while "building" and "tree" are placed by their foot. The default surface,
// SurfaceLayer::Count, stands for no particular wall layer.
void add_mesh(json& o, const char* mesh, Vec3 size, Vec3 offset, const char* material, Color color = kWhite,
              SurfaceLayer surface = SurfaceLayer::Count) {
    parts_of(o).shapes.push_back({mesh, size, offset, material, color, surface});
}

// Invisible on its own: a solid thing needs an add_mesh as well, and the two boxes may differ on
// purpose, as in curve_tile's kerbs.
void add_collider(json& o, Vec3 size, Vec3 center) {
    parts_of(o).solids.push_back({size, center});
}

// A walkable top at `top` over the rectangle; the NavSurface box hangs below it.
void add_nav(json& o, float x0, float x1, float z0, float z1, float top = 0) {
    // The box is 0.2 m thick and its centre sits 0.1 m under the top, so its upper face is exactly
    // at `top`.
    parts_of(o).surfaces.push_back(
        {{x1 - x0, 0.2f, z1 - z0}, {(x0 + x1) * 0.5f, top - 0.1f, (z0 + z1) * 0.5f}});
}

// A top people walk on (a pavement, a crossing), the box hanging below it like add_nav's.
void add_walk(json& o, float x0, float x1, float z0, float z1, float top) {
    parts_of(o).walks.push_back({{x1 - x0, 0.2f, z1 - z0}, {(x0 + x1) * 0.5f, top - 0.1f, (z0 + z1) * 0.5f}});
}

// Takes the child by value and moves it in, so finish a child before adding it: later changes to
// the caller's variable do not reach the tree. The returned reference lasts only until the next
// child is added to the same parent, since the array may move.
json& add_child(json& parent, json child) {
    if (!parent.contains("children")) parent["children"] = json::array();
    parent["children"].push_back(std::move(child));
    return parent["children"].back();
}

// An axis-aligned rectangle in a tile's own frame (x east, z north, origin at the tile's centre).
struct Rect2 {
    // x0 < x1 and z0 < z1 are expected, as w() and d() become mesh and collider sizes and must not
    // turn negative.
    float x0, x1, z0, z1;
    float w() const { return x1 - x0; }
    float d() const { return z1 - z0; }
    float cx() const { return (x0 + x1) * 0.5f; }
    float cz() const { return (z0 + z1) * 0.5f; }
};

// The rectangle `along` a0..a1 from the centre toward d, `across` c0..c1 to the right of d.
Rect2 side_rect(Dir d, float a0, float a1, float c0, float c1) {
    // Negated bounds are also swapped, which keeps the low edge first. For East the right-hand
    // side is south, so across values become negative z: along 6..12 and across 1..3 give x 6..12,
    // z -3..-1. Through this, road pieces are written once and laid toward any of the four sides.
    switch (d) {
        case Dir::North:
            return {c0, c1, a0, a1};
        case Dir::South:
            return {-c1, -c0, -a1, -a0};
        case Dir::East:
            return {a0, a1, -c1, -c0};
        case Dir::West:
            return {-a1, -a0, c0, c1};
    }
    return {0, 0, 0, 0};
}

// A plane with no thickness and no collider. Surfaces that lie over one another need different y
// values, or they flicker: grass is at -0.03, lot ground at -0.01, roads at 0 and road markings at
// 0.01.
void flat(json& o, const Rect2& r, float y, const char* material, Color c = kWhite) {
    add_mesh(o, "plane", {r.w(), 1, r.d()}, {r.cx(), y, r.cz()}, material, c);
}

// The drawn box and the collider share one size and centre, so what is seen is what is hit. y0 is
// the foot and y1 the top, not a height.
void block(json& o, const Rect2& r, float y0, float y1, const char* material, Color c = kWhite,
           bool solid = true) {
    const Vec3 size{r.w(), y1 - y0, r.d()}, center{r.cx(), (y0 + y1) * 0.5f, r.cz()};
    add_mesh(o, "box", size, center, material, c);
    if (solid) add_collider(o, size, center);
}

// A pavement slab of the kerb: solid, climbable, and walked on by people.
void pavement(json& o, const Rect2& r) {
    block(o, r, 0, kKerbHeight, "pavement");
    add_walk(o, r.x0, r.x1, r.z0, r.z1, kKerbHeight);
}

// Six entries each, matching the 5.99f factor used to index them; a table of another length needs
// that factor changed too.
const Color kWallColors[] = {{0.93f, 0.86f, 0.72f, 1}, {0.80f, 0.45f, 0.35f, 1}, {0.62f, 0.74f, 0.84f, 1},
                             {0.88f, 0.78f, 0.55f, 1}, {0.75f, 0.78f, 0.72f, 1}, {0.92f, 0.66f, 0.50f, 1}};
const Color kCarColors[] = {{0.80f, 0.12f, 0.10f, 1}, {0.15f, 0.30f, 0.70f, 1}, {0.90f, 0.90f, 0.88f, 1},
                            {0.20f, 0.20f, 0.22f, 1}, {0.95f, 0.75f, 0.15f, 1}, {0.30f, 0.55f, 0.35f, 1}};
constexpr Color kMarkWhite{0.95f, 0.95f, 0.90f, 1}, kMarkYellow{0.95f, 0.78f, 0.15f, 1};

// A parked car, its origin at the middle of its foot, facing +Z of `o`'s frame at `at` turned `yaw`.
json car(const std::string& name, Vec3 at, float yaw, Color paint, bool wreck = false) {
    // The layer lets cars be told from buildings. `wreck` only slides the cabin from 0.2 m behind
    // the middle to 0.4 m ahead of it; the collider is the same for both.
    json o = object(name, at, yaw, kPropLayer);
    add_mesh(o, "box", {1.8f, 0.75f, 4.2f}, {0, 0.6f, 0}, "default", paint);
    add_mesh(o, "box", {1.6f, 0.6f, 2.2f}, {0, 1.25f, wreck ? 0.4f : -0.2f}, "glass");
    add_collider(o, {1.8f, 1.5f, 4.2f}, {0, 0.75f, 0});
    return o;
}

// `scale` changes the looks only: the trunk's collider stays 0.5 m wide and 3 m high at any scale.
// Trees beyond the city's edge pass solid = false.
json tree(const std::string& name, Vec3 at, float scale, bool solid = true) {
    json o = object(name, at, 0, kTreeLayer);
    add_mesh(o, "tree", {scale, scale, scale}, Vec3(0), "foliage");
    if (solid) add_collider(o, {0.5f, 3, 0.5f}, {0, 1.5f, 0});
    return o;
}

json lamp(const std::string& name, Vec3 at, float yaw) {
    // The arm and the lamp head reach along local +Z, so `yaw` must point from the pole to the
    // road.
    json o = object(name, at, yaw, kPropLayer);
    add_mesh(o, "cylinder", {0.22f, 7, 0.22f}, {0, 3.5f, 0}, "default", {0.35f, 0.36f, 0.38f, 1});
    add_mesh(o, "box", {0.15f, 0.15f, 2.0f}, {0, 6.9f, 0.9f}, "default", {0.35f, 0.36f, 0.38f, 1});
    add_mesh(o, "box", {0.5f, 0.2f, 0.8f}, {0, 6.8f, 1.8f}, "default", {1.0f, 0.95f, 0.75f, 1});
    add_collider(o, {0.3f, 7, 0.3f}, {0, 3.5f, 0});
    // Marks the object as something that can be knocked over: parts_to_components then writes a
    // KnockablePost made from the solid box above instead of a fixed Collider. Here that means
    // radius 0.15 and height 7.
    parts_of(o).post = true;
    return o;
}

// A board on two posts with the text in block letters, facing -Z of its own frame (the reader stands
// on that side). Returns the board's object; `height` is the board's lower edge.
json sign_board(const std::string& name, Vec3 at, float yaw, const std::string& text, Color board,
                float height, float letter = 0.22f, bool posts = true) {
    // Letter cells are `letter` metres square and seven rows high. The board leaves 0.6 m at each
    // end and 0.5 m above and below: at 0.22 it is 7 * 0.22 + 1 = 2.54 m tall.
    const float width = sign_text_width(text) * letter + 1.2f;
    const float tall = 7 * letter + 1.0f;
    json o = object(name, at, yaw, kPropLayer);
    // The legs stand 0.4 m in from the board's ends and 0.1 m behind its middle. Their mirrored x
    // positions are what post_component reads as the half width of the foot.
    for (float x : {-width * 0.5f + 0.4f, width * 0.5f - 0.4f}) {
        if (!posts) break;
        add_mesh(o, "box", {0.2f, height, 0.2f}, {x, height * 0.5f, 0.1f}, "default", {0.3f, 0.3f, 0.32f, 1});
        add_collider(o, {0.25f, height, 0.25f}, {x, height * 0.5f, 0.1f});
    }
    add_mesh(o, "box", {width, tall, 0.15f}, {0, height + tall * 0.5f, 0}, "default", board);
    // The letters are flat plates on the board's face: turned up by the child's pitch.
    json letters = object("Text", {0, height + 0.5f, -0.08f}, 0, kPropLayer);
    // Tipped by -90 degrees, the child's +Z becomes up and the plates' upper faces turn to -Z,
    // toward the reader. The child's origin is 0.5 m above the board's lower edge and 0.08 m in
    // front of its middle, just clear of the face, which is at 0.075.
    letters["rotation"] = json::array({-90, 0, 0});
    // One plate covers a whole horizontal run of lit cells, so a bar of five cells costs one
    // shape, not five. x is measured from the middle of the text. Rows count from the top, hence 6
    // - r.y: with 0.22 m letters row 0 lies 1.43 m above the origin and row 6 lies 0.11 m above
    // it.
    for (const SignRun& r : sign_text_runs(text)) {
        const float x = (r.x + r.length * 0.5f) * letter - sign_text_width(text) * letter * 0.5f;
        const float z = (6 - r.y + 0.5f) * letter;
        add_mesh(letters, "plane", {r.length * letter, 1, letter}, {x, 0.0f, z}, "sign_text");
    }
    if (posts) {
        // A board on legs at the roadside is knocked over like a lamp, its letters falling with it;
        // a board on a roof is out of any truck's reach and merges into its cell.
        parts_of(o).post = true;
        parts_of(letters).post = true;
    }
    add_child(o, std::move(letters));
    return o;
}

// Local (x, z) of the place frame turned by `yaw` degrees into world offsets.
Vec3 turn(float yaw, Vec3 local) {
    // At 90 degrees local +Z (0, 0, 1) becomes (1, 0, 0), which is east. Height passes through
    // unchanged, and calling it with the negated yaw undoes the turn; place() relies on that to
    // bring the bay back into its own frame.
    const float a = glm::radians(yaw), c = std::cos(a), s = std::sin(a);
    return {local.x * c + local.z * s, local.y, -local.x * s + local.z * c};
}

// The frame that a place's geometry and its poses are worked out in. The gate side is at z =
// -depth / 2 and the building stands toward z = +depth / 2.
struct PlaceFrame {
    Vec3 center{0};
    float yaw = 0;     // local +Z points from the gate into the lot
    float width = 0;   // along local x
    float depth = 0;   // along local z
    float gate_x = 0;  // the gate's centre line, local x
    float building_depth = 0;
};

// Works for a block of any number of tiles: the centre is halfway between the first and the last
// tile. Width is measured along the gate side, so a block 3 columns by 2 rows is 3 tiles wide with
// its gate to the north or south, and 2 tiles wide with it to the east or west.
PlaceFrame place_frame(const CityDescription& d, const Place& p) {
    PlaceFrame f;
    const Vec3 a = d.tile_center(p.first),
               b = d.tile_center({p.first.col + p.cols - 1, p.first.row + p.rows - 1});
    f.center = (a + b) * 0.5f;
    f.yaw = dir_yaw(opposite(p.gate_side));
    const bool ns = p.gate_side == Dir::North || p.gate_side == Dir::South;
    f.width = float(ns ? p.cols : p.rows) * d.tile_size;
    f.depth = float(ns ? p.rows : p.cols) * d.tile_size;
    const Vec3 g = d.tile_center(p.gate) - f.center;
    const float r = glm::radians(f.yaw);
    // The x part of the inverse turn, which takes the gate from world offsets into the local
    // frame. With a yaw of 90 degrees, a gate 12 m north of the centre has g.z = 12 and gives
    // gate_x = -12.
    f.gate_x = g.x * std::cos(r) - g.z * std::sin(r);
    // About a third of the lot, within limits: a 40 m deep lot gets a 14 m deep building, while a
    // 24 m one would get 8.4 and is raised to 10.
    f.building_depth = std::clamp(f.depth * 0.35f, 10.0f, 18.0f);
    return f;
}

// Makes the object tree for one description. It keeps a reference to the description, which must
// outlive it, and fills its two lookups in the constructor, before any tile is built.
class Builder {
  public:
    explicit Builder(const CityDescription& d) : d_(d), H_(d.tile_size * 0.5f), owner_(d.tiles.size(), -1) {
        // Marks each tile of a place with the place's index, so that build() leaves those tiles to
        // place(). The index is row * cols + col, and the block must lie inside the grid, since it
        // is not checked here.
        for (size_t i = 0; i < d.places.size(); ++i) {
            const Place& p = d.places[i];
            for (int r = 0; r < p.rows; ++r)
                for (int c = 0; c < p.cols; ++c)
                    owner_[size_t((p.first.row + r) * d.cols + p.first.col + c)] = int(i);
            // The gate is the road tile outside the lot. Its side toward the lot is opposite to
            // the lot's gate side: a lot with its gate to the south opens the north side of that
            // road tile.
            driveways_.insert({p.gate.col, p.gate.row, int(opposite(p.gate_side))});
        }
    }

    json build() {
        json out = json::array();
        out.push_back(ground());
        json roads = object("Roads");
        json lots = object("Lots");
        json water = object("Water");
        for (int r = 0; r < d_.rows; ++r)
            for (int c = 0; c < d_.cols; ++c) {
                // A tile may give more than one object: a bridge is built as a road and also gets
                // the water under it. Lots come only from tiles that no place owns.
                const TileCoord t{c, r};
                const TileKind k = d_.at(t);
                if (is_road(k)) add_child(roads, road_tile(t));
                if (k == TileKind::Water || k == TileKind::Bridge) add_child(water, water_tile(t));
                if (is_lot(k) && owner_[size_t(r * d_.cols + c)] < 0) {
                    json lot = lot_tile(t);
                    // lot_tile answers null for ground that needs nothing beyond the shared grass,
                    // and a null must not become a child.
                    if (!lot.is_null()) add_child(lots, std::move(lot));
                }
            }
        for (const Feature& f : d_.features) add_child(lots, feature(f));
        out.push_back(std::move(roads));
        out.push_back(std::move(lots));
        out.push_back(std::move(water));
        out.push_back(edge());
        json places = object("Places");
        for (const Place& p : d_.places) add_child(places, place(p));
        out.push_back(std::move(places));
        json starts = object("Starts");
        for (const LevelStart& s : d_.levels) {
            const StartPose pose = start_pose(d_, s);
            // Starts are bare objects with a position and a yaw. They come from start_pose, the
            // same function other code can call, so the marker and the pose cannot drift apart.
            add_child(starts, object(fmt::format("Level{}", s.level), pose.position, pose.yaw));
        }
        out.push_back(std::move(starts));
        return out;
    }

  private:
    // Tiles left out here get no ground collider at all. Water tiles have the river bed from
    // water_tile, and bridges have both that and the deck from bridge_parts.
    bool open_ground(TileKind k) const { return k != TileKind::Water && k != TileKind::Bridge; }

    // Grass and the ground colliders, one run of tiles per row; water and bridges have their own floor.
    json ground() {
        // Joining neighbours keeps the number of shapes and colliders low and avoids seams along a
        // row. With open tiles 2 to 4, c is 2 and e stops at 5, so the strip is 3 tiles long and
        // centred on tile 3. A water tile ends the run.
        json o = object("Ground");
        const float T = d_.tile_size;
        for (int r = 0; r < d_.rows; ++r) {
            int c = 0;
            while (c < d_.cols) {
                if (!open_ground(d_.at({c, r}))) {
                    ++c;
                    continue;
                }
                int e = c;
                while (e < d_.cols && open_ground(d_.at({e, r}))) ++e;
                const Vec3 a = d_.tile_center({c, r}), b = d_.tile_center({e - 1, r});
                const Vec3 mid = (a + b) * 0.5f;
                const float len = float(e - c) * T;
                add_mesh(o, "plane", {len, 1, T}, {mid.x, -0.03f, mid.z}, "grass");
                // One metre thick with its top at y = 0, level with the roads, although the grass
                // is drawn 3 cm lower.
                add_collider(o, {len, 1, T}, {mid.x, -0.5f, mid.z});
                c = e;
            }
        }
        // Country beyond the barrier, so the horizon is not the sky.
        const float W = d_.width(), D = d_.depth(), m = 600;
        // The north and south strips include the corners and the east and west ones span only the
        // city's depth, so the four meet without overlapping. They are drawn only and have no
        // colliders.
        add_mesh(o, "plane", {W + 2 * m, 1, m}, {0, -0.05f, D * 0.5f + m * 0.5f}, "grass");
        add_mesh(o, "plane", {W + 2 * m, 1, m}, {0, -0.05f, -D * 0.5f - m * 0.5f}, "grass");
        add_mesh(o, "plane", {m, 1, D}, {W * 0.5f + m * 0.5f, -0.05f, 0}, "grass");
        add_mesh(o, "plane", {m, 1, D}, {-W * 0.5f - m * 0.5f, -0.05f, 0}, "grass");
        return o;
    }

    json road_tile(TileCoord t) {
        const TileKind k = d_.at(t);
        bool link[4];
        int links = 0;
        // Records which sides join a road and counts them in one pass. Dir values run clockwise
        // from North, so (i + 1) % 4 is the next side round.
        for (int i = 0; i < 4; ++i) links += (link[i] = d_.connects(t, Dir(i))) ? 1 : 0;
        // Exactly two joined sides next to each other make a bend, built by curve_tile; two
        // opposite sides fail the test and stay straight. West and North are found at i = 3, where
        // the next side wraps round to 0.
        for (int i = 0; i < 4; ++i)
            if (links == 2 && link[i] && link[(i + 1) % 4]) return curve_tile(t, Dir(i));
        json o = object(fmt::format("R{}_{}", t.col, t.row), d_.tile_center(t));
        // Kerbs and markings are children so they can sit on layers of their own. They are filled
        // below and attached at the end only if something was put in them.
        json kerb = object("Kerb", Vec3(0), 0, kBuildingLayer);
        json marks = object("Marks", Vec3(0), 0, kPropLayer);
        const float H = H_;
        const float w = road_half_width(k);
        const char* surface = k == TileKind::FarmRoad ? "gravel" : "asphalt";
        const bool kerbs = k == TileKind::Street || k == TileKind::Ring;

        if (k == TileKind::Ramp) {
            // The ramp is turned toward the neighbour that is a joined highway. If several are,
            // the last one checked wins; if none is, it points north.
            Dir hw = Dir::North;
            for (int i = 0; i < 4; ++i)
                if (link[i] && d_.at(step(t, Dir(i))) == TileKind::Highway) hw = Dir(i);
            const float wh = road_half_width(TileKind::Highway);
            // The half toward the highway takes the highway's width and the other half takes the
            // ramp's own, so the change of width falls at the tile's centre. Both pieces are
            // navigable and touch there.
            const Rect2 near = side_rect(hw, 0, H, -wh, wh), far = side_rect(opposite(hw), 0, H, -w, w);
            for (const Rect2& r : {near, far}) {
                flat(o, r, 0, "asphalt");
                add_nav(o, r.x0, r.x1, r.z0, r.z1);
            }
            // The narrow half gets pavements from the carriageway to the tile's edge on both
            // sides; the wide half gets rails standing 0.7 m outside the carriageway.
            for (float s : {-1.0f, 1.0f}) {
                pavement(kerb, s > 0 ? side_rect(opposite(hw), 0, H, w, H) : side_rect(opposite(hw), 0, H, -H, -w));
                block(kerb,
                      s > 0 ? side_rect(hw, 0, H, wh + 0.7f, wh + 1.0f)
                            : side_rect(hw, 0, H, -wh - 1.0f, -wh - 0.7f),
                      0, 0.8f, "rail");
            }
            // Arrows toward the highway say which way the ramp goes.
            for (float a : {-4.0f, 4.0f})
                flat(marks, side_rect(hw, a - 1.5f, a + 1.5f, -0.2f, 0.2f), 0.01f, "road_marking");
        } else {
            // The carriageway: the centre square and one arm per joined side.
            const Rect2 centre{-w, w, -w, w};
            // The arms start at w, where the centre square ends, so the pieces meet edge to edge
            // without two planes at the same height. A side that is not joined gets no arm, and
            // what fills it depends on the kind of road.
            flat(o, centre, 0, surface);
            add_nav(o, centre.x0, centre.x1, centre.z0, centre.z1);
            for (int i = 0; i < 4; ++i) {
                const Dir dir = Dir(i);
                if (!link[i]) continue;
                const Rect2 arm = side_rect(dir, w, H, -w, w);
                flat(o, arm, 0, surface);
                add_nav(o, arm.x0, arm.x1, arm.z0, arm.z1);
            }
            if (k == TileKind::Bridge)
                bridge_parts(o, kerb, link);
            else if (k == TileKind::Highway) {
                for (int i = 0; i < 4; ++i)
                    if (!link[i]) block(kerb, side_rect(Dir(i), H - 1.3f, H - 1.0f, -H, H), 0, 0.8f, "rail");
            } else if (kerbs) {
                // The four corners between the arms are paved whatever is joined. The strips below
                // fill only the closed sides between them, -w..w, so slabs touch but do not
                // overlap.
                for (float sx : {-1.0f, 1.0f})
                    for (float sz : {-1.0f, 1.0f}) {
                        const Rect2 c{sx > 0 ? w : -H, sx > 0 ? H : -w, sz > 0 ? w : -H, sz > 0 ? H : -w};
                        pavement(kerb, c);
                    }
                for (int i = 0; i < 4; ++i) {
                    if (link[i]) continue;
                    const Dir dir = Dir(i);
                    if (driveways_.count({t.col, t.row, i})) {
                        // A dropped kerb and a paved way across the pavement into the lot.
                        constexpr float g = 4.5f;
                        // The way in is 9 m wide, 4.5 to each side of the tile's middle. The
                        // pavement is split into a piece on each side of it, which needs a
                        // carriageway half-width above 4.5. The opening is navigable, which joins
                        // the street to the gate strip that place() lays.
                        pavement(kerb, side_rect(dir, w, H, -w, -g));
                        pavement(kerb, side_rect(dir, w, H, g, w));
                        const Rect2 drive = side_rect(dir, w, H, -g, g);
                        flat(o, drive, 0, "asphalt");
                        add_nav(o, drive.x0, drive.x1, drive.z0, drive.z1);
                    } else {
                        pavement(kerb, side_rect(dir, w, H, -w, w));
                    }
                }
                // A zebra crossing over every arm of a junction, between its corners' pavements.
                if (links >= 3)
                    for (int i = 0; i < 4; ++i)
                        if (link[i]) crossing(o, marks, Dir(i), w);
            } else if (k == TileKind::FarmRoad) {
                // Farm roads have no kerb to cut, so the way in is simply a gravel patch between
                // the track and the tile's edge.
                for (int i = 0; i < 4; ++i)
                    if (!link[i] && driveways_.count({t.col, t.row, i})) {
                        const Rect2 drive = side_rect(Dir(i), w, H, -4.5f, 4.5f);
                        flat(o, drive, 0, surface);
                        add_nav(o, drive.x0, drive.x1, drive.z0, drive.z1);
                    }
                // Fence posts along the track in open country.
                for (int i = 0; i < 4; ++i)
                    if (!link[i] && !driveways_.count({t.col, t.row, i}))
                        for (float a : {-H + 2, 0.0f, H - 2}) {
                            // Posts stand 1.5 m off the track near both ends and at the middle of
                            // a closed side. They are drawn only, with no collider.
                            const Rect2 p = side_rect(Dir(i), w + 1.5f, w + 1.7f, a - 0.1f, a + 0.1f);
                            add_mesh(marks, "box", {p.w(), 1.0f, p.d()}, {p.cx(), 0.5f, p.cz()}, "wood");
                        }
            }
            // Must come after the carriageway's kind is settled and before the children are
            // attached below, since `marks` is moved into the tile then.
            road_marks(marks, k, link, w);
            if (kerbs) road_props(o, t, k, link, w);
        }
        // "_parts" appears when a first shape, solid or walkway is added, so its absence means the
        // child is empty and can be dropped.
        if (kerb.contains("_parts")) add_child(o, std::move(kerb));
        if (marks.contains("_parts")) add_child(o, std::move(marks));
        return o;
    }

    void crossing(json& o, json& marks, Dir dir, float w) {
        const Rect2 r = side_rect(dir, w + kCrossingNear, w + kCrossingFar, -w, w);
        // The crossing is walkable at road level, y = 0, while the pavements it joins are at
        // kKerbHeight.
        add_walk(o, r.x0, r.x1, r.z0, r.z1, 0);
        // Stripes are 0.5 m wide with 0.5 m between them, and the loop stops before one would
        // reach the far edge. With w = 6 the first starts at -5.65 and the twelfth at 5.35, ending
        // at 5.85.
        for (float c = -w + 0.35f; c + 0.5f < w; c += 1.0f)
            flat(marks, side_rect(dir, w + kCrossingNear, w + kCrossingFar, c, c + 0.5f), 0.01f, "road_marking");
    }

    void bridge_parts(json& o, json& kerb, const bool* link) {
        const float H = H_;
        // A bridge runs north-south if its north side is joined, otherwise east-west.
        const Dir along = link[0] ? Dir::North : Dir::East;
        const Rect2 deck = side_rect(along, -H, H, -8, 8);
        // The drawn deck is 2 cm lower than its collider: its top is at -0.02, just under the
        // asphalt at 0, so the two do not flicker, while the collider's top is at 0. That collider
        // carries the traffic here, because ground() skips bridge tiles.
        add_mesh(o, "box", {deck.w(), 1, deck.d()}, {deck.cx(), -0.52f, deck.cz()}, "concrete");
        add_collider(o, {deck.w(), 1, deck.d()}, {deck.cx(), -0.5f, deck.cz()});
        for (float s : {-1.0f, 1.0f}) {
            pavement(kerb, side_rect(along, -H, H, s > 0 ? 6 : -8, s > 0 ? 8 : -6));
            // The rail starts on top of the pavement and stands in its outer 0.3 m, leaving 1.7 m
            // of the 2 m for walking.
            block(kerb, side_rect(along, -H, H, s > 0 ? 7.7f : -8.0f, s > 0 ? 8.0f : -7.7f), kKerbHeight,
                  1.2f, "rail");
            // The piers run from y = -6 up to -1, where they meet the underside of the deck, and
            // go below the river bed's top at -3.5 so no foot shows.
            const Rect2 pier = side_rect(along, -1, 1, s * 4 - 1, s * 4 + 1);
            add_mesh(kerb, "cylinder", {2, 5, 2}, {pier.cx(), -3.5f, pier.cz()}, "concrete");
        }
    }

    void road_marks(json& marks, TileKind k, const bool* link, float w) {
        const float H = H_;
        int links = 0;
        for (int i = 0; i < 4; ++i) links += link[i];
        // Only opposite sides count as straight. A dead end with one joined side does not, so it
        // is marked like a junction, with a stop line, but has no zebra crossing.
        const bool straight = links == 2 && ((link[0] && link[2]) || (link[1] && link[3]));
        if (k == TileKind::FarmRoad) return;
        if (k == TileKind::Highway) {
            const Dir along = link[0] || link[2] ? Dir::North : Dir::East;
            // Two 5 m dashes per line, centred half-way between the tile's middle and its ends.
            // Their centres are half a tile apart, and the same distance separates them across the
            // border to the next tile, so the rhythm never breaks.
            for (float c : {-5.0f, 5.0f})
                for (float a : {-H * 0.5f, H * 0.5f})
                    flat(marks, side_rect(along, a - 2.5f, a + 2.5f, c - 0.12f, c + 0.12f), 0.01f,
                         "road_marking");
            // Unbroken lines over the full tile: a yellow pair 0.3 m each side of the middle and
            // white edge lines at 9.3.
            for (float c : {-0.3f, 0.3f, -9.3f, 9.3f})
                flat(marks, side_rect(along, -H, H, c - 0.1f, c + 0.1f), 0.01f, "road_marking",
                     std::abs(c) < 1 ? kMarkYellow : kMarkWhite);
            return;
        }
        const bool ring = k == TileKind::Ring;
        // A junction's arms carry a zebra crossing just past the stop line: the lines start beyond it.
        const bool crossings = links >= 3 && (ring || k == TileKind::Street);
        // With a crossing the lines begin 0.5 m past its far edge, that is at w + 4; otherwise
        // they begin at the edge of the centre square.
        const float line_from = crossings ? w + kCrossingFar + 0.5f : w;
        for (int i = 0; i < 4; ++i) {
            if (!link[i]) continue;
            const Dir dir = Dir(i);
            if (ring) {
                // On a straight tile each arm's pair starts at the tile's centre, so the two
                // halves join into one double line. At a junction the centre is left clear.
                for (float c : {-0.25f, 0.25f})
                    flat(marks, side_rect(dir, straight ? 0 : line_from, H, c - 0.08f, c + 0.08f), 0.01f,
                         "road_marking", kMarkYellow);
            } else {
                // The dash stops 1.5 m before the tile's edge. With the same gap in the neighbour
                // this leaves 3 m between dashes.
                flat(marks, side_rect(dir, std::max(w + 1.5f, line_from), H - 1.5f, -0.12f, 0.12f), 0.01f,
                     "road_marking");
            }
            if (!straight && k != TileKind::Bridge) {
                // A stop line across the lane coming in to the junction (traffic keeps right).
                flat(marks, side_rect(dir, w + 0.4f, w + 0.9f, -w + 0.3f, -0.5f), 0.01f, "road_marking");
            }
        }
        if (straight && !ring) {
            // The two arm dashes start away from the centre, so a 4 m dash fills the middle. The
            // ring's double line already runs through it.
            const Dir along = link[0] ? Dir::North : Dir::East;
            flat(marks, side_rect(along, -2.0f, 2.0f, -0.12f, 0.12f), 0.01f, "road_marking");
        }
    }

    // Street lamps on straight streets, trees along the ring road.
    void road_props(json& o, TileCoord t, TileKind k, const bool* link, float w) {
        int links = 0;
        for (int i = 0; i < 4; ++i) links += link[i];
        const bool ns = link[0] && link[2] && links == 2, ew = link[1] && link[3] && links == 2;
        // Bends never get here, and junctions and dead ends are left bare, so props keep clear of
        // crossings and corners.
        if (!ns && !ew) return;
        const Dir side = ns ? Dir::East : Dir::North;
        for (Dir s : {side, opposite(side)}) {
            // A tree or lamp here would stand in the way into the lot.
            if (driveways_.count({t.col, t.row, int(s)})) continue;
            const Vec3 v = dir_vector(s);
            if (k == TileKind::Ring) {
                // Street lamps stand on one side only, the east or the north one, and on tiles
                // whose column and row add up to an even number: along a street that is every
                // second tile. Ring trees stand on both sides of each straight tile.
                add_child(o, tree(fmt::format("Tree{}", dir_name(s)),
                                  v * (w + 3.0f) + Vec3(0, kKerbHeight, 0), 1.0f));
            } else if ((t.col + t.row) % 2 == 0 && s == side) {
                // The arm reaches out over the road.
                add_child(o, lamp("Lamp", v * (w + 1.0f) + Vec3(0, kKerbHeight, 0), dir_yaw(opposite(s))));
            }
        }
    }

    // A quarter turn between the tile's sides `a` and the next one clockwise, as segments round the
    // corner between them.
    json curve_tile(TileCoord t, Dir a) {
        const TileKind k = d_.at(t);
        const float H = H_, w = road_half_width(k);
        // Built once, as the bend between local north and local east round the corner (H, H), and
        // turned into place by the object's yaw. Everything below is in that local frame.
        json o = object(fmt::format("R{}_{}", t.col, t.row), d_.tile_center(t), dir_yaw(a));
        const bool kerbs = k == TileKind::Street || k == TileKind::Ring;
        const char* surface = k == TileKind::FarmRoad ? "gravel" : "asphalt";
        constexpr int kSegments = 6;
        const float step_deg = 90.0f / kSegments;
        // Radii are measured from the corner, so the centre line has radius H and meets the middle
        // of both joined sides. With H = 12 and w = 6 the road lies between 6 and 18 m from the
        // corner.
        const float rin = H - w, rout = H + w;
        // The carriageway stops 0.2 m short of the kerb so the box corners never reach under it.
        const float road_out = rout - 0.2f, half_chord = std::sin(glm::radians(step_deg * 0.5f));
        for (int i = 0; i < kSegments; ++i) {
            // Angles go from 180, the middle of the north side, to 270, the middle of the east
            // side. Six segments of 15 degrees have their middles at 187.5, 202.5 and so on up to
            // 262.5.
            const float ang = 180.0f + (float(i) + 0.5f) * step_deg;  // about the corner (H, H)
            const float rad = glm::radians(ang);
            const Vec3 dirv{std::cos(rad), 0, std::sin(rad)};
            const Vec3 at = Vec3(H, 0, H) + dirv * ((rin + road_out) * 0.5f);
            // A yaw of -ang turns the segment's local +X straight away from the corner, so in the
            // segment `width` is across the road and `len` along it.
            json seg = object(fmt::format("Seg{}", i), at, -ang);
            // The chord at the outer edge plus 3 percent, so neighbours overlap and leave no wedge
            // open between them. With H = 12 and w = 6 that is 2 * 17.8 * sin(7.5 degrees) * 1.03,
            // about 4.79 m.
            const float len = 2 * road_out * half_chord * 1.03f;
            const float width = road_out - rin;
            add_mesh(seg, "plane", {width, 1, len}, Vec3(0), surface);
            add_nav(seg, -width * 0.5f, width * 0.5f, -len * 0.5f, len * 0.5f);
            // Marking every other segment makes the line dashed.
            if (k != TileKind::FarmRoad && i % 2 == 0) {
                json mark = object("Mark", Vec3(0), 0, kPropLayer);
                // The outer edge was trimmed by 0.2 m, so the segment's middle is 0.1 m nearer the
                // corner than the centre line. The offset of H minus the middle radius puts the
                // mark back on radius H, where it meets the lines of the next tiles.
                const Rect2 r{-0.12f + (H - (rin + road_out) * 0.5f), 0.12f + (H - (rin + road_out) * 0.5f),
                              -len * 0.3f, len * 0.3f};
                flat(mark, r, 0.01f, "road_marking", k == TileKind::Ring ? kMarkYellow : kMarkWhite);
                add_child(seg, std::move(mark));
            }
            add_child(o, std::move(seg));
            if (kerbs) {
                // Outer pavement: from the kerb line to the tile's far corner region.
                const float kin = rout, kout = 2 * H;
                json ks = object(fmt::format("Kerb{}", i), Vec3(H, 0, H) + dirv * ((kin + kout) * 0.5f), -ang,
                                 kBuildingLayer);
                const float klen = 2 * kout * half_chord * 1.02f;
                // The drawn slab reaches 0.3 m further in than the collider and keeps its outer
                // edge, which covers the 0.2 m strip the carriageway leaves open. Collider and
                // walkway keep the true kerb line.
                add_mesh(ks, "box", {kout - kin + 0.3f, kKerbHeight, klen}, {-0.15f, kKerbHeight * 0.5f, 0},
                         "pavement");
                add_collider(ks, {kout - kin, kKerbHeight, klen}, {0, kKerbHeight * 0.5f, 0});
                add_walk(ks, -(kout - kin) * 0.5f, (kout - kin) * 0.5f, -klen * 0.5f, klen * 0.5f, kKerbHeight);
                add_child(o, std::move(ks));
            }
        }
        if (kerbs) {
            json inner = object("InnerKerb", Vec3(0), 0, kBuildingLayer);
            // A square in the inside corner stands for the quarter disc there. Its far corner is
            // 0.68 * 1.414 = 0.96 of rin from the tile's corner, so it stays off the road; a
            // factor above 0.707 would push it onto the carriageway.
            const float s = rin * 0.68f;
            pavement(inner, {H - s, H, H - s, H});
            add_child(o, std::move(inner));
        }
        return o;
    }

    json water_tile(TileCoord t) {
        const float T = d_.tile_size, H = H_;
        json o = object(fmt::format("W{}_{}", t.col, t.row), d_.tile_center(t), 0, kBuildingLayer);
        add_mesh(o, "plane", {T, 1, T}, {0, -1.2f, 0}, "water");
        // The river bed, so nothing falls for ever.
        add_collider(o, {T, 1, T}, {0, -4.0f, 0});
        // A bridge tile needs only the water and the bed: quays along its ends would stand across
        // the road.
        if (d_.at(t) == TileKind::Bridge) return o;
        for (int i = 0; i < 4; ++i) {
            const TileKind n = d_.at_or_grass(step(t, Dir(i)));
            if (n == TileKind::Water || n == TileKind::Bridge) continue;
            // A quay wall on the water's side of the bank, standing a little above the ground.
            block(o, side_rect(Dir(i), H - 0.8f, H, -H, H), -3.5f, 0.7f, "concrete");
        }
        return o;
    }

    // Tries the sides in a fixed order and takes the first with a road that is not a highway,
    // since no lot opens onto one. A corner lot with roads to the south and east therefore faces
    // south. With no road beside it a lot also faces south.
    Dir front_of(TileCoord t) const {
        for (Dir dir : {Dir::South, Dir::East, Dir::North, Dir::West}) {
            const TileCoord n = step(t, dir);
            if (d_.inside(n) && is_road(d_.at(n)) && d_.at(n) != TileKind::Highway) return dir;
        }
        return Dir::South;
    }

    json lot_tile(TileCoord t) {
        const TileKind k = d_.at(t);
        const float T = d_.tile_size, H = H_;
        // Different salts give three independent values for one tile. Changing a salt, or the
        // value used for some feature, changes the look of the whole city.
        const float h1 = hash01(t.col, t.row), h2 = hash01(t.col, t.row, 7), h3 = hash01(t.col, t.row, 13);
        const std::string id = fmt::format("L{}_{}", t.col, t.row);
        const Dir front = front_of(t);
        // Turned so that local +Z points to the street: larger z is nearer the road in the cases
        // below, and H is the front edge.
        json o = object(id, d_.tile_center(t), dir_yaw(front), kBuildingLayer);
        const Color wall = kWallColors[size_t(h2 * 5.99f)];
        auto building = [&](Vec3 size, float z, Color c, SurfaceLayer walls) {
            // The "building" mesh stands on its offset while the collider is centred, hence half
            // the height in one and 0 in the other.
            add_mesh(o, "building", size, {0, 0, z}, "wall", c, walls);
            add_collider(o, size, {0, size.y * 0.5f, z});
        };
        auto lot_ground = [&](const char* material) {
            // Half a metre short of the tile's edge all round, and 2 cm above the shared grass.
            add_mesh(o, "plane", {T - 1, 1, T - 1}, {0, -0.01f, 0}, material);
        };
        switch (k) {
            case TileKind::Grass:
                // About 18 tiles in 100 get one tree, up to 5 m from the middle each way. The rest
                // return null and show only the grass.
                if (h1 < 0.18f)
                    return wrap_props(
                        t, {tree("Tree", d_.tile_center(t) + Vec3(h2 * 10 - 5, 0, h3 * 10 - 5), 1.0f + h3)});
                return nullptr;
            case TileKind::Forest: {
                std::vector<json> trees;
                // Separate salt ranges for x, z and size (i, i + 20, i + 40) keep the trees from
                // lining up on a diagonal.
                for (int i = 0; i < 4; ++i)
                    trees.push_back(tree(fmt::format("Tree{}", i),
                                         d_.tile_center(t) + Vec3(hash01(t.col, t.row, i) * 16 - 8, 0,
                                                                  hash01(t.col, t.row, i + 20) * 16 - 8),
                                         1.2f + hash01(t.col, t.row, i + 40) * 0.8f));
                return wrap_props(t, std::move(trees));
            }
            case TileKind::Park: {
                lot_ground("lawn");
                for (int i = 0; i < 3; ++i)
                    add_child(
                        o, tree(fmt::format("Tree{}", i),
                                {hash01(t.col, t.row, i) * 14 - 7, 0, hash01(t.col, t.row, i + 9) * 14 - 7},
                                1.1f + hash01(t.col, t.row, i + 3) * 0.6f));
                break;
            }
            case TileKind::Farm: {
                const Color crops[] = {
                    {0.78f, 0.70f, 0.35f, 1}, {0.45f, 0.62f, 0.28f, 1}, {0.55f, 0.42f, 0.28f, 1}};
                // Three strips with 0.6 m of grass between them. On a 24 m tile their centres are
                // at z = -7.33, 0 and 7.33. The hash rotates the crop order, and the modulo also
                // covers int(h1 * 3) reaching 3.
                for (int i = 0; i < 3; ++i)
                    add_mesh(o, "plane", {T - 2, 1, (T - 2) / 3 - 0.6f},
                             {0, -0.01f, -H + 1 + (float(i) + 0.5f) * (T - 2) / 3}, "field",
                             crops[size_t(i + int(h1 * 3)) % 3]);
                break;
            }
            case TileKind::Shop: {
                lot_ground("concrete");
                // The front wall stands at z = H - 7. The awning, centred on H - 6.5 and 2.5 m
                // deep, starts inside it and sticks out over the front.
                building({T - 6, 6 + h1 * 4, T - 10}, -2, wall, SurfaceLayer::Plaster);
                add_mesh(o, "box", {T - 6, 0.3f, 2.5f}, {0, 3.2f, H - 6.5f}, "default",
                         kCarColors[size_t(h3 * 5.99f)]);  // the awning over the shop windows
                if (h2 > 0.5f)
                    add_child(o, car("Car", {H - 4, 0, H - 3}, 90, kCarColors[size_t(h1 * 5.99f)]));
                break;
            }
            case TileKind::Blocks:
                lot_ground("concrete");
                building({T - 6, 16 + h1 * 30, T - 6}, 0, wall, SurfaceLayer::Panels);
                break;
            case TileKind::Houses:
                lot_ground("lawn");
                for (float x : {-H * 0.45f, H * 0.45f}) {
                    // The truncated x is the salt, so the left and the right house pick their
                    // colours separately.
                    const Color c = kWallColors[size_t(hash01(t.col, t.row, int(x)) * 5.99f)];
                    add_mesh(o, "box", {8, 5, 9}, {x, 2.5f, -1}, "wall", c, SurfaceLayer::HouseFront);
                    add_mesh(o, "box", {8.8f, 1.2f, 9.8f}, {x, 5.6f, -1}, "roof", {0.65f, 0.28f, 0.22f, 1},
                             SurfaceLayer::RoofTiles);
                    // One box 6 m high covers the 5 m walls and most of the roof.
                    add_collider(o, {8, 6, 9}, {x, 3, -1});
                }
                // A low hedge along the front garden, with a gap for the path.
                for (float s : {-1.0f, 1.0f}) {
                    // Each hedge runs from 3 m off the middle to the tile's side, which leaves a 6
                    // m gap at the centre for any tile size.
                    json hedge = object(s > 0 ? "HedgeE" : "HedgeW", {s * (H * 0.5f + 1.5f), 0, H - 1.2f}, 0,
                                        kPropLayer);
                    add_mesh(hedge, "box", {H - 3, 0.9f, 0.8f}, {0, 0.45f, 0}, "foliage",
                             {0.25f, 0.45f, 0.22f, 1});
                    add_collider(hedge, {H - 3, 0.9f, 0.8f}, {0, 0.45f, 0});
                    add_child(o, std::move(hedge));
                }
                break;
            case TileKind::Warehouse:
                lot_ground("concrete");
                building({T - 4, 8 + h1 * 3, T - 8}, -1, {0.55f, 0.62f, 0.70f, 1}, SurfaceLayer::Cladding);
                // The shutter is 0.2 m thick and its back touches the front wall at z = H - 5;
                // moving the building means moving the shutter with it.
                add_mesh(o, "box", {6, 5, 0.2f}, {0, 2.5f, H - 4.9f}, "default", {0.85f, 0.45f, 0.12f, 1},
                         SurfaceLayer::Shutter);
                break;
            case TileKind::Factory:
                lot_ground("concrete");
                building({T - 5, 10 + h1 * 4, T - 7}, -1, {0.62f, 0.36f, 0.30f, 1}, SurfaceLayer::BrickHouse);
                // The chimney rises from inside the building's back corner and has its own
                // collider, taller than the building's.
                add_mesh(o, "cylinder", {2.2f, 24, 2.2f}, {H - 5, 12, -H + 5}, "concrete");
                add_collider(o, {2.2f, 24, 2.2f}, {H - 5, 12, -H + 5});
                break;
            case TileKind::Workshop:
                lot_ground("concrete");
                building({T - 7, 6 + h1 * 2, T - 10}, -2, {0.90f, 0.80f, 0.45f, 1}, SurfaceLayer::Blockwork);
                add_mesh(o, "box", {5, 4, 0.2f}, {0, 2, H - 6.9f}, "default", {0.2f, 0.2f, 0.22f, 1},
                         SurfaceLayer::Shutter);
                break;
            case TileKind::Depot:
                lot_ground("concrete");
                building({T - 8, 7, 10}, -H + 6, {0.50f, 0.58f, 0.52f, 1}, SurfaceLayer::Cladding);
                add_mesh(o, "box", {2.4f, 2.6f, 6}, {H - 4, 1.3f, 2}, "default",
                         kCarColors[size_t(h3 * 5.99f)]);
                add_collider(o, {2.4f, 2.6f, 6}, {H - 4, 1.3f, 2});
                break;
            // Other kinds get no lot object, and build() skips the null.
            default:
                return nullptr;
        }
        return o;
    }

    // Loose props of a tile with no lot of its own.
    json wrap_props(TileCoord t, std::vector<json> items) {
        json o = object(fmt::format("L{}_{}", t.col, t.row));
        for (json& i : items) {
            // The trees arrive with world positions and leave relative to the tile, whose object
            // takes over the tile's centre. The wrapper has no yaw, so these props do not turn
            // with a street front as the lots do.
            i["position"] = vec(Vec3(i["position"][0].get<float>(), 0, i["position"][2].get<float>()) -
                                d_.tile_center(t));
            add_child(o, std::move(i));
        }
        o["position"] = vec(d_.tile_center(t));
        return o;
    }

    json feature(const Feature& f) {
        const Vec3 c = d_.tile_center(f.tile);
        json o = object(fmt::format("F{}_{}{}", f.tile.col, f.tile.row, f.kind), c, dir_yaw(f.facing));
        // "sign" is the one kind that is looked for; any other kind is built as a crash site.
        if (f.kind == "sign") {
            // A board faces its own -Z, so the half turn makes it face the way the feature does.
            add_child(o, sign_board("Sign", {0, 0, H_ - 3}, 180, f.text, {0.10f, 0.35f, 0.20f, 1}, 2.5f));
            return o;
        }
        // A crash site: two wrecks pushed onto the pavement, cones and glass along the kerb.
        const float w = road_half_width(d_.at(f.tile));
        // The middle of the pavement on the local right: with w = 6 and H_ = 12 that is 9 m from
        // the tile's centre.
        const float side = w + (H_ - w) * 0.5f;
        add_child(o, car("WreckA", {side, kKerbHeight, -3}, 25, kCarColors[0], true));
        add_child(o, car("WreckB", {side - 0.3f, kKerbHeight, 3.5f}, 160, kCarColors[4], true));
        json debris = object("Debris", Vec3(0), 0, kPropLayer);
        // Five cones 4 m apart, from z = -8 to 8, 0.6 m in from the kerb. They have no colliders,
        // unlike the wrecks.
        for (int i = 0; i < 5; ++i)
            add_mesh(debris, "cylinder", {0.35f, 0.7f, 0.35f},
                     {w + 0.6f, kKerbHeight + 0.35f, -8.0f + float(i) * 4}, "default",
                     {1.0f, 0.45f, 0.05f, 1});
        add_mesh(debris, "plane", {1.2f, 1, 6}, {w - 2.5f, 0.012f, 0}, "default", {0.1f, 0.1f, 0.1f, 1});
        add_child(o, std::move(debris));
        return o;
    }

    json edge() {
        json o = object("Edge", Vec3(0), 0, kBuildingLayer);
        const float W = d_.width(), D = d_.depth();
        // The north and south walls run 1 m past the city on both ends and so close the corners.
        // Each wall reaches 0.2 m into the map, which leaves no slit between it and the ground.
        const Rect2 sides[] = {{-W * 0.5f - 1, W * 0.5f + 1, D * 0.5f - 0.2f, D * 0.5f + 0.8f},
                               {-W * 0.5f - 1, W * 0.5f + 1, -D * 0.5f - 0.8f, -D * 0.5f + 0.2f},
                               {W * 0.5f - 0.2f, W * 0.5f + 0.8f, -D * 0.5f, D * 0.5f},
                               {-W * 0.5f - 0.8f, -W * 0.5f + 0.2f, -D * 0.5f, D * 0.5f}};
        // The wall goes down to -4.5, the underside of the river bed's collider, so the edge is
        // closed where the river leaves the map as well.
        for (const Rect2& r : sides) block(o, r, -4.5f, 1.5f, "concrete", {0.8f, 0.78f, 0.74f, 1});
        // A tree line outside the barrier closes the view.
        int n = 0;
        for (float x = -W * 0.5f; x <= W * 0.5f; x += 30)
            for (float z : {D * 0.5f + 12, -D * 0.5f - 12}) {
                ++n;
                add_child(o, tree(fmt::format("T{}", n), {x + hash01(n, 1) * 10, 0, z}, 1.6f, false));
            }
        for (float z = -D * 0.5f; z <= D * 0.5f; z += 30)
            for (float x : {W * 0.5f + 12, -W * 0.5f - 12}) {
                ++n;
                add_child(o, tree(fmt::format("T{}", n), {x, 0, z + hash01(n, 2) * 10}, 1.6f, false));
            }
        return o;
    }

    json place(const Place& p) {
        const PlaceFrame f = place_frame(d_, p);
        json o = object(p.name, f.center, f.yaw);
        const float W = f.width, D = f.depth, Db = f.building_depth;
        const float front = -D * 0.5f, back = D * 0.5f;
        // This is also the plane of the building's front wall, which stands 2 m off the back edge:
        // the navigable yard ends exactly at the wall.
        const float yard_end = back - Db - 2;
        json yard = object("Yard");
        add_mesh(yard, "plane", {W - 1, 1, D - 1}, {0, 0.0f, 0},
                 p.kind == TileKind::Farm ? "gravel" : "concrete");
        // Drivable from the gate through the gap in the fence, then the yard behind the sign.
        const float gx = std::clamp(f.gate_x, -W * 0.5f + 6, W * 0.5f - 6), gap = 5.0f;
        constexpr float kYardStart = 1.5f;
        // The gate strip and the yard overlap by 0.5 m (front + 1.5 to front + 2), so the two
        // surfaces connect. The strip is 0.2 m narrower than the opening on each side to stay off
        // the fence ends, and the wide part starts behind the fence.
        add_nav(yard, gx - gap + 0.2f, gx + gap - 0.2f, front, front + kYardStart + 0.5f);
        add_nav(yard, -W * 0.5f + 2, W * 0.5f - 2, front + kYardStart, yard_end);
        add_child(o, std::move(yard));

        // A fence round the lot, open at the gate.
        json fence = object("Fence", Vec3(0), 0, kPropLayer);
        const float fh = 1.2f, in = 0.6f;
        auto rail = [&](Rect2 r) { block(fence, r, 0, fh, "fence"); };
        // Two pieces leave the front open from gx - gap to gx + gap; the other three close the
        // sides and the back.
        rail({-W * 0.5f + in, gx - gap, front + in, front + in + 0.15f});
        rail({gx + gap, W * 0.5f - in, front + in, front + in + 0.15f});
        rail({-W * 0.5f + in, -W * 0.5f + in + 0.15f, front + in, back - in});
        rail({W * 0.5f - in - 0.15f, W * 0.5f - in, front + in, back - in});
        rail({-W * 0.5f + in, W * 0.5f - in, back - in - 0.15f, back - in});
        add_child(o, std::move(fence));

        json bld = object("Building", Vec3(0), 0, kBuildingLayer);
        Color wall{0.85f, 0.82f, 0.75f, 1};
        float height = 9;
        switch (p.kind) {
            case TileKind::Shop:
                wall = {0.95f, 0.85f, 0.55f, 1}, height = 8;
                break;
            case TileKind::Warehouse:
                wall = {0.45f, 0.55f, 0.68f, 1}, height = 11;
                break;
            case TileKind::Factory:
                wall = {0.55f, 0.75f, 0.85f, 1}, height = 13;
                break;
            case TileKind::Workshop:
                wall = {0.92f, 0.55f, 0.20f, 1}, height = 7;
                break;
            case TileKind::Houses:
                wall = {0.95f, 0.80f, 0.82f, 1}, height = 6;
                break;
            case TileKind::Farm:
                wall = {0.70f, 0.18f, 0.14f, 1}, height = 8;
                break;
            case TileKind::Depot:
                wall = {0.45f, 0.60f, 0.45f, 1}, height = 8;
                break;
            default:
                break;
        }
        // Buildings keep 4 m from both sides of the lot; a house is also held to 14 m, however
        // wide the lot is.
        const float bw = std::min(W - 8, p.kind == TileKind::Houses ? 14.0f : W - 8);
        const Vec3 bsize{bw, height, Db};
        SurfaceLayer walls = SurfaceLayer::Plaster;
        switch (p.kind) {
            case TileKind::Warehouse:
            case TileKind::Depot:
                walls = SurfaceLayer::Cladding;
                break;
            case TileKind::Factory:
                walls = SurfaceLayer::Panels;
                break;
            case TileKind::Workshop:
                walls = SurfaceLayer::Blockwork;
                break;
            case TileKind::Houses:
                walls = SurfaceLayer::BrickHouse;
                break;
            case TileKind::Farm:
                walls = SurfaceLayer::Planks;
                break;
            default:
                break;
        }
        // Same foot-placed mesh and centred collider as on the plain lots.
        add_mesh(bld, "building", bsize, {0, 0, back - 2 - Db * 0.5f}, "wall", wall, walls);
        add_collider(bld, bsize, {0, height * 0.5f, back - 2 - Db * 0.5f});
        // The bay door: where the goods go in.
        add_mesh(bld, "box", {7, 4.5f, 0.2f}, {0, 2.25f, back - 2 - Db - 0.1f}, "default",
                 {0.2f, 0.2f, 0.22f, 1}, SurfaceLayer::Shutter);
        // `bz` is the building's middle, so its front wall is at bz - Db / 2.
        landmark(bld, p, W, back - 2 - Db * 0.5f, height, Db);
        add_child(o, std::move(bld));

        // The bay: marked on the ground in front of the door, facing into it.
        const StartPose bay = bay_pose(d_, p);
        // bay_pose answers in world space, so the offset is turned back by -yaw into the place's
        // frame. The object gets yaw 0 because the place's own yaw already points it at the door.
        json bay_obj = object("Bay", turn(-f.yaw, bay.position - f.center), 0);
        json marking = object("Marking", Vec3(0), 0, kPropLayer);
        // A 6 m by 12 m bay, open toward the gate and closed by a line at the door's end.
        for (float x : {-3.0f, 3.0f})
            flat(marking, {x - 0.15f, x + 0.15f, -6, 6}, 0.015f, "road_marking", kMarkYellow);
        flat(marking, {-3, 3, 5.85f, 6.15f}, 0.015f, "road_marking", kMarkYellow);
        add_child(bay_obj, std::move(marking));
        add_child(o, std::move(bay_obj));

        // The name in big letters on the roof's front edge, readable from the street.
        const float letter = std::min(0.45f, (W - 8) / (sign_text_width(p.sign) + 4));
        // Without posts the board is an ordinary fixed part of the roof. It stands 0.3 m above the
        // roof, 0.5 m behind its front edge, and with yaw 0 it faces the gate.
        add_child(o, sign_board("Sign", {0, height, back - 2 - Db + 0.5f}, 0, p.sign,
                                {0.12f, 0.22f, 0.45f, 1}, 0.3f, letter, false));
        return o;
    }

    // What makes a place known from the street.
    void landmark(json& bld, const Place& p, float W, float bz, float height, float Db) {
        // Adds shapes to the building's own Parts and no colliders. Positions are taken from the
        // walls, so the pieces follow the size of the lot.
        switch (p.kind) {
            case TileKind::Factory:
                for (float x : {-W * 0.25f, W * 0.25f}) {
                    add_mesh(bld, "cylinder", {2.5f, 30, 2.5f}, {x, 15, bz + Db * 0.2f}, "concrete");
                    add_mesh(bld, "cylinder", {2.7f, 1.2f, 2.7f}, {x, 29, bz + Db * 0.2f}, "default",
                             {0.8f, 0.2f, 0.15f, 1});
                }
                // Glass panes along the front.
                add_mesh(bld, "box", {W - 12, height * 0.45f, 0.3f},
                         {0, height * 0.55f, bz - Db * 0.5f - 0.1f}, "glass");
                break;
            case TileKind::Warehouse:
                for (float x : {-W * 0.3f, W * 0.3f})
                    add_mesh(bld, "box", {6, 5, 0.25f}, {x, 2.5f, bz - Db * 0.5f - 0.1f}, "default",
                             {0.95f, 0.55f, 0.10f, 1}, SurfaceLayer::Shutter);
                break;
            case TileKind::Shop:
                add_mesh(bld, "box", {W - 8, 0.4f, 4}, {0, 4.2f, bz - Db * 0.5f - 2}, "default",
                         {0.85f, 0.15f, 0.12f, 1});
                // A pylon that shows above the roofs.
                add_mesh(bld, "box", {1.2f, 16, 1.2f}, {W * 0.5f - 6, 8, bz}, "default",
                         {0.3f, 0.3f, 0.32f, 1});
                add_mesh(bld, "box", {5, 3, 0.6f}, {W * 0.5f - 6, 16, bz}, "default",
                         {0.85f, 0.15f, 0.12f, 1});
                break;
            case TileKind::Workshop:
                add_mesh(bld, "box", {W - 8, 1.2f, 0.3f}, {0, height - 0.8f, bz - Db * 0.5f - 0.2f},
                         "default", {0.15f, 0.15f, 0.18f, 1});
                for (int i = 0; i < 4; ++i)
                    add_mesh(bld, "cylinder", {1.2f, 0.4f, 1.2f},
                             {W * 0.5f - 6, 0.2f + float(i) * 0.4f, bz - Db * 0.5f - 3}, "tyre");
                break;
            case TileKind::Farm:
                add_mesh(bld, "cylinder", {5, 16, 5}, {W * 0.5f - 6, 8, bz}, "default",
                         {0.8f, 0.8f, 0.78f, 1});
                // A sphere as wide as the silo, centred on its top edge, shows its upper half as a
                // dome.
                add_mesh(bld, "sphere", {5, 5, 5}, {W * 0.5f - 6, 16, bz}, "default", {0.6f, 0.6f, 0.6f, 1});
                add_mesh(bld, "box", {W - 8, 0.5f, Db + 1}, {0, height + 0.25f, bz}, "roof",
                         {0.35f, 0.25f, 0.2f, 1});
                break;
            case TileKind::Houses:
                add_mesh(bld, "box", {16, 1.5f, Db + 1.2f}, {0, height + 0.75f, bz}, "roof",
                         {0.55f, 0.25f, 0.20f, 1}, SurfaceLayer::RoofTiles);
                break;
            case TileKind::Depot:
                // Three containers 3 m apart and 2.5 m wide, so half a metre is left between them.
                for (int i = 0; i < 3; ++i)
                    add_mesh(bld, "box", {2.5f, 2.6f, 12},
                             {-W * 0.5f + 5 + float(i) * 3, 1.3f, bz - Db * 0.5f - 8}, "default",
                             kCarColors[size_t(i + 1)]);
                break;
            default:
                break;
        }
    }

    const CityDescription& d_;
    // Half a tile: the distance from a tile's centre to its sides.
    float H_;
    // For each tile, row by row, the index of the place that covers it, or -1 for none.
    std::vector<int> owner_;
    std::set<std::array<int, 3>> driveways_;  // {col, row, side}: a road tile's side with a way into a lot
};

}  // namespace

// A shape as a MeshRenderer entry; offset and colour are written only when they differ from zero
// and white. An x_sign of -1 mirrors where the piece sits from left to right, not its mesh.
json post_shape(const Shape& s, float x_sign) {
    json c = {{"type", "MeshRenderer"}, {"mesh", s.mesh}, {"size", vec(s.size)}, {"material", s.material}};
    if (s.offset != Vec3(0)) c["offset"] = vec(Vec3(s.offset.x * x_sign, s.offset.y, s.offset.z));
    if (!(s.color == kWhite)) c["color"] = rgba(s.color);
    return c;
}

json post_component(const std::vector<Box3>& solids) {
    // One leg (a lamp) or a row of them along x (a sign's board): the foot runs from leg to leg.
    float radius = 0, height = 0, half_width = 0;
    // The widest leg gives the radius and the highest top the height. A lamp gives 0.15 and 7 with
    // no half_width, as its leg is at x = 0; a sign with its edge at 2.5 gives 0.125, 2.5 and the
    // legs' distance from the middle. An empty list would give a post of no size, so the caller
    // checks first.
    for (const Box3& b : solids) {
        radius = std::max(radius, std::max(b.size.x, b.size.z) * 0.5f);
        height = std::max(height, b.center.y + b.size.y * 0.5f);
        half_width = std::max(half_width, std::abs(b.center.x));
    }
    json c = {{"type", "KnockablePost"}, {"radius", radius}, {"height", height}};
    if (half_width > 0) c["half_width"] = half_width;
    return c;
}

StartPose bay_pose(const CityDescription& d, const Place& p) {
    const PlaceFrame f = place_frame(d, p);
    // The bay's middle is 7 m in front of the building's front wall. A 40 m deep lot has a 14 m
    // building, so z = 20 - 2 - 14 - 7 = -3. The yaw is the place's own, facing the door.
    const float z = f.depth * 0.5f - 2 - f.building_depth - 7;
    return {f.center + turn(f.yaw, {0, 0, z}), f.yaw};
}

StartPose start_pose(const CityDescription& d, const LevelStart& s) {
    if (!s.depot.empty()) {
        const Place* p = d.find_place(s.depot);
        // An unknown depot name gives a default pose and no error.
        if (!p) return {};
        const PlaceFrame f = place_frame(d, *p);
        // Well inside the yard on the gate's line, nose toward the way out.
        const float gx = std::clamp(f.gate_x, -f.width * 0.5f + 6, f.width * 0.5f - 6);
        // 10 m inside the gate side, facing out through the gate.
        return {f.center + turn(f.yaw, {gx, 0, -f.depth * 0.5f + 10}), dir_yaw(p->gate_side)};
    }
    const Vec3 fwd = dir_vector(s.facing);
    // The right-hand side of the heading: north (0, 0, 1) gives east (1, 0, 0). Half of the
    // carriageway's half-width puts the truck in the middle of the right-hand half, 3 m from the
    // centre line when w is 6.
    const Vec3 right{fwd.z, 0, -fwd.x};
    return {d.tile_center(s.tile) + right * (road_half_width(d.at(s.tile)) * 0.5f), dir_yaw(s.facing)};
}

// Returns the tree with "_parts" indices still in it, together with the list they point into; keep
// the two together. The pointer is per thread, so builds on different threads do not mix, but one
// build must not start inside another on the same thread.
CityObjects build_city_parts(const CityDescription& d) {
    CityObjects out;
    g_parts = &out.parts;
    out.objects = Builder(d).build();
    g_parts = nullptr;
    return out;
}

namespace {
// Replaces an object's "_parts" index with component entries. The index is read before the key is
// erased, and `p` refers to the list rather than the JSON, so it stays valid. The list is only
// read.
void parts_to_components(json& o, const std::vector<Parts>& parts) {
    if (o.contains("_parts")) {
        const Parts& p = parts[o["_parts"].get<size_t>()];
        o.erase("_parts");
        if (p.post) {
            // A post gets its shapes and a single KnockablePost built from its solids, in place of
            // one Collider per box.
            for (const Shape& s : p.shapes) add_component(o, post_shape(s, 1));
            if (!p.solids.empty()) add_component(o, post_component(p.solids));
            return;
        }
        for (const Shape& s : p.shapes) {
            json c = {
                {"type", "MeshRenderer"}, {"mesh", s.mesh}, {"size", vec(s.size)}, {"material", s.material}};
            if (s.offset != Vec3(0)) c["offset"] = vec(s.offset);
            if (!(s.color == kWhite)) c["color"] = rgba(s.color);
            add_component(o, std::move(c));
        }
        for (const Box3& b : p.solids)
            add_component(
                o,
                {{"type", "Collider"}, {"shape", "Box"}, {"size", vec(b.size)}, {"center", vec(b.center)}});
        // Surfaces for driving and walkways for people become different component types, so each
        // kind of traffic can be given its own ground.
        for (const Box3& b : p.surfaces)
            add_component(o, {{"type", "NavSurface"}, {"size", vec(b.size)}, {"center", vec(b.center)}});
        for (const Box3& b : p.walks)
            add_component(o, {{"type", "NavWalkway"}, {"size", vec(b.size)}, {"center", vec(b.center)}});
    }
    if (o.contains("children"))
        for (json& c : o["children"]) parts_to_components(c, parts);
}
}  // namespace

// For callers that want plain scene JSON: the same tree as build_city_parts, with the shapes
// written into the objects as components.
json build_city_objects(const CityDescription& d) {
    CityObjects c = build_city_parts(d);
    for (json& o : c.objects) parts_to_components(o, c.parts);
    return c.objects;
}

}  // namespace rv::city
