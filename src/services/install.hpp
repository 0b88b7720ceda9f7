#pragma once
// Puts the desktop platform (URL opener, clipboard, notes) and the intent bridge in place for one
// engine; the Runtime calls it when it builds an engine.
#include <memory>

#include "services/desktop_android_bridge.hpp"
#include "engine/platform/desktop_platform.hpp"

namespace rv {

class Engine;

struct InstalledPlatform {
    DesktopPlatform platform;
    DesktopAndroidBridge bridge{&platform};
    explicit InstalledPlatform(DesktopPlatformOptions o) : platform(o) {}
};

// Makes the returned platform the engine's platform service and its bridge the intent bridge; the
// caller keeps it for as long as the engine lives.
std::unique_ptr<InstalledPlatform> install_desktop_platform(Engine& engine, DesktopPlatformOptions options);

}  // namespace rv
