/*
 * Runs the levels on the shared LevelState: each set-up operation hands set_up() a row of the
 * level table, which places the truck, shows the objects and points the route line. on_update()
 * then counts the remaining time down while the counting flag is set, and turns a spent clock into
 * a loss. Wins and losses both pass through end_level(), whose ended flag lets only the first one
 * by, and then start a routine that waits before asking the HUD controller for the pop-up.
 * on_create() has to run before a set-up, because it finds the route line and the trucks' agents
 * that set_up() uses.
 */
#include "mission/level_manager.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/render/render_components.hpp"
#include "engine/statics.hpp"
#include "engine/time.hpp"
#include "guidance/draw_navigation_path.hpp"
#include "mission/game_manager_master.hpp"
#include "services/game_container.hpp"
#include "services/progress_keys.hpp"
#include "vehicle/chase_camera.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv::Managers {

namespace {

constexpr double kPopUpDelaySeconds = 5;  // real time, so it runs out while the game is paused

// Looks the controller up afresh on each call and may return null, so callers test the result; the
// reason passed in tells the log what is being skipped.
GameManagerMaster* hud(const char* why) {
    GameManagerMaster* g = GameManagerMaster::instance.get();
    if (!g) log_warning("LevelManager: no HUD controller in the scene; {}", why);
    return g;
}

// "{0:D1}" of a negative number keeps its sign in front of the zero-padded digits.
std::string digits(int64_t v, int width) {
    // The width counts digits without the sign: -5 at width 2 gives "-05", where a plain
    // zero-padded format would count the sign and give "-5".
    return v < 0 ? fmt::format("-{:0{}d}", -v, width) : fmt::format("{:0{}d}", v, width);
}

}  // namespace

// Rounding comes before the split, so the two parts cannot disagree: 59.9996 s becomes 60000 ms
// and reads "1:00". 150.4 s reads "2:30".
std::string format_clock(float seconds) {
    // A time span to the nearest millisecond; its minutes within the hour and seconds within the
    // minute, both truncated toward zero as the span's components are.
    const int64_t ms = std::llround(double(seconds) * 1000.0);
    // Whole hours drop out: 3725 s is 62 minutes, which leaves 2, so the text is "2:05".
    const int64_t minutes = (ms / 60000) % 60;
    const int64_t secs = (ms / 1000) % 60;
    return digits(minutes, 1) + ":" + digits(secs, 2);
}

// One row of the level table.
struct LevelManager::Row {
    // The number given to the level state and named in the logs; it is one more than the row's
    // index in kRows.
    int level;
    float limit;
    // Pointers to members, not to objects: the table is static, and set_up() resolves a row
    // against its own manager with this->*.
    Ref<SceneObject> LevelManager::*truck;
    Ref<SceneObject> LevelManager::*start;
    Ref<SceneObject> LevelManager::*objects;
    Ref<NavAgent> LevelManager::*navigator;
    const char* text;
};

namespace {
using LM = LevelManager;
}

// The state is attached to the engine and not owned here, so the HUD controller and this class
// work on the same object.
LevelState& LevelManager::state() const { return level_state_of(engine()); }

// ---- lifecycle ----

void LevelManager::on_create() {
    // A second level manager destroys itself; the rest of its creation still runs, but the level's
    // state stays the first one's.
    const bool keeper = !instance || instance.get() == this;
    if (!instance) {
        instance = this;
        // Joining comes before set_route() below: it may reset a state left without holders, and
        // that reset clears the route.
        state().join_as_keeper(*this);
    } else if (instance.get() != this) {
        destroy(object());
    }
    // An unset m_GameManager and one without the component both give a null route; set_up() then
    // skips all its route steps, the enabling of the agent included.
    SceneObject* gm = m_GameManager.get();
    DrawNavigationPath* route = gm ? gm->get_component<DrawNavigationPath>() : nullptr;
    if (keeper) state().set_route(route);
    if (!route)
        log_warning("LevelManager on {}: m_GameManager carries no DrawNavigationPath", object().path());

    struct TruckSlot {
        Ref<SceneObject> LM::*truck;
        Ref<NavAgent> LM::*navigator;
        const char* name;
    };
    // Agents belong to trucks, not levels: six trucks serve nine levels, so one agent can be used
    // by two rows.
    static constexpr TruckSlot kTrucks[] = {
        {&LM::m_TruckOne, &LM::m_TruckOneNavigator, "m_TruckOne"},
        {&LM::m_TruckTwo, &LM::m_TruckTwoNavigator, "m_TruckTwo"},
        {&LM::m_TruckThree, &LM::m_TruckThreeNavigator, "m_TruckThree"},
        {&LM::m_TruckFour, &LM::m_TruckFourNavigator, "m_TruckFour"},
        {&LM::m_TruckFive, &LM::m_TruckFiveNavigator, "m_TruckFive"},
        {&LM::m_TruckSix, &LM::m_TruckSixNavigator, "m_TruckSix"},
    };
    for (const TruckSlot& s : kTrucks) {
        SceneObject* truck = (this->*s.truck).get();
        SceneObject* nav = truck ? truck->find_child("Navigator") : nullptr;
        // A failed lookup stores null and is only logged. The level can still be set up; the route
        // line is then given a null agent.
        this->*s.navigator = nav ? nav->get_component<NavAgent>() : nullptr;
        if (!(this->*s.navigator))
            log_warning("LevelManager on {}: {} has no child Navigator with a NavAgent", object().path(),
                        s.name);
    }
}

