#pragma once
// The graphics presets a player picks from and what each one draws. Low is the plain look that costs
// least; medium and high add the baked sunlight and shadows of the city, the shadows of what moves
// and a sky with clouds. GL-free.
#include <optional>
#include <string>
#include <string_view>

namespace rv {

enum class GraphicsPreset { Low, Medium, High };

inline constexpr GraphicsPreset kGraphicsPresets[] = {GraphicsPreset::Low, GraphicsPreset::Medium,
                                                      GraphicsPreset::High};

// "low", "medium", "high": the names options.json and --graphics use.
const char* graphics_preset_name(GraphicsPreset p);
std::optional<GraphicsPreset> parse_graphics_preset(std::string_view name);

struct LookSettings {
    bool city_light = false;  // the baked sun shadows and occlusion of the standing city
    // Shadows of what moves (trucks, gates), drawn each frame into a map of this many texels a side
    // that covers this many metres round the camera's view of the road; 0: a soft blob under trucks.
    int moving_shadow_size = 0;
    float moving_shadow_span = 0;
    bool clouds = false;
    bool surface_detail = false;  // the city's textures (Renderer::set_surface_detail); off: flat colours

    bool operator==(const LookSettings&) const = default;
};

LookSettings look_for(GraphicsPreset p);

}  // namespace rv
