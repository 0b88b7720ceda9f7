#pragma once
// Turns a city description into scene objects: the children of the scene's "City" object, as the
// scene JSON the loader reads, so everything generated can be referenced by path like hand-placed
// objects (/City/Places/GlassFactory/Bay, /City/Starts/Level3).
//
// What comes out, under the City object:
//   Ground   grass and the static ground colliders (no collider under water)
//   Roads    one object per road tile: carriageway (layer 0) with its NavSurface pieces, kerbs and
//            pavements (layer 12, climbable 0.15 m colliders), lane marks (layer 10)
//   Lots     buildings (layer 12), trees (11), fences, lamps and parked vehicles (10), fields
//   Water    the river and its quay walls; bridges are road tiles
//   Edge     the barrier round the map
//   Places   one object per named place, each with its yard, building, sign and its Bay
//   Starts   Level1 ... Level9
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "city/city_description.hpp"
#include "city/city_description.hpp"
#include "engine/render/surface_textures.hpp"

namespace rv::city {

inline constexpr int kPropLayer = 10;  // lamps, fences, lane marks, parked vehicles, signs
inline constexpr int kTreeLayer = 11;
inline constexpr int kBuildingLayer = 12;  // buildings, pavements and kerbs
inline constexpr float kKerbHeight = 0.15f;

// What one generated object draws, stands on and drives on, in its own frame: kept beside its JSON
// (its "_parts" key holds the index) so that the city's tens of thousands of shapes never become
// JSON components on their way into the merged meshes.
struct Shape {
    std::string mesh;  // a primitive or model name, as MeshRenderer takes it
    Vec3 size{1}, offset{0};
    std::string material;
    Color color{1, 1, 1, 1};
    // The surface detail of its walls (a building's kind, a door); Count: the material's own.
    SurfaceLayer surface = SurfaceLayer::Count;
};
struct Box3 {
    Vec3 size{1}, center{0};
};
struct Parts {
    std::vector<Shape> shapes;
    std::vector<Box3> solids;    // box colliders
    std::vector<Box3> surfaces;  // NavSurface boxes
    std::vector<Box3> walks;     // the tops people walk on: pavements and crossings (NavWalkway)
    // A post a truck knocks over: drawn on its own object (it must be able to fall) and, instead of
    // colliders, a KnockablePost as thick, wide and tall as its solids (a lamp's one, a sign's legs).
    // A part with shapes only (a sign's letters) is drawn by itself and falls with its parent.
    bool post = false;
};
struct CityObjects {
    nlohmann::json objects;  // the City object's children
    std::vector<Parts> parts;
};
CityObjects build_city_parts(const CityDescription& d);

// The same as plain scene objects: every part a MeshRenderer, Collider or NavSurface component.
nlohmann::json build_city_objects(const CityDescription& d);

// A post's drawn shape as a MeshRenderer (x_sign -1 through the merge's mirror), and its
// KnockablePost component (from its solids).
nlohmann::json post_shape(const Shape& s, float x_sign);
nlohmann::json post_component(const std::vector<Box3>& solids);

// World transform of a level's start.
struct StartPose {
    Vec3 position{0};
    float yaw = 0;  // degrees about +Y
};
StartPose start_pose(const CityDescription& d, const LevelStart& s);
// Where a place's bay lies in the world, and the way it faces (into the bay).
StartPose bay_pose(const CityDescription& d, const Place& p);

}  // namespace rv::city
