#pragma once
// The standing city's light, worked out once when the city is built: where the sun's shadows fall and
// how much of the sky each vertex sees (ambient occlusion). The city never moves, so this is baked on
// the loading thread, kept in a file named by the city's hash and the sun, and drawn for the cost of
// one texture lookup per pixel; only moving things get their shadows drawn per frame.
//
// The sun map is a height field seen along the sunlight: texel (u, v) holds the highest point of the
// city on the sun ray that reaches the ground at (u, v). A point is in sunlight when it stands at least
// as high as that. Laid on the ground this way, the map lines up with the city's square grid (no
// texels wasted on a turned frame) and the projection stays affine, so it is worked out per vertex.
// GL-free.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/math.hpp"

namespace rv {

struct GeneratedMesh;

// World -> sun map coordinates: u, v in 0..1 across the map, w the height in 0..1 of [y_min, y_max].
struct SunSpace {
    Vec3 sun_direction{0, -1, 0};  // from the sun to the ground
    Vec2 origin{0, 0};             // the ground point of texel (0, 0)'s corner (x, z)
    float extent = 1;              // metres the map spans on the ground, both ways
    float y_min = 0, y_max = 1;

    // The sun ray through p meets the ground (y = 0) at this x, z.
    Vec2 ground_point(Vec3 p) const {
        return {p.x - p.y * sun_direction.x / sun_direction.y, p.z - p.y * sun_direction.z / sun_direction.y};
    }
    Vec3 to_map(Vec3 p) const {
        const Vec2 g = (ground_point(p) - origin) / extent;
        return {g.x, g.y, (p.y - y_min) / (y_max - y_min)};
    }
    // The same as a matrix for the shaders (column vectors).
    Mat4 matrix() const;
};

// One mesh of the city in the world: its published name and where its object stands.
struct LitMesh {
    std::string name;
    std::shared_ptr<const GeneratedMesh> mesh;
    Vec3 offset{0, 0, 0};
};

struct CityLight {
    SunSpace space;
    int size = 0;                      // texels per side of the sun map
    std::vector<std::uint16_t> depth;  // size * size heights (0..65535 over y_min..y_max), rows along v
    // Per mesh name, one byte per vertex: 255 sees the whole sky, lower is occluded.
    std::unordered_map<std::string, std::vector<std::uint8_t>> occlusion;
    // The cache file it was read from or saved to (empty: held in memory only). A light whose sun
    // map was let go once uploaded (without_sun_map) reads it from there again when asked.
    std::filesystem::path file;

    float height_at(Vec2 uv) const;  // metres, nearest texel (tests, tools)
    bool sunlit(Vec3 p, float bias = 0.1f) const;
    std::size_t bytes() const;
};

struct CityLightSettings {
    int size = 3072;  // sun map texels per side
    int threads = 2;
    float margin = 40;  // metres of map beyond the city's edge, for the shadows cast over it
};

// Bakes the light of the given meshes for a sun shining along `sun_direction`.
CityLight bake_city_light(const std::vector<LitMesh>& meshes, Vec3 sun_direction,
                          const CityLightSettings& settings = {});

// The cache file of a city (by the key that names its meshes) lit by this sun at this size.
std::filesystem::path city_light_file(const std::filesystem::path& cache_dir, const std::string& city_key,
                                      Vec3 sun_direction, const CityLightSettings& settings);
// Empty string, or a one-line reason. Reading checks the file's size, version and checksum, and
// that every mesh it names has the vertex count it had when baked.
std::string save_city_light(const std::filesystem::path& file, const CityLight& light);
std::string load_city_light(const std::filesystem::path& file, const std::vector<LitMesh>& meshes,
                            CityLight* out);

// The light of the city whose meshes start with `city_key`, baked or loaded from the cache folder.
// `info` (if given) says which and how long it took.
struct CityLightInfo {
    bool from_cache = false;
    double seconds = 0;
    std::filesystem::path file;
};
std::shared_ptr<const CityLight> load_or_bake_city_light(const std::string& city_key,
                                                         const std::vector<LitMesh>& meshes,
                                                         Vec3 sun_direction,
                                                         const std::filesystem::path& cache_dir,
                                                         const CityLightSettings& settings = {},
                                                         CityLightInfo* info = nullptr,
                                                         const std::filesystem::path& shipped_dir = {});

// The same light without its sun map's texels (a sixth of a megabyte a hundred texels a side), for
// a run whose renderer holds them uploaded; null when it has no file to read them back from.
std::shared_ptr<const CityLight> without_sun_map(const CityLight& light);
// Whether two lights are one light, one of them without its texels.
bool same_light(const CityLight& a, const CityLight& b);
// The sun map's texels: the light's own, or read back from its file (empty, and a reason, when
// neither is at hand).
std::vector<std::uint16_t> sun_map_texels(const CityLight& light, std::string* why);

// The lights of the cities built in this run, by city key. Safe from a loading thread.
void publish_city_light(const std::string& city_key, std::shared_ptr<const CityLight> light);
std::shared_ptr<const CityLight> find_city_light(const std::string& city_key);

// Whether cities built from now on get their light baked, and where it is cached. Off by default:
// runs that draw nothing (headless, the harness) never pay for it. A window turns it on.
struct CityLightBaking {
    bool enabled = false;
    std::filesystem::path cache_dir;
    std::filesystem::path shipped_dir;  // read only, looked in first: the light baked when the game was built
    CityLightSettings settings;
};
void set_city_light_baking(const CityLightBaking& baking);
CityLightBaking city_light_baking();

}  // namespace rv
