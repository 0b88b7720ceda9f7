#pragma once
// The player's settings: master volume, fullscreen, render scale, driving-controls scheme (options.json)
// and the key bindings (input.json, the input mapping), both in the data directory and written with
// atomic writes whenever they change. A file that cannot be used is reported in one line, moved aside
// to FILE.bad and replaced by the defaults. One store serves a run of the game (game_services().options); the
// window applies changes as it hears options_changed, the options screen edits them.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/event.hpp"
#include "engine/input/input_mapping.hpp"

namespace rv {

struct GameOptions {
    float master_volume = 0.8f;  // 0..1
    bool fullscreen = false;
    float render_scale = 1.0f;  // 0.5, 0.75 or 1: the 3D frame's size against the window
    int control_scheme = 0;     // 0 touch buttons, 2 steering wheel
    // The HUD's additions, each of which a player can switch off.
    bool speedometer = true;    // speed and gear
    bool speed_in_mph = false;  // else km/h
    bool pace_readout = true;   // "on time by" / "late by"
    bool route_cue = true;      // the off-route and wrong-way sign and sound
    bool minimap = true;        // the corner map
    bool ghost = true;          // the best run's translucent truck driving beside the player's
    // The simulated ad networks show their full-screen ads; off, they answer every request as a
    // network with nothing to show does.
    bool ads = true;
    // The graphics preset, "low", "medium" or "high"; empty until one is chosen (by the player, or by
    // the automatic tuning on the first start).
    std::string graphics;
    bool graphics_tuned = false;  // the preset is the tuning's pick, not the player's own
    // How full the city's streets are: "off" (empty streets), "light" or "normal".
    std::string traffic = "light";
    static constexpr const char* kTrafficLevels[] = {"off", "light", "normal"};

    struct Switch {
        const char* key;  // its name in options.json
        bool GameOptions::*field;
    };
    static constexpr Switch kSwitches[] = {{"speedometer", &GameOptions::speedometer},
                                           {"speed_in_mph", &GameOptions::speed_in_mph},
                                           {"pace_readout", &GameOptions::pace_readout},
                                           {"route_cue", &GameOptions::route_cue},
                                           {"minimap", &GameOptions::minimap},
                                           {"ghost", &GameOptions::ghost},
                                           {"ads", &GameOptions::ads}};

    static constexpr float kRenderScales[] = {0.5f, 0.75f, 1.0f};
    std::string to_json() const;
    // Unknown keys and bad values are reported (file label, key, what is wrong) and keep their default.
    static GameOptions from_json(const std::string& text, const std::string& file_label,
                                 bool* broken = nullptr);
};

class OptionsStore {
  public:
    static constexpr const char* kFileName = "options.json";

    // Reads both files of the data directory (missing ones quietly give the defaults).
    void load(const std::filesystem::path& data_dir);
    bool loaded() const { return !dir_.empty(); }
    const std::filesystem::path& dir() const { return dir_; }

    const GameOptions& options() const { return options_; }
    const InputMapping& mapping() const { return mapping_; }
    // Each change is saved at once and then announced.
    void set_options(const GameOptions& o);
    void set_mapping(const InputMapping& m);

    Event<const GameOptions&> options_changed;

    // The options screen's graphics tuning: the window sets this and measures after the frame that
    // asked (a run without a window leaves it empty). What the last tuning chose and why, for the screen.
    std::function<void()> request_tuning;
    std::string tuning_message;

  private:
    std::filesystem::path dir_;
    GameOptions options_;
    InputMapping mapping_;
};

}  // namespace rv
