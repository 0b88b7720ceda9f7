/*
 * Builds the desktop platform and intent bridge in one heap object, so the raw pointers given to
 * the engine stay valid when its unique_ptr is returned.
 */
#include "services/install.hpp"

#include "engine/engine.hpp"
#include "services/game_service_set.hpp"

namespace rv {

std::unique_ptr<InstalledPlatform> install_desktop_platform(Engine& engine, DesktopPlatformOptions options) {
    auto installed = std::make_unique<InstalledPlatform>(options);
    engine.services().platform = &installed->platform;
    game_services(engine).android = &installed->bridge;
    return installed;
}

}  // namespace rv