void LevelManager::on_update() {
    LevelState& s = state();
    // Once a level has ended, neither the clock nor its label is touched here, even if the
    // counting flag is set again.
    if (!s.counting() || s.ended()) return;
    if (s.remaining_time() > 0) {
        const float timer = s.remaining_time() - delta_time();
        // The step that crosses zero only stores the value, and the loss follows on the next
        // update: 0.01 s left less a 0.02 s step gives -0.01, which still reads "0:00".
        s.set_remaining_time(timer);
        // The clock shows whole seconds: it is written out again only when they change (or when
        // something else wrote over it).
        if (TextLabel* t = m_TimerText.get()) {
            // Rounded the same way as in format_clock(), so the number compared and the text
            // change on the same update: 12.9996 s counts as 13 in both.
            const int64_t shown = std::llround(double(timer) * 1000.0) / 1000;
            if (shown != clock_shown_ || t->text != clock_text_) {
                clock_text_ = format_clock(timer);
                clock_shown_ = shown;
                t->text = clock_text_;
            }
        }
        return;
    }
    // Reached with zero or less on the clock. LevelFailed() clears the counting flag and sets the
    // ended one, so the check at the top keeps later updates from coming here again.
    if (TextLabel* t = m_TimerText.get()) t->object().set_active(false);
    LevelFailed();
}

// ---- level set-up ----

void LevelManager::set_up(const Row& row) {
    // The ended flag and the clock are reset before the references are checked. A row that fails
    // the check therefore has these two changed, while the player, the level number and the route
    // stay as they were.
    state().set_ended(false);
    state().set_remaining_time(row.limit);
    SceneObject* truck = (this->*row.truck).get();
    SceneObject* start = (this->*row.start).get();
    SceneObject* group = (this->*row.objects).get();
    NavAgent* agent = (this->*row.navigator).get();
    // Only these three are required. A missing chase camera, route line, agent or HUD controller
    // costs its own part and the set-up goes on.
    if (!truck || !start || !group) {
        log_warning(
            "LevelManager on {}: level {} lacks its truck, start transform or object group; it is "
            "not set up",
            object().path(), row.level);
        return;
    }
    truck->set_active(true);
    VehicleController* vehicle = truck->get_component<VehicleController>();
    ChaseCamera* chase = m_Camera ? m_Camera->get_component<ChaseCamera>() : nullptr;
    if (chase)
        chase->set_target(vehicle);
    else
        log_warning("LevelManager on {}: m_Camera has no ChaseCamera", object().path());
    truck->transform().set_position(start->transform().position());
    truck->transform().set_rotation(start->transform().rotation());
    // Sent after both position and rotation are written, so listeners read the final pose.
    engine().object_teleported.emit(*truck);
    group->set_active(true);

    if (DrawNavigationPath* route = state().route()) {
        // The order of the group's children matters: child 1 is taken as the destination, whatever
        // it is called.
        route->target = group->child(1);
        if (!route->target)
            log_warning("LevelManager on {}: m_L{}Objects has no child 1 to drive to", object().path(),
                        row.level);
        // The target and the agent are in place before the route line is enabled.
        if (agent) agent->set_enabled(true);
        route->agent = agent;
        route->set_enabled(true);
    }
    // From here on the state names this truck, and end_level() freezes whichever truck the state
    // names.
    state().set_player(truck);
    state().set_level(row.level);
    if (GameManagerMaster* g = hud("the instructions are not shown")) g->SetInstructions(row.text, true);
}

