#include "engine/render/look.hpp"

namespace rv {

const char* graphics_preset_name(GraphicsPreset p) {
    switch (p) {
        case GraphicsPreset::Low:
            return "low";
        case GraphicsPreset::Medium:
            return "medium";
        case GraphicsPreset::High:
            return "high";
    }
    return "low";
}

std::optional<GraphicsPreset> parse_graphics_preset(std::string_view name) {
    for (GraphicsPreset p : kGraphicsPresets)
        if (name == graphics_preset_name(p)) return p;
    return std::nullopt;
}

LookSettings look_for(GraphicsPreset p) {
    LookSettings s;
    if (p == GraphicsPreset::Low) return s;
    // Medium keeps the plain sky: clouds cost every sky pixel a texture lookup and a division.
    s.city_light = true;
    s.clouds = p == GraphicsPreset::High;
    s.surface_detail = true;
    s.moving_shadow_size = p == GraphicsPreset::High ? 1024 : 512;
    s.moving_shadow_span = p == GraphicsPreset::High ? 56 : 40;
    return s;
}

}  // namespace rv
