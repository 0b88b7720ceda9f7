/*
 * Fills the caller's registry with the engine's own component types by passing that same registry
 * to each domain's register function in turn, render first and navigation last.
 */
#include "engine/engine_types.hpp"

#include "engine/audio/audio_components.hpp"
#include "engine/navigation/navigation_components.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/render/render_components.hpp"
#include "engine/ui/ui_components.hpp"

namespace rv {

void register_engine_types(TypeRegistry& r) {
    register_render_components(r);
    register_audio_components(r);
    register_ui_components(r);
    register_physics_components(r);
    register_navigation_components(r);
}

}  // namespace rv
