/*
 * Turns input on the options screen into changes of the run's options store and draws the store's
 * values back into the labels, slider and dropdowns. A setting operation copies the current
 * options or mapping, alters the copy, hands it to the store and calls refresh(), which reads the
 * store again. Rebinding takes two steps: Rebind() notes the row in listening_, then on_update()
 * waits for a key, lets assign_key() settle clashes on a copy of the mapping and saves that copy.
 * When the run has no store, these operations return without changing anything.
 */
#include "frontend/options_screen.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/prefs.hpp"
#include "services/options_store.hpp"
#include "services/game_service_set.hpp"
#include "services/options_store.hpp"
#include "frontend/wheel_options_panel.hpp"

namespace rv {

namespace {

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char can hold. A key named "left_shift" would be shown as "LEFT SHIFT".
std::string shown_key(Key k) {
    std::string name(key_name(k));
    for (char& c : name) c = c == '_' ? ' ' : char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Controller bindings are left out, so an action bound to an axis alone reads "-", just like one
// with no binding. Two keys W and UP read "W / UP".
std::string bindings_text(const InputMapping& m, Action a) {
    std::string out;
    for (const Binding& b : m.bindings(a)) {
        if (b.kind != Binding::Kind::Key) continue;
        if (!out.empty()) out += " / ";
        out += shown_key(b.key);
    }
    return out.empty() ? "-" : out;
}

// The result counts bindings of other kinds too: with an axis at 0 and a key at 1 it is 1. That
// makes it usable as the slot argument of rebind().
std::optional<size_t> first_key_slot(const InputMapping& m, Action a) {
    const auto& list = m.bindings(a);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].kind == Binding::Kind::Key) return i;
    return std::nullopt;
}

// A reference that leads to no label is skipped, so a screen may leave out labels it does not
// need.
void set_text(const Ref<TextLabel>& l, std::string text) {
    if (TextLabel* t = l.get()) t->text = std::move(text);
}

// The run's options store; without one (a test on a bare engine) the screen has nothing to edit.
OptionsStore* options_of(const Component& c) {
    OptionsStore* s = game_services().options;
    if (!s) log_warning("{}: OptionsScreen: this run has no options store", c.object().path());
    return s;
}

}  // namespace

// Screenshot has a name although kRebindable does not list it: assign_key() goes through all
// actions and can name any of them in its message. An action with no case here reads "?".
std::string_view action_label(Action a) {
    switch (a) {
        case actions::Throttle:
            return "Gas";
        case actions::Brake:
            return "Brake / reverse";
        case actions::SteerLeft:
            return "Steer left";
        case actions::SteerRight:
            return "Steer right";
        case actions::Handbrake:
            return "Handbrake";
        case actions::Horn:
            return "Horn";
        case actions::ResetVehicle:
            return "Reset truck";
        case actions::Pause:
            return "Back / pause";
        case actions::Screenshot:
            return "Screenshot";
    }
    return "?";
}

// Works on the caller's mapping and saves nothing; on_update() passes a copy and stores it
// afterwards. Clashes are settled first and the wanted key is written last.
std::string assign_key(InputMapping& m, Action action, Key key) {
    const Binding wanted = Binding::of_key(key);
    // A copy, since the key given up is read from the list as it stood before any change to the
    // mapping.
    const auto own = m.bindings(action);
    for (const Binding& b : own)
        if (b == wanted) return {};  // already this action's key: nothing moves
    // Only the first key is replaced. For an action on W and UP that is given S, W is the key
    // given up and UP stays.
    const std::optional<size_t> slot = first_key_slot(m, action);
    const std::optional<Key> given_up = slot ? std::optional<Key>(own[*slot].key) : std::nullopt;
    std::string message;
    // Runs over all actions, not just the rows of the screen, so a key held by an unlisted action
    // is moved as well.
    for (int i = 0; i < action_count(); ++i) {
        const Action other = Action(i);
        if (other == action) continue;
        const auto& list = m.bindings(other);
        for (size_t j = 0; j < list.size(); ++j) {
            if (!(list[j] == wanted)) continue;
            // Checks whether the other action already has the key given up. Handing it over again
            // would put the same key twice in one list, so in that case the clashing key is just
            // removed.
            const bool has_given_up =
                given_up && std::any_of(list.begin(), list.end(),
                                        [&](const Binding& b) { return b == Binding::of_key(*given_up); });
            if (given_up && !has_given_up) {
                m.rebind(other, j, Binding::of_key(*given_up));
                message = fmt::format("{} was the key of {}: {} now uses {}", shown_key(key), action_label(other),
                                      action_label(other), shown_key(*given_up));
            } else {
                // Reached when nothing was given up or the other action already has that key. The
                // message is built after the removal, so first_key_slot() tells whether a key is
                // left.
                m.unbind(other, j);
                message = fmt::format("{} was the key of {}, which now has {}", shown_key(key), action_label(other),
                                      first_key_slot(m, other) ? "its other keys" : "no key");
            }
            // Leaves the list right after it was edited, so the loop does not go on over slots
            // that may have shifted.
            break;
        }
    }
    // An action without a key passes the size of its list, one past the last slot, so that the key
    // is added and its controller bindings are not overwritten.
    m.rebind(action, slot.value_or(m.bindings(action).size()), wanted);
    return message;
}

