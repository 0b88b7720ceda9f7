#pragma once
// Puts the desktop platform (URL opener, clipboard, notes) and the intent bridge in place for one
// engine; the Runtime calls install when it builds an engine and uninstall before that engine goes.
#include "engine/platform/desktop_android_bridge.hpp"
#include "engine/platform/desktop_platform.hpp"

namespace rv {

class Engine;

struct InstalledPlatform {
    DesktopPlatform platform;
    DesktopAndroidBridge bridge{&platform};
    explicit InstalledPlatform(DesktopPlatformOptions o) : platform(o) {}
};

InstalledPlatform& install_desktop_platform(Engine& engine, DesktopPlatformOptions options);
void uninstall_desktop_platform(Engine& engine);
// The platform installed for `engine`, or null.
InstalledPlatform* installed_platform(const Engine* engine);

}  // namespace rv