// The level table, levels 1 to 9 in order.
const LevelManager::Row LevelManager::kRows[9] = {
    {1, keys::kLevelTimeLimits[0], &LM::m_TruckOne, &LM::m_L1StartPosition, &LM::m_L1Objects, &LM::m_TruckOneNavigator,
     "You have arrived to the city, now transport goods to Harry's store down to high way!"},
    {2, keys::kLevelTimeLimits[1], &LM::m_TruckTwo, &LM::m_L2StartPosition, &LM::m_L2Objects, &LM::m_TruckTwoNavigator,
     "Transport raw goods to Peter's warehouse!"},
    {3, keys::kLevelTimeLimits[2], &LM::m_TruckThree, &LM::m_L3StartPosition, &LM::m_L3Objects, &LM::m_TruckThreeNavigator,
     "Carefully Transport fragile cargo to glass factory! Avoid any collision."},
    {4, keys::kLevelTimeLimits[3], &LM::m_TruckFour, &LM::m_L4StartPosition, &LM::m_L4Objects, &LM::m_TruckFourNavigator,
     "Transport hardware cargo to Centeral shopping store! you can always find short cuts along the way to "
     "reach on time."},
    {5, keys::kLevelTimeLimits[4], &LM::m_TruckFive, &LM::m_L5StartPosition, &LM::m_L5Objects, &LM::m_TruckFiveNavigator,
     "Your Oil taker has collided with other vehicle, its tank leaking gas, take it to nearby repair shop!"},
    {6, keys::kLevelTimeLimits[5], &LM::m_TruckSix, &LM::m_L6StartPosition, &LM::m_L6Objects, &LM::m_TruckSixNavigator,
     "Transport non-functional ambulans to workshop for repairs!"},
    {7, keys::kLevelTimeLimits[6], &LM::m_TruckThree, &LM::m_L7StartPosition, &LM::m_L7Objects, &LM::m_TruckThreeNavigator,
     "Take imported fartilizers to Jimmy's farm outside city!"},
    {8, keys::kLevelTimeLimits[7], &LM::m_TruckOne, &LM::m_L8StartPosition, &LM::m_L8Objects, &LM::m_TruckOneNavigator,
     "Transport new furniture to marry's house in Residential Block D!"},
    {9, keys::kLevelTimeLimits[8], &LM::m_TruckFour, &LM::m_L9StartPosition, &LM::m_L9Objects, &LM::m_TruckFourNavigator,
     "Transport raw goods to Peter's warehouse!"},
};

// Level n uses kRows[n - 1]; a change in the order of the table would change what these operations
// set up.
void LevelManager::LevelOne() {
    set_up(kRows[0]);
}
void LevelManager::LevelTwo() {
    set_up(kRows[1]);
}
void LevelManager::LevelThree() {
    set_up(kRows[2]);
}
void LevelManager::LevelFour() {
    set_up(kRows[3]);
}
void LevelManager::LevelFive() {
    set_up(kRows[4]);
}
void LevelManager::LevelSix() {
    set_up(kRows[5]);
}
// Drives the truck of level 3 again with its own start, objects and limit; levels 8 and 9 likewise
// share the trucks of levels 1 and 4.
void LevelManager::LevelSeven() {
    set_up(kRows[6]);
}
void LevelManager::LevelEight() {
    set_up(kRows[7]);
}
void LevelManager::LevelNine() {
    set_up(kRows[8]);
}

// Changes the number alone. The table has nine rows, so the truck, the clock and the ended flag
// stay as they were.
void LevelManager::LevelTen() {
    state().set_level(10);
}

// ---- outcome ----