// Loads the options only if nothing has loaded them yet, so values already in use are not read
// over. They come from the folder of the prefs file; when prefs has no file, nothing is loaded.
void OptionsScreen::on_create() {
    OptionsStore* store = options_of(*this);
    if (!store) return;
    OptionsStore& s = *store;
    if (!s.loaded()) {
        const auto file = services().prefs->file();
        if (!file.empty()) s.load(file.parent_path());
    }
}

// Redraws the whole screen from the store. Each widget is optional, and one that is not set is
// passed over.
void OptionsScreen::refresh() {
    OptionsStore* store = options_of(*this);
    if (!store) return;
    const OptionsStore& s = *store;
    const GameOptions& o = s.options();
    // Maps the volume share 0 to 1 onto the slider's own range, the reverse of SetVolume(): volume
    // 0.5 on a slider from 0 to 10 stands at 5.
    if (Slider* sl = volume_slider.get())
        sl->set_value(o.master_volume * (sl->max_value - sl->min_value) + sl->min_value);
    set_text(volume_text, fmt::format("{}%", int(std::lround(o.master_volume * 100))));
    set_text(fullscreen_text, o.fullscreen ? "On" : "Off");
    // Scales are floats, so they are matched within 0.001 and not by equality. A stored scale that
    // matches none of the three leaves the dropdown where it was.
    if (Dropdown* d = scale_dropdown.get())
        for (int i = 0; i < 3; ++i)
            if (std::abs(GameOptions::kRenderScales[i] - o.render_scale) < 1e-3f) d->value = i;
    // The dropdown entry is not the scheme number: scheme 2 is entry 1 and any other scheme shows
    // as entry 0. SetControlScheme() holds the reverse and must change with it.
    if (Dropdown* d = scheme_dropdown.get()) d->value = o.control_scheme == 2 ? 1 : 0;
    // Any text other than "off" and "normal" shows as entry 1, light. The entries must keep the
    // order of kDensities in SetTraffic().
    if (Dropdown* d = traffic_dropdown.get()) d->value = o.traffic == "off" ? 0 : o.traffic == "normal" ? 2 : 1;
    // Stops at the shorter of the two lists, so a screen with fewer labels than actions is fine.
    for (size_t i = 0; i < binding_texts.size() && i < std::size(kRebindable); ++i) {
        set_text(binding_texts[i],
                 int(i) == listening_ ? "Press a key..." : bindings_text(s.mapping(), kRebindable[i]));
    }
    // A running capture comes before the message of the last rebinding, and that before the
    // general hint.
    set_text(hint_text, listening_ >= 0        ? "Press the new key, or Escape to keep the old one"
                        : !message_.empty() ? message_
                                            : "Click a binding to change it");
}

// Starts from a clean state: a capture or message left from an earlier visit is dropped before the
// redraw.
void OptionsScreen::Open() {
    if (SceneObject* p = panel.get()) p->set_active(true);
    // The screen's canvas is always up for its button; opening the panel is what puts it on top.
    if (Canvas* c = object().get_component<Canvas>()) c->raise();
    listening_ = -1;
    message_.clear();
    refresh();
}

