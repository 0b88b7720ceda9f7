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
    s.city_light = true;
    s.clouds = true;
    s.moving_shadow_size = p == GraphicsPreset::High ? 1024 : 512;
    s.moving_shadow_span = p == GraphicsPreset::High ? 56 : 40;
    s.soft_shadows = p == GraphicsPreset::High;
    return s;
}

}  // namespace rv
