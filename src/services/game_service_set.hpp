#pragma once
// The game's own services of one run, beside the engine's (services().X): the player's options, the
// configuration, the share-intent bridge and the ad networks, reached one way as game_services().X.
// The Runtime and install_game_services fill them; a pointer left null means the service is not part
// of this build or test, and the code that needs it logs and skips.
namespace rv {

class AdsTestControl;
class AndroidBridge;
class Engine;
class OptionsStore;
struct GameConfig;
namespace ads {
class DirectAdNetwork;
class MediationSdk;
class SimulatedAds;
}  // namespace ads

struct GameServiceSet {
    OptionsStore* options = nullptr;   // the player's options and key bindings
    const GameConfig* config = nullptr;
    AndroidBridge* android = nullptr;  // the intent bridge the share action talks to
    ads::MediationSdk* mediation = nullptr;
    ads::DirectAdNetwork* direct_ads = nullptr;
    ads::SimulatedAds* ads_simulation = nullptr;  // the desktop's simulated networks (its house ad)
    AdsTestControl* ads_control = nullptr;        // what the harness's "ads ..." commands drive
};

// Those of `engine`, kept with it: a new engine (a harness restart) starts with none.
GameServiceSet& game_services(Engine& engine);
// Those of the running engine; outside a run every pointer is null.
GameServiceSet& game_services();

}  // namespace rv
