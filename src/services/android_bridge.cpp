/*
 * Logs a warning for every class lookup and answers with the empty handle.
 */
#include "services/android_bridge.hpp"

#include "engine/log.hpp"

namespace rv {

BridgeRef NullAndroidBridge::find_class(const std::string& qualified_name) {
    log_warning("platform bridge: no platform is installed; class {} is not available", qualified_name);
    return {};
}

}  // namespace rv