// Ends the capture as well, otherwise on_update() would still take the next key pressed after the
// panel is gone.
void OptionsScreen::Close() {
    listening_ = -1;
    if (SceneObject* p = panel.get()) p->set_active(false);
}

// Rounds to whole tenths after the step, so a volume set on the bar falls back onto the button
// steps: 0.63 plus 0.1 is 0.73 and becomes 0.7. At 1.0 a further step up is clamped back to 1.0.
void OptionsScreen::change_volume(float delta) {
    OptionsStore* store = options_of(*this);
    if (!store) return;
    GameOptions o = store->options();
    o.master_volume = std::clamp(std::round((o.master_volume + delta) * 10) / 10, 0.0f, 1.0f);
    store->set_options(o);
    // The store keeps the value; the audio service is told separately so that the change is heard
    // at once.
    if (AudioService* a = services().audio) a->set_master_volume(o.master_volume);
    refresh();
}

void OptionsScreen::VolumeUp() {
    change_volume(0.1f);
}
void OptionsScreen::VolumeDown() {
    change_volume(-0.1f);
}

// Turns the slider position into a share and rounds it to hundredths: 3.7 on a slider from 0 to 10
// gives 0.37. A slider whose range is empty counts as 0, which avoids a division by zero.
void OptionsScreen::SetVolume(Slider& s) {
    OptionsStore* store = options_of(*this);
    if (!store) return;
    const float span = s.max_value - s.min_value;
    const float t = span != 0 ? (s.value - s.min_value) / span : 0.0f;
    GameOptions o = store->options();
    const float v = std::clamp(std::round(t * 100) / 100, 0.0f, 1.0f);
    // While the bar is dragged, positions that round to the volume already kept end here, without
    // another save or redraw.
    if (!std::isfinite(v) || v == o.master_volume) return;
    o.master_volume = v;
    store->set_options(o);
    if (AudioService* a = services().audio) a->set_master_volume(o.master_volume);
    refresh();
}

void OptionsScreen::ToggleFullscreen() {
    OptionsStore* store = options_of(*this);
    if (!store) return;
    GameOptions o = store->options();
    o.fullscreen = !o.fullscreen;
    store->set_options(o);
    refresh();
}

void OptionsScreen::SetRenderScale(Dropdown& d) {
    OptionsStore* store = options_of(*this);
    if (!store) return;
    GameOptions o = store->options();
    // The clamp keeps the index inside the three scales; an entry of 5 picks the last one.
    o.render_scale = GameOptions::kRenderScales[std::clamp(d.value, 0, 2)];
    store->set_options(o);
    refresh();
}

void OptionsScreen::SetControlScheme(Dropdown& d) {
    OptionsStore* store = options_of(*this);
    if (!store) return;
    GameOptions o = store->options();
    // Writes just schemes 0 and 2; a stored scheme of another number is replaced as soon as the
    // player picks an entry.
    o.control_scheme = d.value == 1 ? 2 : 0;
    store->set_options(o);
    refresh();
}

void OptionsScreen::SetTraffic(Dropdown& d) {
    OptionsStore* store = options_of(*this);
    if (!store) return;
    static const char* const kDensities[] = {"off", "light", "normal"};
    GameOptions o = store->options();
    o.traffic = kDensities[std::clamp(d.value, 0, 2)];
    store->set_options(o);
    refresh();
}

// The argument is a row of kRebindable, not the number of an Action. Nothing is bound here: the
// row is only marked, and on_update() completes the rebinding.
void OptionsScreen::Rebind(int action) {
    if (action < 0 || action >= int(std::size(kRebindable))) {
        log_warning("{}: OptionsScreen.Rebind: no action {} (0 to {})", object().path(), action,
                    std::size(kRebindable) - 1);
        return;
    }
    listening_ = action;
    message_.clear();
    refresh();
}

// A capture in progress is dropped, so the next key does not alter the mapping just reset.
void OptionsScreen::ResetBindings() {
    OptionsStore* store = options_of(*this);
    if (!store) return;
    InputMapping m = store->mapping();
    m.reset_all();
    store->set_mapping(m);
    listening_ = -1;
    refresh();
}

