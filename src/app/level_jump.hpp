#pragma once
// --level N and --autopilot: once the menu is up, the run goes straight into level N as the level grid
// would take it there (the choice is remembered as the grid remembers it; the unlocked levels stay as
// they are, so a jump to a locked level opens nothing up), and the autopilot may take the wheel as soon
// as the level's instructions are closed for it.
#include <functional>
#include <string_view>

#include "engine/engine.hpp"

namespace rv {

namespace Managers {
class GameManagerMaster;
}

class LevelJump {
public:
    // level 1..9; with autopilot, the instructions and the rating question are answered as a player
    // in a hurry would (start, later) and the autopilot drives the player's truck.
    LevelJump(int level, bool autopilot) : level_(level), autopilot_(autopilot) {}
    // Call before every frame; cheap once the truck is under way. When the level's success or fail
    // pop-up opens, prints one line with the outcome, the frame and the time left on the clock.
    void before_frame(Engine& engine);
    bool in_level() const { return stage_ >= Stage::InLevel; }
    // The level was asked for (as a press on the grid would ask) and its scene is not in yet.
    bool loading() const { return stage_ == Stage::Loading; }
    // The autopilot has taken the wheel (with autopilot only).
    bool driving() const { return stage_ >= Stage::Driving; }
    bool reported() const { return reported_; }
    // The level's scene could not be loaded: the jump can never reach it.
    bool failed() const { return menu_failed_ || (load_ && load_->failed()); }
    int level() const { return level_; }
    // Told of every press the jump makes on the level's pop-ups ("close-instructions", "rate-later")
    // and on a full-screen ad that covers the level ("close-ad"), in the frame it makes it, so that a
    // recording can make it again.
    std::function<void(std::string_view)> on_ui_step;
    // Makes a press recorded from a run with the autopilot; false when there is nothing to press.
    static bool press(std::string_view step);

private:
    enum class Stage { WaitForMenu, Loading, InLevel, Driving, Reported };
    int level_;
    bool autopilot_;
    Stage stage_ = Stage::WaitForMenu;
    bool reported_ = false;
    std::shared_ptr<AsyncLoad> load_;
    bool menu_failed_ = false;  // the menu the jump starts from could not be loaded
    Ref<Managers::GameManagerMaster> hud_;  // the level's HUD controller, found in its scene once
    void report_outcome();
    bool close_ad();
};

// The outcome line of a level reached any way (the player's way through the menu): once per end of a
// level, when its success or fail pop-up opens, the same line the jump prints. Call before every frame.
class LevelOutcomeWatch {
public:
    void before_frame();

private:
    bool reported_ = false;  // for the pop-up open now; a level played again reports again
};

}  // namespace rv
