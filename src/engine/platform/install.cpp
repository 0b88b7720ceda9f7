/*
 * Gives each engine its own desktop platform and bridge, owned by one function-local map and
 * published to the engine through a raw pointer in its services. Reinstalling or uninstalling
 * destroys the previous pair, so references to it end there.
 */
#include "engine/platform/install.hpp"

#include <map>
#include <memory>

#include "engine/engine.hpp"

namespace rv {

namespace {
// Keyed by engine: a harness restart may build the next engine before the last one is gone.
std::map<const Engine*, std::unique_ptr<InstalledPlatform>>& installed() {
    static std::map<const Engine*, std::unique_ptr<InstalledPlatform>> m;
    return m;
}
}  // namespace

InstalledPlatform& install_desktop_platform(Engine& engine, DesktopPlatformOptions options) {
    auto& slot = installed()[&engine];
    slot = std::make_unique<InstalledPlatform>(options);
    engine.services().platform = &slot->platform;
    return *slot;
}

void uninstall_desktop_platform(Engine& engine) {
    auto it = installed().find(&engine);
    if (it == installed().end()) return;
    // Cleared before the erase frees the platform, and only if the services still point at this
    // one; a platform set by other code stays.
    if (engine.services().platform == &it->second->platform) engine.services().platform = nullptr;
    installed().erase(it);
}

InstalledPlatform* installed_platform(const Engine* engine) {
    auto it = installed().find(engine);
    return it == installed().end() ? nullptr : it->second.get();
}

AndroidBridge& android_bridge() {
    if (InstalledPlatform* p = installed_platform(Engine::current())) return p->bridge;
    static NullAndroidBridge none;
    return none;
}

}  // namespace rv
