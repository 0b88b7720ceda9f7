/*
 * Lets the player bind wheel and pedal axes to the driving actions, trim them and switch rumble.
 * Calibrate() starts a capture for one row, and on_update() feeds it the device state until it
 * yields a binding, which replaces the row's axis in a copy of the mapping that goes back to the
 * store. Trims, clearing and the rumble switch edit a copy in the same way. refresh() runs each
 * frame and draws from the store, the capture and the live device state.
 */
#include "frontend/wheel_options_panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "services/options_store.hpp"
#include "services/game_service_set.hpp"

namespace rv {

namespace {

// Indexed by the same row as kRows, so the two lists must keep the same order and length.
constexpr const char* kRowNames[] = {"Gas", "Brake", "Steer left", "Steer right"};

void set_text(const Ref<TextLabel>& l, std::string text) {
    if (TextLabel* t = l.get()) t->text = std::move(text);
}

// The first wheel or pedal axis bound to the action: the one this page calibrates and trims.
int joy_axis_slot(const InputMapping& m, Action a) {
    // The index counts bindings of other kinds too, so it can be passed to rebind() and unbind()
    // as it stands. -1 means the action has no axis.
    const auto& list = m.bindings(a);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].kind == Binding::Kind::JoyAxis) return int(i);
    return -1;
}

// Rounds to the nearest whole number, so a small float error does not take a percent off.
int percent(float share) {
    return int(std::lround(share * 100));
}

}  // namespace

// Guards the indexing of kRows and kRowNames; `op` only names the caller in the warning.
bool WheelOptionsPanel::row_ok(int row, const char* op) const {
    if (row >= 0 && row < int(std::size(kRows))) return true;
    log_warning("{}: WheelOptionsPanel.{}: no row {} (0 to {})", object().path(), op, row, std::size(kRows) - 1);
    return false;
}

// A capture left running when the page was hidden is cancelled, so it does not go on when the page
// is shown again.
void WheelOptionsPanel::on_enable() {
    capture_.cancel();
    refresh();
}

// Only starts the capture; the mapping stays as it is until on_update() gets a result. With no
// device there is nothing to capture, so a capture in progress is cancelled too.
void WheelOptionsPanel::Calibrate(int row) {
    if (!row_ok(row, "Calibrate")) return;
    InputService* in = services().input;
    const InputState* state = in ? in->device_state() : nullptr;
    if (!state || state->joystick_count() == 0) {
        capture_.cancel();
        set_text(hint_text, "No wheel or pedals are plugged in");
        return;
    }
    calibrating_ = row;
    capture_.start(*state);
    refresh();
}

// Changes the dead zone and range of the row's first axis by the given steps. An action without an
// axis has nothing to trim and is left alone.
void WheelOptionsPanel::trim(int row, float dead_delta, float range_delta) {
    if (!row_ok(row, "trim")) return;
    OptionsStore* store = game_services().options;
    if (!store) return;
    InputMapping m = store->mapping();
    const Action a = kRows[row];
    const int slot = joy_axis_slot(m, a);
    if (slot < 0) {
        set_text(hint_text, fmt::format("{}: set its axis first", kRowNames[row]));
        return;
    }
    Binding b = m.bindings(a)[size_t(slot)];
    // Rounding to hundredths keeps float errors from adding up over many small steps; the clamp
    // holds the result between 0 and kMaxDeadZone.
    b.dead_zone = std::clamp(std::round((b.dead_zone + dead_delta) * 100) / 100, 0.0f, Binding::kMaxDeadZone);
    // A step of the dead zone alone passes 0 here and leaves the full point exactly where it was.
    if (range_delta != 0) {
        // The rest stays where it is; the full point moves along the axis, never past its end.
        const float dir = b.to >= b.from ? 1.0f : -1.0f;
        // The distance from the rest point to the end of the axis, which runs from -1 to 1. With a
        // rest of 0 and a full point of 0.8, a step of 0.1 gives a range of 0.9 within a room of
        // 1. A pedal from 1 down to -1 has a room of 2; a step of -0.1 gives 1.9 and a full point
        // of -0.9.
        const float room = dir > 0 ? 1.0f - b.from : b.from + 1.0f;
        const float range = std::clamp(std::fabs(b.to - b.from) + range_delta, Binding::kMinRange, room);
        b.to = b.from + dir * range;
    }
    m.rebind(a, size_t(slot), b);
    store->set_mapping(m);
    refresh();
}

// The new setting is in the store before the pulse is asked for, and switching off sends none.
void WheelOptionsPanel::ToggleRumble() {
    OptionsStore* store = game_services().options;
    if (!store) return;
    InputMapping m = store->mapping();
    m.set_rumble(!m.rumble());
    store->set_mapping(m);
    // Felt at once where it was switched on, so the player knows it works.
    if (m.rumble())
        if (InputService* in = services().input) in->rumble(0.5f, 0.5f, 200);
    refresh();
}