bool LevelManager::end_level() {
    // A level ends once: a second zone, a tag listed twice or the clock running out during the wait
    // would otherwise play a second sound, ask for a second video and stack a second pop-up.
    if (state().ended()) return false;
    // Stays set until set_up() clears it or a script writes levelEnded.
    state().set_ended(true);

    // Found before the cameras are switched, because its cull distances may be copied below.
    // Without one, both the copying and the switching off are skipped.
    Camera* driving = nullptr;
    if (SceneObject* dc = m_Camera.get()) driving = dc->get_component_in_children<Camera>();
    if (SceneObject* sc = m_SuccessCam.get()) {
        if (Camera* cam = sc->get_component_in_children<Camera>()) {
            cam->set_enabled(true);
            // The orbit round the truck shows the streets the driving camera showed, with the same
            // per-layer distances: without them it drew four times the triangles behind the pop-up.
            const bool own = std::any_of(cam->cull_distances.begin(), cam->cull_distances.end(),
                                         [](float d) { return d > 0; });
            // One distance above zero is enough for the camera to keep its own list: 0, 0, 150
            // stays, while all zeros are replaced by the driving camera's.
            if (driving && !own) cam->cull_distances = driving->cull_distances;
        } else
            log_warning("LevelManager on {}: m_SuccessCam holds no camera", object().path());
        sc->set_active(true);
    } else {
        log_warning("LevelManager on {}: m_SuccessCam is not set", object().path());
    }
    if (driving) driving->set_enabled(false);
    if (SceneObject* p = m_Path.get()) p->set_active(false);
    if (SceneObject* h = m_HelmCanvas.get()) h->set_active(false);

    // Ending a level does not stop time, so an unfrozen truck could roll on during the wait for
    // the pop-up.
    if (SceneObject* player = state().player()) {
        // The truck's own body is frozen first and then those found through its children; freezing
        // a body twice changes nothing, so an overlap between the two does no harm.
        if (RigidBody* body = player->get_component<RigidBody>()) body->set_constraints(FreezeAll);
        std::vector<RigidBody*> bodies;
        player->get_components_in_children<RigidBody>(bodies);
        for (RigidBody* b : bodies) b->set_constraints(FreezeAll);
        if (VehicleController* v = player->get_component<VehicleController>()) v->kill_engine();
    }
    return true;
}

// The counting flag is cleared even when the level has already ended; the rest runs only for the
// first outcome.
void LevelManager::LevelFailed() {
    state().set_counting(false);
    if (!end_level()) return;
    // end() tells the phase listeners, so it follows end_level(): they find the ended flag set and
    // the truck frozen.
    state().end(LevelOutcome::Lost);
    if (GameManagerMaster* g = hud("no fail sound")) g->PlayFail();
    if (GameContainer* gc = GameContainer::Instance()) gc->ShowVideoAd();
    start_routine(FailWait());
}

// A call after the level has ended returns before it touches the clock, the outcome or the sound,
// so a win cannot replace a loss.
void LevelManager::LevelSuccessfull() {
    if (!end_level()) return;
    state().set_counting(false);  // the clock keeps the time that was left at the win
    state().end(LevelOutcome::Won);
    if (GameManagerMaster* g = hud("no win sound")) g->PlayWin();
    if (GameContainer* gc = GameContainer::Instance()) gc->ShowVideoAd();
    // The wait runs as a routine, so this call returns without blocking the game.
    start_routine(SuccessWait());
}

Routine LevelManager::SuccessWait() {
    co_await wait_seconds_realtime(kPopUpDelaySeconds);
    // The controller is looked up after the wait; a pointer taken before it could outlive its
    // object.
    if (GameManagerMaster* g = hud("no success pop-up")) g->ShowSuccessPopUp();
}

Routine LevelManager::FailWait() {
    co_await wait_seconds_realtime(kPopUpDelaySeconds);
    if (GameManagerMaster* g = hud("no fail pop-up")) g->ShowFailPopUp();
}

// Changes no state here: the restart is left to the HUD controller, and without one only a log
// line results.
void LevelManager::LevelRestart() {
    if (GameManagerMaster* g = hud("the level cannot restart")) g->RestartButton();
}

void LevelManager::TriggerSuccess() {
    LevelSuccessfull();
}

// Unlike LevelFailed(), this records no loss and starts no sound, video or pop-up wait; it goes
// straight to the restart.
void LevelManager::TriggerFail() {
    LevelRestart();
}

// ---- reflection ----

