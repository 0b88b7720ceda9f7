#pragma once
// One run of the game: the data directory, the preferences, the engine and its services. main() and
// the automation harness both build the game through this, so a script plays exactly what a player
// gets; a harness restart makes a new Runtime over the same data directory.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine.hpp"
#include "engine/prefs.hpp"

namespace rv {

class OptionsStore;
struct GameServices;
struct InstalledPlatform;
class ScriptedInput;

struct RuntimeOptions {
    std::filesystem::path data_dir;
    std::filesystem::path assets_dir;
    // What the build baked for the assets (find_baked_dir); empty: everything is baked at run time.
    std::filesystem::path baked_dir;
    bool headless = true;
    float frame_time = 1.0f / 60.0f;
    // The player's options when the caller has read them already (a window needs them before it
    // opens); null: the runtime keeps its own, read by the options screen when it first appears.
    OptionsStore* options = nullptr;
    std::optional<std::uint32_t> ads_seed;  // replaces the configured one (a replay's)
    // How full the city's streets are ("off", "light", "normal"); null: the player's option (a game
    // played in the window). The seed of the traffic's dice.
    std::optional<std::string> traffic = "off";
    std::uint64_t traffic_seed = 1;
    // Off for a replay: no sound device and no outside process (a URL opens as a trace only), whatever
    // kind of run it plays. Headless runs have neither anyway.
    bool sound = true;
    bool start_processes = true;
};

class Runtime {
public:
    explicit Runtime(const RuntimeOptions& o);
    ~Runtime();
    Engine& engine() { return *engine_; }
    Prefs& prefs() { return prefs_; }
    const RuntimeOptions& options() const { return options_; }
    bool boot() { return engine_->boot(); }
    // The keys a script holds in a headless run (null in a window, whose input replaces it).
    ScriptedInput* scripted_input() { return scripted_input_.get(); }
    // The desktop platform and intent bridge of this run (what services().platform and .android are).
    InstalledPlatform& platform() { return *platform_; }
    GameServices& game_services() { return *game_services_; }

private:
    RuntimeOptions options_;
    Prefs prefs_;
    std::unique_ptr<OptionsStore> own_options_;
    std::unique_ptr<GameServices> game_services_;  // the configuration and the simulated ads
    std::unique_ptr<InstalledPlatform> platform_;
    std::unique_ptr<AudioService> audio_;
    std::unique_ptr<ScriptedInput> scripted_input_;
    std::unique_ptr<class SceneNavigation> navigation_;
    std::unique_ptr<class PhysicsBridge> physics_;  // goes before the engine: it uninstalls itself
    std::unique_ptr<Engine> engine_;
    Subscription scene_built_;
};

// The assets folder: $ROADVANE_ASSETS, else assets/ beside the executable, else PREFIX/share/roadvane
// of an installed game (PREFIX/bin/roadvane), else the source tree's.
std::filesystem::path find_assets_dir();
// The folder of what the build baked from the assets (the city's navigation mesh and light, laid out
// as in a data folder: navcache/, lightcache/): beside the binary in a build folder, in the assets
// of an installed game; empty when there is none.
std::filesystem::path find_baked_dir(const std::filesystem::path& assets_dir);

}  // namespace rv
