#include "app/runtime.hpp"

#include <unistd.h>

#include <cstdlib>

#include "app/audio_bridge.hpp"
#include "app/type_list.hpp"
#include "engine/statics.hpp"

namespace rv {

Runtime::Runtime(const RuntimeOptions& o) : options_(o), prefs_(Prefs::open(o.data_dir)) {
    register_all_types();
    reset_statics();
    EngineOptions eo;
    eo.assets_dir = o.assets_dir;
    eo.headless = o.headless;
    eo.frame_time = o.frame_time;
    engine_ = std::make_unique<Engine>(eo);
    engine_->set_prefs(&prefs_);
    audio_ = std::make_unique<AudioBridge>(o.assets_dir / "audio", o.headless);
    engine_->services().audio = audio_.get();
}

Runtime::~Runtime() {
    engine_->shutdown();
    engine_.reset();
}

std::filesystem::path find_assets_dir() {
    namespace fs = std::filesystem;
    if (const char* env = std::getenv("ROADVANE_ASSETS"); env && *env) return env;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (fs::path cand : {exe.parent_path() / "assets", exe.parent_path().parent_path() / "assets",
                              exe.parent_path().parent_path() / "share" / "roadvane" / "assets"})
            if (fs::exists(cand / "scenes")) return cand;
    }
    return ROADVANE_SOURCE_ASSETS;
}

}  // namespace rv
