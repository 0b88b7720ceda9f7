#pragma once
// The game's scenes by their names in the build list, and the one way the game changes scene: by name,
// at once or prepared off the main thread. Together with progress_keys.hpp, the names the whole game
// shares, each written once.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rv {
class AsyncLoad;
}

namespace rv::scenes {

inline constexpr char kBoot[] = "Boot";
inline constexpr char kMainMenu[] = "MainMenu";
inline constexpr char kMainScene[] = "MainScene";

// Boot (index 0), MainMenu (1), MainScene (2): what the runtime gives the engine.
std::vector<std::string> build_list();

// Switches to the scene at the end of the frame. A name outside the build list is refused with a
// logged error and changes nothing.
bool change(std::string_view name);
// Prepares the scene off the main thread and activates it when ready (see Engine::load_scene_async);
// for a name outside the build list the load is never done and the error is logged.
std::shared_ptr<AsyncLoad> change_async(std::string_view name);

}  // namespace rv::scenes
