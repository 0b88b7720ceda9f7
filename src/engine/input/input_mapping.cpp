/*
 * Turns the player's raw input into strengths and presses of game actions, and stores the bindings
 * as JSON. One process-wide table holds the registered actions; each mapping keeps its own binding
 * lists, indexed by the same action id and filled up from the table when it is queried. A query
 * walks the action's list and asks each binding for its value in an InputState. Binding text is
 * the shared format of file and rebinding: parse() reads what text() writes. The table has to be
 * registered before load(), since a file that names an action not in it is rejected as a whole.
 */
#include "engine/input/input_mapping.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>

#include "engine/atomic_file.hpp"
#include "engine/json_text.hpp"
#include "engine/log.hpp"

namespace rv {
namespace {

// The table is built on first use, so a call made during static initialisation of another source
// file still finds a constructed vector.
std::vector<ActionEntry>& action_table() {
    static std::vector<ActionEntry> table;
    return table;
}

constexpr int kFileVersion = 1;
constexpr float kStickDeadZone = 0.15f;
constexpr float kTriggerDeadZone = 0.05f;

// Rescales what lies past the dead zone so that the result starts at 0 instead of jumping. With
// dead = 0.15, an input of 0.575 gives 0.425 / 0.85 = 0.5 and an input of 1 gives 1. Negative
// input gives 0, which is how the wrong direction of a stick drops out.
float beyond_dead_zone(float v, float dead) {
    return v <= dead ? 0.0f : std::min(1.0f, (v - dead) / (1.0f - dead));
}

}  // namespace

// Replaces the table as a whole. Mappings that already exist keep their lists by id, so a later
// table must keep the earlier actions in their places and add new ones at the end.
void register_actions(std::vector<ActionEntry> table) { action_table() = std::move(table); }

int action_count() { return int(action_table().size()); }

std::string_view action_name(Action action) {
    const int i = int(action);
    return i >= 0 && i < action_count() ? std::string_view(action_table()[size_t(i)].name)
                                        : std::string_view("unknown");
}

std::optional<Action> action_from_name(std::string_view name) {
    for (int i = 0; i < action_count(); ++i)
        if (action_table()[size_t(i)].name == name) return Action(i);
    return std::nullopt;
}

// If several entries are marked as back, the one with the lowest id is returned.
std::optional<Action> back_action() {
    for (int i = 0; i < action_count(); ++i)
        if (action_table()[size_t(i)].back) return Action(i);
    return std::nullopt;
}

namespace {

// Accepts the whole text or nothing: trailing characters fail the end check, and a minus sign
// parses but the result must lie in 0..limit-1. Three characters cannot overflow an int. `out` may
// already be overwritten when this returns false, so callers drop the binding then.
bool parse_int(std::string_view text, int limit, int& out) {
    if (text.empty() || text.size() > 3) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out >= 0 && out < limit;
}

bool parse_float(std::string_view text, float& out) {
    if (text.empty() || text.size() > 24) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // from_chars also accepts "inf" and "nan", which would slip through or upset the later range
    // checks; isfinite stops them here.
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

// "joy0:button3", "joy1:axis2:from=-1:to=1:dead=0.05" (the calibration words optional, any order).
std::optional<Binding> parse_joystick(std::string_view text) {
    // The caller has checked for "joy". For "joy1:axis2:from=-1" the slot is 1, `what` becomes
    // "axis2" and `text` is left as ":from=-1", so the remainder is either empty or begins with a
    // colon.
    text.remove_prefix(3);
    const size_t colon = text.find(':');
    Binding b;
    if (colon == std::string_view::npos || !parse_int(text.substr(0, colon), 8, b.joystick)) return std::nullopt;
    text.remove_prefix(colon + 1);
    std::string_view what = text.substr(0, text.find(':'));
    text.remove_prefix(what.size());
    if (what.starts_with("button")) {
        // A button takes no calibration words, so anything left after it makes the text invalid.
        if (!text.empty() || !parse_int(what.substr(6), InputState::kJoystickButtons, b.index)) return std::nullopt;
        b.kind = Binding::Kind::JoyButton;
        return b;
    }
    if (!what.starts_with("axis") || !parse_int(what.substr(4), InputState::kJoystickAxes, b.index))
        return std::nullopt;
    b.kind = Binding::Kind::JoyAxis;
    bool seen[3] = {false, false, false};
    // Each round takes off one ":name=value". A trailing colon yields an empty word, which has no
    // '=' and fails.
    while (!text.empty()) {
        text.remove_prefix(1);  // the ':'
        std::string_view word = text.substr(0, text.find(':'));
        text.remove_prefix(word.size());
        const size_t eq = word.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        const std::string_view name = word.substr(0, eq);
        const int slot = name == "from" ? 0 : name == "to" ? 1 : name == "dead" ? 2 : -1;
        float* field = slot == 0 ? &b.from : slot == 1 ? &b.to : &b.dead_zone;
        // The order of the tests matters: an unknown name has slot -1 and must be refused before
        // seen[slot] is read. A word given twice is refused too.
        if (slot < 0 || seen[slot] || !parse_float(word.substr(eq + 1), *field)) return std::nullopt;
        seen[slot] = true;
    }
    // `to` may be less than `from`, which reverses the axis. The minimum distance keeps the
    // division in value() from magnifying noise over a tiny range. Words that were left out are
    // checked with their default values.
    if (b.from < -1 || b.from > 1 || b.to < -1 || b.to > 1 || std::fabs(b.to - b.from) < Binding::kMinRange ||
        b.dead_zone < 0 || b.dead_zone > Binding::kMaxDeadZone)
        return std::nullopt;
    return b;
}

}  // namespace

// The prefix decides the kind, and text without a known prefix is looked up as a key name.
std::optional<Binding> Binding::parse(std::string_view text) {
    if (text.starts_with("joy")) return parse_joystick(text);
    if (text.starts_with("button:")) {
        auto b = pad_button_from_name(text.substr(7));
        if (!b) return std::nullopt;
        return of_button(*b);
    }
    if (text.starts_with("axis:")) {
        std::string_view name = text.substr(5);
        int dir = 1;
        // The sign is optional: "axis:left_x" means the same as "axis:left_x+", and text() writes
        // the second form.
        if (name.ends_with('+') || name.ends_with('-')) {
            dir = name.back() == '-' ? -1 : 1;
            name.remove_suffix(1);
        }
        auto a = pad_axis_from_name(name);
        if (!a) return std::nullopt;
        bool trigger = *a == PadAxis::TriggerLeft || *a == PadAxis::TriggerRight;
        if (trigger && dir < 0) return std::nullopt;  // a trigger has no other way to go
        return of_axis(*a, dir);
    }
    auto k = key_from_name(text);
    if (!k) return std::nullopt;
    return of_key(*k);
}

// Writes only the fields that count for the kind, and operator== compares these texts, so leftover
// values in unused fields do not make two bindings differ. Floats are printed in the shortest form
// that reads back to the same value.
std::string Binding::text() const {
    switch (kind) {
        case Kind::Key:
            return std::string(key_name(key));
        case Kind::PadButton:
            return fmt::format("button:{}", pad_button_name(button));
        case Kind::PadAxis: {
            bool trigger = axis == PadAxis::TriggerLeft || axis == PadAxis::TriggerRight;
            return fmt::format("axis:{}{}", pad_axis_name(axis), trigger ? "" : direction < 0 ? "-" : "+");
        }
        case Kind::JoyButton:
            return fmt::format("joy{}:button{}", joystick, index);
        case Kind::JoyAxis:
            return fmt::format("joy{}:axis{}:from={}:to={}:dead={}", joystick, index, from, to, dead_zone);
    }
    return {};
}

float Binding::value(const InputState& state, bool previous_frame) const {
    switch (kind) {
        case Kind::Key:
            // state.held() also covers a key tapped within this frame. In the previous-frame
            // reading below, such a key has went_down set and so counts as released before.
            if (!previous_frame) return state.held(key) ? 1.0f : 0.0f;
            // Held at the end of the last frame: still held and did not just go down, or just let go.
            return (state.held(key) && !state.went_down(key)) || (!state.held(key) && state.went_up(key))
                       ? 1.0f
                       : 0.0f;
        case Kind::PadButton:
            return state.controller_held(button) ? 1.0f : 0.0f;
        case Kind::PadAxis: {
            bool trigger = axis == PadAxis::TriggerLeft || axis == PadAxis::TriggerRight;
            float raw = previous_frame ? state.previous_controller_axis(axis) : state.controller_axis(axis);
            // Multiplying by the direction turns the bound side positive. A stick at -1 gives 1
            // for "left_x-" and 0 for "left_x+", so two opposite bindings share one axis without
            // both being active.
            return beyond_dead_zone(raw * float(direction), trigger ? kTriggerDeadZone : kStickDeadZone);
        }
        case Kind::JoyButton:
            if (!previous_frame) return state.joystick_held(joystick, index) ? 1.0f : 0.0f;
            return state.joystick_held(joystick, index) && !state.joystick_went_down(joystick, index) ? 1.0f : 0.0f;
        case Kind::JoyAxis: {
            // An unplugged pedal reads released, not the middle of its range.
            const std::optional<float> raw = state.joystick_axis(joystick, index, previous_frame);
            // Bindings built with of_joy_axis() do not pass the range check in parse(), so equal
            // ends are caught here before the division.
            if (!raw || to == from) return 0.0f;
            // With from=0, to=0.5 and a raw value of 0.25, the share is 0.5; a dead zone of 0.05
            // makes that 0.45 / 0.95, about 0.47. A reversed range works too: from=1, to=-1 at raw
            // 0 gives -1 / -2 = 0.5.
            return beyond_dead_zone(std::clamp((*raw - from) / (to - from), 0.0f, 1.0f), dead_zone);
        }
    }
    return 0.0f;
}

InputMapping::InputMapping() {
    reset_all();
}

std::vector<Binding> InputMapping::default_bindings(Action action) {
    const int i = int(action);
    return i >= 0 && i < action_count() ? action_table()[size_t(i)].defaults : std::vector<Binding>{};
}

// The list count doubles as the next action id, so lists are appended in table order and existing
// ones stay as they are. It runs from const queries, which is why bindings_ is mutable.
void InputMapping::take_in_new_actions() const {
    while (int(bindings_.size()) < action_count()) bindings_.push_back(default_bindings(Action(int(bindings_.size()))));
}

// Fills in missing lists before it tests the range, so once this returns true, bindings_ can be
// indexed with the action.
bool InputMapping::known(Action action) const {
    take_in_new_actions();
    return int(action) >= 0 && int(action) < int(bindings_.size());
}

// An unknown action yields a shared empty list, so the reference is valid either way. Don't keep
// it across a change to the mapping or a later registration, as growing the outer vector can move
// the lists.
const std::vector<Binding>& InputMapping::bindings(Action action) const {
    static const std::vector<Binding> kNone;
    return known(action) ? bindings_[size_t(action)] : kNone;
}

// Duplicates are not looked for: one input may sit twice in a list or drive several actions.
bool InputMapping::rebind(Action action, size_t index, const Binding& binding) {
    if (!known(action)) return false;
    auto& list = bindings_[size_t(action)];
    if (index > list.size()) return false;
    if (index == list.size())
        list.push_back(binding);
    else
        list[index] = binding;
    return true;
}

bool InputMapping::rebind(std::string_view action, size_t index, std::string_view binding) {
    auto a = action_from_name(action);
    auto b = Binding::parse(binding);
    return a && b && rebind(*a, index, *b);
}

// Later bindings move down one index. Removing the last one leaves an empty list, which is saved
// as an empty array and loads again as an unbound action, not as the defaults.
bool InputMapping::unbind(Action action, size_t index) {
    if (!known(action)) return false;
    auto& list = bindings_[size_t(action)];
    if (index >= list.size()) return false;
    list.erase(list.begin() + std::ptrdiff_t(index));
    return true;
}

void InputMapping::reset(Action action) {
    if (known(action)) bindings_[size_t(action)] = default_bindings(action);
}

// Clearing first makes every list count as missing, so all are refilled from the table. The rumble
// setting is left alone.
void InputMapping::reset_all() {
    bindings_.clear();
    take_in_new_actions();
}

float InputMapping::axis(Action action, const InputState& state) const {
    if (!known(action)) return 0.0f;
    float best = 0.0f;
    for (const auto& b : bindings_[size_t(action)]) best = std::max(best, b.value(state));
    return best;
}

float InputMapping::axis(Action action, const InputState& state, bool* key_like) const {
    float best = 0.0f;
    *key_like = false;
    if (!known(action)) return best;
    // A stick's or a wheel's axis is proportional; anything else presses all or nothing.
    for (const auto& b : bindings_[size_t(action)]) {
        const float v = b.value(state);
        const bool key = b.kind != Binding::Kind::PadAxis && b.kind != Binding::Kind::JoyAxis;
        // The second condition settles ties for the key whatever the list order: a stick at 1.0
        // followed by a held key at 1.0 switches to key, while a key followed by the stick stays
        // key. Requiring v > 0 keeps an idle key from claiming the action.
        if (v > best || (v == best && v > 0 && key)) {
            best = v;
            *key_like = key;
        }
    }
    return best;
}

bool InputMapping::held(Action action, const InputState& state) const {
    // The threshold applies after the dead zone, so a stick has to reach about 0.575 of its raw
    // travel to count as held.
    return axis(action, state) >= kHeldThreshold;
}

// Each binding is judged by its own change, so a second key going down reports a press even while
// the first is still held.
bool InputMapping::pressed(Action action, const InputState& state) const {
    if (!known(action)) return false;
    for (const auto& b : bindings_[size_t(action)]) {
        switch (b.kind) {
            case Binding::Kind::Key:
                if (state.went_down(b.key)) return true;
                break;
            case Binding::Kind::PadButton:
                if (state.controller_went_down(b.button)) return true;
                break;
            case Binding::Kind::JoyButton:
                if (state.joystick_went_down(b.joystick, b.index)) return true;
                break;
            case Binding::Kind::PadAxis:
            case Binding::Kind::JoyAxis:
                // An axis has no edge bits, so the crossing is found from two frames: 0.4 then 0.6
                // is a press, 0.6 then 0.8 is not.
                if (b.value(state, true) < kHeldThreshold && b.value(state) >= kHeldThreshold) return true;
                break;
        }
    }
    return false;
}

std::string InputMapping::to_json() const {
    // ordered_json keeps insertion order, so the file lists the actions by id instead of
    // alphabetically.
    nlohmann::ordered_json actions = nlohmann::ordered_json::object();
    take_in_new_actions();
    for (int i = 0; i < int(bindings_.size()); ++i) {
        auto list = nlohmann::ordered_json::array();
        for (const auto& b : bindings_[size_t(i)]) list.push_back(b.text());
        actions[std::string(action_name(Action(i)))] = list;
    }
    nlohmann::ordered_json doc = {{"version", kFileVersion}, {"actions", actions}, {"rumble", rumble_}};
    return doc.dump(2) + "\n";
}

std::optional<InputMapping> InputMapping::from_json(std::string_view text, std::string_view file_label,
                                                    std::string* error) {
    // Returns the empty optional itself, so each check can report and leave in one statement.
    // `error` may be null.
    auto fail = [&](std::string_view place, std::string what) -> std::optional<InputMapping> {
        if (error) *error = fmt::format("{}: {}: {}", file_label, place, what);
        return std::nullopt;
    };
    nlohmann::json doc;
    try {
        doc = parse_json(text);
    } catch (const nlohmann::json::parse_error& e) {
        if (error) *error = fmt::format("{}: not valid JSON (at byte {})", file_label, e.byte);
        return std::nullopt;
    }
    if (!doc.is_object()) return fail("/", fmt::format("expected an object, got {}", doc.type_name()));
    for (const auto& [k, v] : doc.items())
        if (k != "version" && k != "actions" && k != "rumble") return fail("/" + k, "unknown field");
    auto version = doc.find("version");
    // The integer test comes before get<int>(), so text or a fraction such as 1.0 is refused
    // without a conversion.
    if (version == doc.end() || !version->is_number_integer() || version->get<int>() != kFileVersion)
        return fail("/version", fmt::format("expected {}", kFileVersion));
    auto actions = doc.find("actions");
    if (actions == doc.end() || !actions->is_object())
        return fail("/actions", "expected an object of actions");

    // Starts from the defaults, and each action in the document then replaces its whole list. The
    // result is local, so a failure halfway through discards everything read so far.
    InputMapping mapping;
    if (auto rumble = doc.find("rumble"); rumble != doc.end()) {
        if (!rumble->is_boolean()) return fail("/rumble", "expected true or false");
        mapping.rumble_ = rumble->get<bool>();
    }
    for (const auto& [name, list] : actions->items()) {
        std::string place = "/actions/" + name;
        auto action = action_from_name(name);
        if (!action) return fail(place, "unknown action");
        if (!list.is_array()) return fail(place, "expected an array of bindings");
        std::vector<Binding> bindings;
        for (size_t i = 0; i < list.size(); ++i) {
            const auto& entry = list[i];
            std::string entry_place = fmt::format("{}/{}", place, i);
            if (!entry.is_string())
                return fail(entry_place, fmt::format("expected a text, got {}", entry.type_name()));
            auto binding = Binding::parse(entry.get<std::string>());
            if (!binding)
                return fail(entry_place,
                            fmt::format("unknown binding \"{}\" (expected a key name like \"w\", "
                                        "\"button:a\", \"axis:left_x-\" or \"joy0:axis1:from=-1:to=1:dead=0.05\")",
                                        entry.get<std::string>()));
            bindings.push_back(*binding);
        }
        // The name was found in the table, but the index below is into bindings_; this makes sure
        // the list for that id exists.
        mapping.take_in_new_actions();
        mapping.bindings_[size_t(*action)] = std::move(bindings);
    }
    return mapping;
}

// Gives a usable mapping on each path: problems end in a log line and the defaults, not in an
// error for the caller.
InputMapping InputMapping::load(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return InputMapping();

    std::string error;
    std::optional<std::string> text;
    if (!std::filesystem::is_regular_file(file, ec))
        error = "not a regular file";
    else
        text = read_file(file, &error);
    std::optional<InputMapping> mapping;
    // `error` holds the bare reason at this point. A failure in from_json() already carries the
    // file name, so only the read error gets it added here.
    if (!text)
        error = fmt::format("{}: cannot be read ({})", file.string(), error);
    else
        mapping = from_json(*text, file.string(), &error);
    if (mapping) return *mapping;

    std::string move_error;
    auto aside = set_file_aside(file, &move_error);
    if (aside.empty())
        log_warning("{}; using the default controls (could not move the file aside: {})", error, move_error);
    else
        log_warning("{}; using the default controls (the file was moved to {})", error, aside.string());
    return InputMapping();
}

std::string InputMapping::save(const std::filesystem::path& file) const {
    return write_file_atomic(file, to_json());
}

}  // namespace rv
