#pragma once
// The player's controls: each action the game registers is bound to keys, controller buttons and
// controller axes. Queries read an InputState; an action is as strong as its strongest binding.
// The mapping is kept in input.json in the data directory; a file that cannot be used is reported
// in one line and moved aside, and the default controls are used.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input/input_codes.hpp"
#include "engine/input/input_state.hpp"

namespace rv {

// An action of the game: its place in the table of actions the game registers (register_actions).
// The engine offers actions and knows none of them by name; the game names them, gives their
// default bindings and turns them into what they do.
enum class Action : int {};

// One input that drives an action. Written as text in the mapping file and the rebinding API:
// a key name ("w", "space"), "button:NAME" ("button:a") or "axis:NAME+" / "axis:NAME-"
// ("axis:left_x-" is the left stick pushed left; a trigger is "axis:trigger_right"); for a joystick
// that is not a game controller (a wheel, pedals) "joyJ:buttonN" or "joyJ:axisN:from=F:to=T:dead=D":
// joystick J in the order they were plugged, its axis N calibrated so that the raw position F is
// released and T fully on (a pedal resting at -1 is from=-1:to=1; the right half of a wheel's turn
// is from=0:to=0.5 when half of its travel should already give full lock), and the first D of that
// range left out as a dead zone.
struct Binding {
    enum class Kind { Key, PadButton, PadAxis, JoyButton, JoyAxis };
    Kind kind = Kind::Key;
    Key key = Key::Space;
    PadButton button = PadButton::A;
    PadAxis axis = PadAxis::LeftX;
    int direction = 1;  // axes only: +1 or -1
    // Joysticks only.
    int joystick = 0;        // slot: 0 the first joystick still plugged
    int index = 0;           // its axis or button number
    float from = 0, to = 1;  // raw axis positions, -1..1: released and fully on
    float dead_zone = 0.05f;  // share of from..to near `from` that reads 0
    static constexpr float kMinRange = 0.1f, kMaxDeadZone = 0.9f;

    static Binding of_key(Key k) { return {Kind::Key, k}; }
    static Binding of_button(PadButton b) { return {.kind = Kind::PadButton, .button = b}; }
    static Binding of_axis(PadAxis a, int dir = 1) {
        return {.kind = Kind::PadAxis, .axis = a, .direction = dir};
    }

    static Binding of_joy_button(int joystick, int button) {
        return {.kind = Kind::JoyButton, .joystick = joystick, .index = button};
    }
    static Binding of_joy_axis(int joystick, int axis, float from, float to, float dead_zone = 0.05f) {
        return {.kind = Kind::JoyAxis, .joystick = joystick, .index = axis, .from = from, .to = to,
                .dead_zone = dead_zone};
    }
    bool is_joystick() const { return kind == Kind::JoyAxis || kind == Kind::JoyButton; }

    static std::optional<Binding> parse(std::string_view text);
    std::string text() const;
    // How far this binding is pressed, 0..1; axes leave out a small dead zone around rest.
    float value(const InputState& state, bool previous_frame = false) const;
    bool operator==(const Binding& o) const { return text() == o.text(); }
};

// One action of the game's table: its name in the mapping file and the rebinding API ("steer_left")
// and its default bindings. `back`: the action also works as the platform's back key (a phone's back
// button), which the input service reports as back_held.
struct ActionEntry {
    std::string name;
    std::vector<Binding> defaults;
    bool back = false;
};

// The game's actions, in the order of their ids (the first is Action{0}); registered once at start-up,
// before the first mapping is read. A mapping made before an action was registered takes it in with
// its default bindings when it is next asked.
void register_actions(std::vector<ActionEntry> table);
int action_count();
std::string_view action_name(Action action);  // "unknown" outside the table
std::optional<Action> action_from_name(std::string_view name);
// The action that works as the back key; none when the game has none.
std::optional<Action> back_action();

class InputMapping {
  public:
    static constexpr const char* kFileName = "input.json";
    static constexpr float kHeldThreshold = 0.5f;  // an axis counts as a held button from here

    InputMapping();  // the default controls

    const std::vector<Binding>& bindings(Action action) const;
    static std::vector<Binding> default_bindings(Action action);

    // Replaces binding `index` of the action; index == the binding count adds one.
    // False (and no change) for an index past that or, in the text form, an unknown name.
    bool rebind(Action action, size_t index, const Binding& binding);
    bool rebind(std::string_view action, size_t index, std::string_view binding);
    bool unbind(Action action, size_t index);
    void reset(Action action);
    void reset_all();

    float axis(Action action, const InputState& state) const;  // 0..1
    // The same, and whether its strongest binding is a key or a button rather than an axis (a tie
    // goes to the key; false while nothing presses the action).
    float axis(Action action, const InputState& state, bool* key_like) const;
    bool held(Action action, const InputState& state) const;
    // Became held this frame: a key or button went down, or an axis crossed the held threshold.
    bool pressed(Action action, const InputState& state) const;

    // Rumble on hits and on the horn, on the controllers that have it (saved with the bindings).
    bool rumble() const { return rumble_; }
    void set_rumble(bool on) { rumble_ = on; }

    std::string to_json() const;
    // nullopt and one line in *error (file_label, JSON path, what is wrong) for a bad document.
    // Actions the document leaves out keep their default bindings.
    static std::optional<InputMapping> from_json(std::string_view text, std::string_view file_label,
                                                 std::string* error);

    // A missing file gives the defaults quietly. A bad or unreadable one gives one warning and the
    // defaults, and is renamed to FILE.bad (or FILE.bad.2, ...) so the next save cannot overwrite it.
    static InputMapping load(const std::filesystem::path& file);
    // Atomic write; returns an empty string on success, else the reason.
    std::string save(const std::filesystem::path& file) const;

  private:
    // The actions registered since this mapping was made, with their defaults.
    void take_in_new_actions() const;
    bool known(Action action) const;
    mutable std::vector<std::vector<Binding>> bindings_;  // by action id
    bool rumble_ = true;
};

}  // namespace rv
