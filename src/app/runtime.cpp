#include "app/runtime.hpp"

#include <unistd.h>

#include <cstdlib>

#include "app/audio_bridge.hpp"
#include "app/people_hook.hpp"
#include "app/type_list.hpp"
#include "engine/atomic_file.hpp"
#include "engine/input/scripted_input.hpp"
#include "engine/navigation/scene_navigation.hpp"
#include "engine/physics/physics_bridge.hpp"
#include "services/install.hpp"
#include "engine/statics.hpp"
#include "services/options_store.hpp"
#include "services/game_services.hpp"
#include "services/progress_keys.hpp"
#include "services/scenes.hpp"
#include "traffic/traffic_run.hpp"
#include "services/game_service_set.hpp"

namespace rv {

Runtime::Runtime(const RuntimeOptions& o) : options_(o), prefs_(Prefs::open(o.data_dir)) {
    // Every file kind is written through the one atomic writer; a kill mid-write leaves its temporary
    // file in the data folder or one of its folders (ghosts, the navigation cache).
    remove_stray_temp_files(o.data_dir, 1);
    prefs_.bound_best_times(keys::level_time_limit);
    register_all_types();
    reset_statics();
    EngineOptions eo;
    eo.assets_dir = o.assets_dir;
    eo.build_list = scenes::build_list();
    eo.headless = o.headless;
    eo.frame_time = o.frame_time;
    engine_ = std::make_unique<Engine>(eo);
    engine_->set_prefs(&prefs_);
    // The configuration and the simulated ad networks of this run (the harness drives the ads from here).
    game_services_ = install_game_services(*engine_, o.assets_dir, o.data_dir, o.headless, o.ads_seed);
    traffic::traffic_run(*engine_) = {o.traffic, o.traffic_seed};
    audio_ = std::make_unique<AudioBridge>(o.assets_dir / "audio", o.headless || !o.sound);
    engine_->services().audio = audio_.get();
    OptionsStore* options = o.options;
    if (!options) {
        own_options_ = std::make_unique<OptionsStore>();
        options = own_options_.get();
    }
    rv::game_services(*engine_).options = options;
    // Headless runs read keys a script holds, through the player's own key bindings.
    scripted_input_ = std::make_unique<ScriptedInput>(&options->mapping());
    engine_->services().input = scripted_input_.get();
    navigation_ = std::make_unique<SceneNavigation>(
        o.data_dir / "navcache", o.baked_dir.empty() ? std::filesystem::path() : o.baked_dir / "navcache");
    engine_->services().navigation = navigation_.get();
    // Headless and scripted runs start no outside process: the URL opener only traces.
    platform_ = install_desktop_platform(*engine_, {.start_processes = !o.headless && o.start_processes});
    scene_built_ = engine_->scene_built.subscribe([this](Scene&) {
        navigation_->rebuild(*engine_);
        add_people_to_scene(*engine_);
    });
    // A scene loaded behind the loading bar has its navigation mesh baked, and its static meshes'
    // collision trees built, on the loading thread.
    engine_->scene_preparer = [nav = navigation_.get()](const SceneData& d) {
        nav->prepare(d);
        prebuild_bullet_mesh_trees(d);
    };
    // Headless and windowed runs simulate the same Bullet world.
    physics_ = std::make_unique<PhysicsBridge>(*engine_, make_bullet_world());
}

Runtime::~Runtime() {
    engine_->shutdown();
    physics_.reset();
    engine_.reset();
}

std::filesystem::path find_assets_dir() {
    namespace fs = std::filesystem;
    if (const char* env = std::getenv("ROADVANE_ASSETS"); env && *env) return env;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // A build folder or a copy with assets/ beside the binary; then an installed game
        // (PREFIX/bin/roadvane with PREFIX/share/roadvane), wherever its prefix was put.
        const fs::path dir = exe.parent_path();
        for (fs::path cand : {dir / "assets", dir.parent_path() / "assets", dir.parent_path() / "share" / "roadvane",
                              dir.parent_path() / "share" / "roadvane" / "assets"})
            if (fs::exists(cand / "scenes")) return cand;
    }
    return ROADVANE_SOURCE_ASSETS;
}

std::filesystem::path find_baked_dir(const std::filesystem::path& assets_dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    std::vector<fs::path> cands;
    if (!ec) cands.push_back(exe.parent_path() / "baked");
    cands.push_back(assets_dir / "baked");
    for (const fs::path& c : cands)
        if (fs::is_directory(c, ec)) return c;
    return {};
}

}  // namespace rv