// Removes all axes of the listed actions, not just the first of each, and leaves their keys alone.
// The slot is looked up again after each removal because the later bindings move down.
void WheelOptionsPanel::ClearAxes() {
    OptionsStore* store = game_services().options;
    if (!store) return;
    InputMapping m = store->mapping();
    for (Action a : kRows)
        for (int slot = joy_axis_slot(m, a); slot >= 0; slot = joy_axis_slot(m, a)) m.unbind(a, size_t(slot));
    store->set_mapping(m);
    capture_.cancel();
    refresh();
}

// Without a device state an active capture simply waits. Escape is tested before the capture is
// fed, so cancelling leaves the old binding in place.
void WheelOptionsPanel::on_update() {
    InputService* in = services().input;
    const InputState* state = in ? in->device_state() : nullptr;
    if (capture_.active() && state) {
        if (in->key_down("escape")) {
            capture_.cancel();
        } else if (auto b = capture_.update(*state); b && game_services().options) {
            OptionsStore& store = *game_services().options;
            InputMapping m = store.mapping();
            const Action a = kRows[calibrating_];
            const int slot = joy_axis_slot(m, a);
            if (slot >= 0) b->dead_zone = m.bindings(a)[size_t(slot)].dead_zone;  // a trim made stays
            // Replaces the row's axis where there is one. Otherwise the slot is one past the end
            // of the list, so the axis is added beside the action's keys.
            m.rebind(a, slot >= 0 ? size_t(slot) : m.bindings(a).size(), *b);
            store.set_mapping(m);
        }
    }
    // Every frame: the live readouts follow the wheel and the pedals as the player moves them.
    refresh();
}

// Redraws all rows and the hint. The text lists may be shorter than the rows; a row without a
// label is skipped.
void WheelOptionsPanel::refresh() {
    OptionsStore* store = game_services().options;
    if (!store) return;
    const InputMapping& m = store->mapping();
    InputService* in = services().input;
    const InputState* state = in ? in->device_state() : nullptr;
    for (size_t row = 0; row < std::size(kRows); ++row) {
        const int slot = joy_axis_slot(m, kRows[row]);
        // Points into the store's own mapping, which is read here by reference and not changed
        // during the redraw.
        const Binding* b = slot >= 0 ? &m.bindings(kRows[row])[size_t(slot)] : nullptr;
        std::string axis = "SET";
        // The row being calibrated shows the prompt even if it has an axis. Otherwise a bound row
        // names its joystick counted from 1, the axis, a sign for the direction from rest to full,
        // and the live value, 0 without a device state.
        if (calibrating() == int(row))
            axis = "move it...";
        else if (b)
            axis = fmt::format("joy {} axis {}{}  {}%", b->joystick + 1, b->index, b->to >= b->from ? "+" : "-",
                               state ? percent(b->value(*state)) : 0);
        if (row < axis_texts.size()) set_text(axis_texts[row], axis);
        if (row < dead_texts.size()) set_text(dead_texts[row], b ? fmt::format("{}%", percent(b->dead_zone)) : "-");
        // The whole axis is 2 long, hence the half: from -1 to 1 reads 100%, from 0 to 0.9 reads
        // 45%.
        if (row < range_texts.size())
            set_text(range_texts[row], b ? fmt::format("{}%", percent(std::fabs(b->to - b->from) / 2)) : "-");
    }
    set_text(rumble_text, m.rumble() ? "On" : "Off");
    // The prompt of a running capture goes first, then the notice that nothing is plugged in, then
    // the count of devices.
    if (calibrating() >= 0)
        set_text(hint_text, fmt::format("{}: move the wheel or pedal as far as full, then let go (Escape: keep)",
                                        kRowNames[calibrating()]));
    else if (!state || state->joystick_count() == 0)
        set_text(hint_text, "No wheel or pedals are plugged in");
    else
        set_text(hint_text, fmt::format("{} wheel / pedal set{} plugged in: SET an action to pick its axis",
                                        state->joystick_count(), state->joystick_count() == 1 ? "" : "s"));
}

void WheelOptionsPanel::reflect(TypeBuilder<WheelOptionsPanel>& t) {
    t.field("axis_texts", &WheelOptionsPanel::axis_texts)
        .field("dead_texts", &WheelOptionsPanel::dead_texts)
        .field("range_texts", &WheelOptionsPanel::range_texts);
    t.field("rumble_text", &WheelOptionsPanel::rumble_text).field("hint_text", &WheelOptionsPanel::hint_text);
    // Has a getter and no setter; a calibration is started through Calibrate(), which checks the
    // row and the devices.
    t.property<int>("calibrating", [](const WheelOptionsPanel& p) { return p.calibrating(); });
    t.op("Calibrate", &WheelOptionsPanel::Calibrate).op("ClearAxes", &WheelOptionsPanel::ClearAxes);
    t.op("DeadZoneUp", &WheelOptionsPanel::DeadZoneUp).op("DeadZoneDown", &WheelOptionsPanel::DeadZoneDown);
    t.op("RangeUp", &WheelOptionsPanel::RangeUp).op("RangeDown", &WheelOptionsPanel::RangeDown);
    t.op("ToggleRumble", &WheelOptionsPanel::ToggleRumble);
}

}  // namespace rv