void LevelManager::reflect(TypeBuilder<LevelManager>& t) {
    static std::once_flag once;
    // Registered once however often reflect() runs. The reset clears the reference by which
    // on_create() tells the first manager from a second.
    std::call_once(once, [] { register_static_reset([] { instance.reset(); }); });
    t.static_field("instance", &LM::instance);
    // Scenes and scripts use the quoted names, so renaming a member must leave its string as it
    // is.
    t.field("m_L1StartPosition", &LM::m_L1StartPosition).field("m_L1Objects", &LM::m_L1Objects);
    t.field("m_L2StartPosition", &LM::m_L2StartPosition).field("m_L2Objects", &LM::m_L2Objects);
    t.field("m_L3StartPosition", &LM::m_L3StartPosition).field("m_L3Objects", &LM::m_L3Objects);
    t.field("m_L4StartPosition", &LM::m_L4StartPosition).field("m_L4Objects", &LM::m_L4Objects);
    t.field("m_L5StartPosition", &LM::m_L5StartPosition).field("m_L5Objects", &LM::m_L5Objects);
    t.field("m_L6StartPosition", &LM::m_L6StartPosition).field("m_L6Objects", &LM::m_L6Objects);
    t.field("m_L7StartPosition", &LM::m_L7StartPosition).field("m_L7Objects", &LM::m_L7Objects);
    t.field("m_L8StartPosition", &LM::m_L8StartPosition).field("m_L8Objects", &LM::m_L8Objects);
    t.field("m_L9StartPosition", &LM::m_L9StartPosition).field("m_L9Objects", &LM::m_L9Objects);
    t.field("m_TruckOne", &LM::m_TruckOne).field("m_TruckTwo", &LM::m_TruckTwo);
    t.field("m_TruckThree", &LM::m_TruckThree).field("m_TruckFour", &LM::m_TruckFour);
    t.field("m_TruckFive", &LM::m_TruckFive).field("m_TruckSix", &LM::m_TruckSix);
    using SceneRef = Ref<SceneObject>;
    // No member stands behind this name: reads and writes go to the level state. Writing it swaps
    // the reference and does not place the truck.
    t.property<SceneRef>(
        "m_Player", [](const LM& lm) { return lm.state().player_ref(); },
        [](LM& lm, const SceneRef& truck) { lm.state().set_player(truck); });
    t.field("m_Camera", &LM::m_Camera);
    t.field("m_SuccessCam", &LM::m_SuccessCam).field("m_Path", &LM::m_Path);
    t.field("m_HelmCanvas", &LM::m_HelmCanvas).field("m_TimerText", &LM::m_TimerText);
    t.property<int32_t>(
        "currentLevel", [](const LM& lm) { return lm.current_level(); },
        [](LM& lm, const int32_t& level) { lm.state().set_level(level); });
    // Writing zero or less while the countdown runs loses the level on the next update.
    t.property<float>(
        "timer", [](const LM& lm) { return lm.remaining_time(); },
        [](LM& lm, const float& seconds) { lm.state().set_remaining_time(seconds); });
    t.field("m_GameManager", &LM::m_GameManager);
    t.property<bool>(
        "countingTime", [](const LM& lm) { return lm.counting_time(); },
        [](LM& lm, const bool& on) { lm.state().set_counting(on); });
    using RouteRef = Ref<DrawNavigationPath>;
    t.property<RouteRef>(
        "drawNavigationPath", [](const LM& lm) { return lm.state().route_ref(); },
        [](LM& lm, const RouteRef& route) { lm.state().set_route(route); });
    // on_create() writes the six agents from the trucks' children, so values set before it are
    // replaced.
    t.field("m_TruckOneNavigator", &LM::m_TruckOneNavigator)
        .field("m_TruckTwoNavigator", &LM::m_TruckTwoNavigator);
    t.field("m_TruckThreeNavigator", &LM::m_TruckThreeNavigator)
        .field("m_TruckFourNavigator", &LM::m_TruckFourNavigator);
    t.field("m_TruckFiveNavigator", &LM::m_TruckFiveNavigator)
        .field("m_TruckSixNavigator", &LM::m_TruckSixNavigator);
    // Writing true stops the countdown and blocks both outcomes; writing false lets an outcome run
    // again without a set-up.
    t.property<bool>(
        "levelEnded", [](const LM& lm) { return lm.level_ended(); },
        [](LM& lm, const bool& ended) { lm.state().set_ended(ended); });

    t.op("LevelOne", &LM::LevelOne).op("LevelTwo", &LM::LevelTwo).op("LevelThree", &LM::LevelThree);
    t.op("LevelFour", &LM::LevelFour).op("LevelFive", &LM::LevelFive).op("LevelSix", &LM::LevelSix);
    t.op("LevelSeven", &LM::LevelSeven).op("LevelEight", &LM::LevelEight).op("LevelNine", &LM::LevelNine);
    t.op("LevelTen", &LM::LevelTen);
    t.op("LevelSuccessfull", &LM::LevelSuccessfull).op("LevelFailed", &LM::LevelFailed);
    // These hold only the wait and the pop-up; freezing the truck and recording the outcome belong
    // to the operations above.
    t.op("SuccessWait", &LM::SuccessWait).op("FailWait", &LM::FailWait);
    t.op("LevelRestart", &LM::LevelRestart);
    t.op("TriggerSuccess", &LM::TriggerSuccess).op("TriggerFail", &LM::TriggerFail);
}

}  // namespace rv::Managers