// Whether a screen-covering panel of another canvas is up: the OPTIONS button, on the top canvas so
// that the options open over everything, would otherwise sit on top of that panel.
bool OptionsScreen::other_panel_open() const {
    for (Canvas* c : engine().find_all<Canvas>()) {
        SceneObject& o = c->object();
        // Skips this screen's own canvas, canvases that are not running or not visible, and those
        // nested under a parent object.
        if (&o == &object() || !c->is_running() || !o.active_in_hierarchy() || o.parent()) continue;
        // Looks only at components on the canvas object itself; a covering image on one of its
        // children does not count.
        for (const auto& comp : o.components()) {
            if (!comp->is_running()) continue;
            if (const auto* img = dynamic_cast<const Image*>(comp.get()); img && covers_reference_screen(img->rect))
                return true;
            if (dynamic_cast<const OverlayImage*>(comp.get())) return true;
        }
    }
    return false;
}

// Keeps the open button in step with the other panels, whether or not a capture runs, and then
// serves the capture.
void OptionsScreen::on_update() {
    if (SceneObject* b = open_button.get()) {
        const bool covered = other_panel_open();
        // Calls set_active() only when the state has to change, not on each frame.
        if (b->active_self() == covered) b->set_active(!covered);
    }
    if (listening_ < 0) return;
    OptionsStore* store = options_of(*this);
    if (!store) return;
    InputService* in = services().input;
    if (!in) return;
    // Tested before the key loop, so Escape ends the capture and can't become a binding here.
    if (in->key_down("escape")) {
        listening_ = -1;
        refresh();
        return;
    }
    // Takes the first pressed key in the order of Key and stops; if two go down in the same frame,
    // the lower number wins.
    for (int k = 0; k < kKeyCount; ++k) {
        const Key key = Key(k);
        if (key == Key::Escape || !in->key_down(key_name(key))) continue;
        InputMapping m = store->mapping();
        // The first key binding is the player's own; controller bindings stay as they are.
        message_ = assign_key(m, kRebindable[listening_], key);
        store->set_mapping(m);
        listening_ = -1;
        refresh();
        return;
    }
}

void OptionsScreen::reflect(TypeBuilder<OptionsScreen>& t) {
    t.field("panel", &OptionsScreen::panel).field("volume_slider", &OptionsScreen::volume_slider);
    t.field("open_button", &OptionsScreen::open_button);
    t.field("volume_text", &OptionsScreen::volume_text)
        .field("fullscreen_text", &OptionsScreen::fullscreen_text);
    t.field("scale_dropdown", &OptionsScreen::scale_dropdown)
        .field("scheme_dropdown", &OptionsScreen::scheme_dropdown)
        .field("traffic_dropdown", &OptionsScreen::traffic_dropdown);
    t.field("binding_texts", &OptionsScreen::binding_texts).field("hint_text", &OptionsScreen::hint_text);
    // Registered with a getter alone: the capture is started through Rebind(), which checks the
    // row.
    t.property<int>("listening", [](const OptionsScreen& s) { return s.listening(); });
    t.op("Open", &OptionsScreen::Open).op("Close", &OptionsScreen::Close);
    t.op("VolumeUp", &OptionsScreen::VolumeUp).op("VolumeDown", &OptionsScreen::VolumeDown);
    t.op("SetVolume", &OptionsScreen::SetVolume);
    t.op("ToggleFullscreen", &OptionsScreen::ToggleFullscreen);
    t.op("SetRenderScale", &OptionsScreen::SetRenderScale)
        .op("SetControlScheme", &OptionsScreen::SetControlScheme)
        .op("SetTraffic", &OptionsScreen::SetTraffic);
    t.op("Rebind", &OptionsScreen::Rebind).op("ResetBindings", &OptionsScreen::ResetBindings);
}

void register_ui_types(TypeRegistry& r) {
    // A second call finds OptionsScreen registered and returns, so both types are registered
    // together or not at all. A new type belongs below this line.
    if (r.find("OptionsScreen")) return;
    r.component<OptionsScreen>("", "OptionsScreen", true);
    r.component<WheelOptionsPanel>("", "WheelOptionsPanel", true);
}

}  // namespace rv
