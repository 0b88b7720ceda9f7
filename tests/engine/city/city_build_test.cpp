// The shipped city as scene objects: the names other scenes point at, layers that match the driving
// camera's cull table, and solid colliders that keep off the road.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include "city_test_support.hpp"
#include "engine/city/city_builder.hpp"
#include "engine/navigation/scene_navigation.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/render/render_components.hpp"

namespace rvtest {
namespace {

using rv::Vec3;

// The names looked up under /City/Places; the first test adds the depots, whose names come from
// the city description.
const char* kPlaces[] = {"HarrysStore", "PetersWarehouse", "GlassFactory", "CentralShoppingStore", "RepairShop",
                         "AmbulanceWorkshop", "JimmysFarm", "MarrysHouse"};

TEST(CityBuild, EveryNamedPlaceHasItsBayOnTheGroundInsideItsLot) {
    BuiltCity& city = shipped_city();
    ASSERT_TRUE(city.engine);
    const auto& d = city.description;
    std::vector<std::string> names(std::begin(kPlaces), std::end(kPlaces));
    for (const auto& p : d.places)
        if (p.kind == rv::city::TileKind::Depot) names.push_back(p.name);
    // With the eight fixed names this asks for ten or more, so at least two depots.
    EXPECT_GE(names.size(), std::size(kPlaces) + 2) << "levels start from depots";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        rv::SceneObject* place = city.engine->find("/City/Places/" + name);
        ASSERT_NE(place, nullptr);
        rv::SceneObject* bay = place->find_child("Bay");
        ASSERT_NE(bay, nullptr);
        const Vec3 at = bay->transform().position();
        EXPECT_NEAR(at.y, 0, 1e-4);
        const rv::city::Place* desc = d.find_place(name);
        ASSERT_NE(desc, nullptr);
        // Turns a world position back into a grid tile. The grid is centred on the origin, columns
        // grow with x and rows grow as z falls. With 10 columns, 10 rows and 20-unit tiles, x =
        // -95 gives floor(-4.75 + 5) = column 0, and z = 95 gives floor(5 - 4.75) = row 0.
        const rv::city::TileCoord tile{int(std::floor(at.x / d.tile_size + float(d.cols) * 0.5f)),
                                       int(std::floor(float(d.rows) * 0.5f - at.z / d.tile_size))};
        EXPECT_TRUE(desc->contains(tile)) << "the bay stands outside its lot";
        // Facing into the bay: away from the gate.
        const Vec3 out = rv::city::dir_vector(desc->gate_side);
        // For unit vectors this allows about 8 degrees off the direction opposite to the gate.
        EXPECT_LT(glm::dot(bay->transform().forward(), out), -0.99f);
    }
}

TEST(CityBuild, EveryLevelStartsAtRoadHeightFacingAlongTheRoad) {
    BuiltCity& city = shipped_city();
    ASSERT_TRUE(city.engine);
    for (const auto& s : city.description.levels) {
        SCOPED_TRACE(s.level);
        rv::SceneObject* start = city.engine->find(fmt::format("/City/Starts/Level{}", s.level));
        ASSERT_NE(start, nullptr);
        EXPECT_NEAR(start->transform().position().y, 0, 1e-4);
        // A level that names a depot must face out through that depot's gate; its own facing
        // counts only when it names none.
        const Vec3 f = start->transform().forward();
        // Along one of the grid's axes, the way out of a depot or along the road.
        const Vec3 want = rv::city::dir_vector(s.depot.empty() ? s.facing
                                                               : city.description.find_place(s.depot)->gate_side);
        EXPECT_GT(glm::dot(f, want), 0.99f);
    }
}

TEST(CityBuild, SpansOneAndAHalfToTwoAndAHalfKilometres) {
    const auto& d = shipped_city().description;
    for (float side : {d.width(), d.depth()}) {
        EXPECT_GE(side, 1500);
        EXPECT_LE(side, 2500);
    }
}

// Calls f on the object itself, then on its children depth first, so the root passed in is checked
// too.
void visit(const rv::SceneObject& o, const std::function<void(const rv::SceneObject&)>& f) {
    f(o);
    for (const auto& c : o.children()) visit(*c, f);
}

TEST(CityBuild, PropsTreesAndBuildingsSitOnTheLayersTheCameraCullsBy) {
    BuiltCity& city = shipped_city();
    ASSERT_TRUE(city.engine);
    // Counted so the checks after the walk can fail an empty city: with no building or tree at
    // all, the layer checks inside would pass without testing anything.
    std::map<std::string, int> counted;
    visit(*city.engine->find("/City"), [&](const rv::SceneObject& o) {
        for (const auto& c : o.components()) {
            const auto* mr = dynamic_cast<const rv::MeshRenderer*>(c.get());
            if (!mr) continue;
            if (mr->mesh == "building") EXPECT_EQ(o.layer(), rv::city::kBuildingLayer) << o.path();
            if (mr->mesh == "tree") EXPECT_EQ(o.layer(), rv::city::kTreeLayer) << o.path();
            ++counted[mr->mesh];
        }
        // These are told apart by object name, not by mesh. Kerbs belong on the building layer,
        // unlike the other street furniture.
        if (o.name() == "Lamp" || o.name() == "Marks" || o.name() == "Fence")
            EXPECT_EQ(o.layer(), rv::city::kPropLayer) << o.path();
        if (o.name() == "Kerb") EXPECT_EQ(o.layer(), rv::city::kBuildingLayer) << o.path();
    });
    EXPECT_GT(counted["building"], 100);
    EXPECT_GT(counted["tree"], 100);
}

// A box's footprint on the ground: centre, two half axes.
struct Footprint {
    Vec3 c, u, v;  // u, v: horizontal half axes
    float top;
};

// Scales the box by the object's own local scale, turns it with the object and flattens it to the
// ground. A box of size (4, 2, 6) centred 1 above an unscaled object at height 0 gives half axes 2
// and 3 and a top of 2.
Footprint footprint(const rv::SceneObject& o, Vec3 center, Vec3 size) {
    const rv::Transform& t = o.transform();
    const Vec3 s = size * t.local_scale() * 0.5f;
    const rv::Quat q = t.rotation();
    Footprint f;
    f.c = t.position() + q * (center * t.local_scale());
    f.u = q * Vec3(s.x, 0, 0);
    f.v = q * Vec3(0, 0, s.z);
    f.top = f.c.y + s.y;
    // Must come after top is taken from the height. With y at zero, the distance between two
    // footprints is measured along the ground only.
    f.c.y = 0;
    return f;
}

// Separating axes in the ground plane; `margin` forgives touching edges.
bool overlap(const Footprint& a, const Footprint& b, float margin) {
    const Vec3 d = b.c - a.c;
    // For two rectangles the directions of their own sides are enough: if none of these four
    // separates them, they overlap.
    for (Vec3 axis : {a.u, a.v, b.u, b.v}) {
        const float len = glm::length(axis);
        // A box with no width or depth has a zero half axis, which gives no direction and would
        // divide by zero.
        if (len < 1e-6f) continue;
        const Vec3 n = axis / len;
        const float ra = std::abs(glm::dot(a.u, n)) + std::abs(glm::dot(a.v, n));
        const float rb = std::abs(glm::dot(b.u, n)) + std::abs(glm::dot(b.v, n));
        // One axis with a gap proves the boxes apart. With half widths 1 and 2 and a margin of
        // 0.02, centres 2.99 apart pass the limit of 2.98 and count as separate.
        if (std::abs(glm::dot(d, n)) >= ra + rb - margin) return false;
    }
    return true;
}

TEST(CityBuild, NoSolidColliderStandsOnTheDrivableSurface) {
    BuiltCity& city = shipped_city();
    ASSERT_TRUE(city.engine);
    std::vector<Footprint> surfaces;
    std::vector<std::pair<Footprint, std::string>> solids;
    visit(*city.engine->find("/City"), [&](const rv::SceneObject& o) {
        for (const auto& c : o.components()) {
            if (const auto* s = dynamic_cast<const rv::NavSurface*>(c.get())) surfaces.push_back(footprint(o, s->center, s->size));
            // Triggers are left out, since only solid boxes count as standing on the road.
            if (const auto* k = dynamic_cast<const rv::Collider*>(c.get()); k && !k->is_trigger) {
                Footprint f = footprint(o, k->center, k->size);
                // The ground, the bridge decks and the river bed carry the road; they do not stand on it.
                if (f.top > 0.01f) solids.emplace_back(f, o.path());
            }
        }
    });
    // Without these two minimums, a walk that collected nothing would pass the test.
    ASSERT_GT(surfaces.size(), 1000u);
    ASSERT_GT(solids.size(), 1000u);
    // Bucket the surfaces by 25 m cell so each collider meets only its neighbours.
    std::map<std::pair<int, int>, std::vector<size_t>> cells;
    // Calls fn for each cell touched by the footprint's axis-aligned bounds. A centre at x = 30
    // reaching 10 either way covers 20 to 40, so cells 0 and 1. Rounding is by floor, so x = -5
    // falls in cell -1 and not in cell 0.
    auto cell_range = [](const Footprint& f, auto&& fn) {
        const float ex = std::abs(f.u.x) + std::abs(f.v.x), ez = std::abs(f.u.z) + std::abs(f.v.z);
        for (int x = int(std::floor((f.c.x - ex) / 25)); x <= int(std::floor((f.c.x + ex) / 25)); ++x)
            for (int z = int(std::floor((f.c.z - ez) / 25)); z <= int(std::floor((f.c.z + ez) / 25)); ++z) fn(x, z);
    };
    // A surface is listed in every cell it touches, so two overlapping footprints share at least
    // one cell. A pair may be tested twice, which does no harm because hit is a flag, not a count.
    for (size_t i = 0; i < surfaces.size(); ++i) cell_range(surfaces[i], [&](int x, int z) { cells[{x, z}].push_back(i); });
    int bad = 0;
    for (const auto& [solid, path] : solids) {
        const Footprint& f = solid;  // a lambda may not capture a structured binding (clang)
        bool hit = false;
        cell_range(f, [&](int x, int z) {
            auto it = cells.find({x, z});
            if (it == cells.end() || hit) return;
            for (size_t i : it->second)
                if (overlap(f, surfaces[i], 0.02f)) hit = true;
        });
        // bad grows only on a hit, and it goes on growing after the tenth message: 25 offenders
        // give ten messages and a final count of 25.
        if (hit && ++bad <= 10) ADD_FAILURE() << path << " stands on the road at " << f.c.x << ", " << f.c.z;
    }
    EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace rvtest
