#pragma once
// The city's surface detail: one stack of square, seamlessly repeating texture layers (asphalt, slabs,
// brick, windows, ...) made by code, so a whole city cell draws with one texture bound. Texels are
// centred on mid-grey: the surface shader doubles them, so a texel of 128 leaves the vertex colour as
// it is and the material's own colour still decides the hue. GL-free.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/math.hpp"

namespace rv {

// Layer indices; Plain is flat mid-grey (the untextured look). The placeholders are never drawn: a
// model marks its walls with them and whoever places the model (the city) names the kind of wall.
enum class SurfaceLayer : std::uint8_t {
    Plain = 0,
    Asphalt,
    Pavement,
    Kerb,
    Grass,
    Field,
    Water,
    Marking,
    Concrete,
    Gravel,
    BrickHouse,
    Plaster,      // shops
    Panels,       // blocks and towers
    Cladding,     // warehouses and factories
    Blockwork,    // workshops
    Planks,       // farms, fences
    Windows,
    RoofTiles,
    RoofFlat,
    Shutter,      // bay and garage doors
    HouseFront,   // a house's walls with its windows and door
    Shopfront,    // display windows and a door
    Count,
    GroundPlaceholder = 254,  // a model's ground-floor walls: a shop's front, else its walls
    WallPlaceholder = 255,
};

inline constexpr int kSurfaceLayerCount = int(SurfaceLayer::Count);
// Bumped whenever a generator below changes, so a cached stack from an older build is made again.
inline constexpr int kSurfaceTexturesVersion = 2;

// Metres one repeat of the layer covers, across (u) and up or along (v).
Vec2 surface_layer_scale(SurfaceLayer layer);

struct SurfaceTextures {
    int size = 0;    // texels per side of each layer
    int layers = 0;  // kSurfaceLayerCount
    std::vector<std::uint8_t> rgba;  // layer after layer, rows from v = 0 up
    bool empty() const { return rgba.empty(); }
    const std::uint8_t* texel(int layer, int x, int y) const {
        return &rgba[((std::size_t(layer) * size + std::size_t(y)) * size + std::size_t(x)) * 4];
    }
};

// Makes the stack; `size` is a power of two (64 to 1024).
SurfaceTextures make_surface_textures(int size);

// The stack from `cache_dir`, made and written there first when it is missing or stale (an empty
// dir: made, never cached). A cache file that cannot be read or written only costs the making.
SurfaceTextures load_or_make_surface_textures(const std::filesystem::path& cache_dir, int size,
                                              bool* from_cache = nullptr);

}  // namespace rv
