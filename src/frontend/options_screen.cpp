#include "frontend/options_screen.hpp"

#include <fmt/format.h>

#include <cmath>

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/prefs.hpp"
#include "services/options_store.hpp"
#include "services/game_service_set.hpp"

namespace rv {

namespace {

std::string bindings_text(const InputMapping& m, Action a) {
    std::string out;
    for (const Binding& b : m.bindings(a)) {
        if (b.kind != Binding::Kind::Key) continue;
        if (!out.empty()) out += " / ";
        std::string name(key_name(b.key));
        for (char& c : name) c = c == '_' ? ' ' : char(std::toupper(static_cast<unsigned char>(c)));
        out += name;
    }
    return out.empty() ? "-" : out;
}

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

void OptionsScreen::on_create() {
    OptionsStore* store = options_of(*this);
    if (!store) return;
    OptionsStore& s = *store;
    if (!s.loaded()) {
        const auto file = services().prefs->file();
        if (!file.empty()) s.load(file.parent_path());
    }
}

void OptionsScreen::refresh() {
    OptionsStore* store = options_of(*this);
    if (!store) return;
    const OptionsStore& s = *store;
    const GameOptions& o = s.options();
    if (Slider* sl = volume_slider.get())
        sl->set_value(o.master_volume * (sl->max_value - sl->min_value) + sl->min_value);
    set_text(volume_text, fmt::format("{}%", int(std::lround(o.master_volume * 100))));
    set_text(fullscreen_text, o.fullscreen ? "On" : "Off");
    if (Dropdown* d = scale_dropdown.get())
        for (int i = 0; i < 3; ++i)
            if (std::abs(GameOptions::kRenderScales[i] - o.render_scale) < 1e-3f) d->value = i;
    if (Dropdown* d = scheme_dropdown.get()) d->value = o.control_scheme == 2 ? 1 : 0;
    for (size_t i = 0; i < binding_texts.size() && i < std::size(kRebindable); ++i) {
        set_text(binding_texts[i],
                 int(i) == listening_ ? "Press a key..." : bindings_text(s.mapping(), kRebindable[i]));
    }
    set_text(hint_text, listening_ >= 0 ? "Press the new key, or Escape to keep the old one"
                                        : "Click a binding to change it");
}

void OptionsScreen::Open() {
    if (SceneObject* p = panel.get()) p->set_active(true);
    listening_ = -1;
    refresh();
}

void OptionsScreen::Close() {
    listening_ = -1;
    if (SceneObject* p = panel.get()) p->set_active(false);
}

void OptionsScreen::change_volume(float delta) {
    OptionsStore* store = options_of(*this);
    if (!store) return;
    GameOptions o = store->options();
    o.master_volume = std::clamp(std::round((o.master_volume + delta) * 10) / 10, 0.0f, 1.0f);
    store->set_options(o);
    if (AudioService* a = services().audio) a->set_master_volume(o.master_volume);
    refresh();
}

void OptionsScreen::VolumeUp() {
    change_volume(0.1f);
}
void OptionsScreen::VolumeDown() {
    change_volume(-0.1f);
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
    o.render_scale = GameOptions::kRenderScales[std::clamp(d.value, 0, 2)];
    store->set_options(o);
    refresh();
}

void OptionsScreen::SetControlScheme(Dropdown& d) {
    OptionsStore* store = options_of(*this);
    if (!store) return;
    GameOptions o = store->options();
    o.control_scheme = d.value == 1 ? 2 : 0;
    store->set_options(o);
    refresh();
}

void OptionsScreen::Rebind(int action) {
    if (action < 0 || action >= int(std::size(kRebindable))) {
        log_warning("{}: OptionsScreen.Rebind: no action {} (0 to {})", object().path(), action,
                    std::size(kRebindable) - 1);
        return;
    }
    listening_ = action;
    refresh();
}

void OptionsScreen::ResetBindings() {
    OptionsStore* store = options_of(*this);
    if (!store) return;
    InputMapping m = store->mapping();
    m.reset_all();
    store->set_mapping(m);
    listening_ = -1;
    refresh();
}

void OptionsScreen::on_update() {
    if (listening_ < 0) return;
    OptionsStore* store = options_of(*this);
    if (!store) return;
    InputService* in = services().input;
    if (!in) return;
    if (in->key_down("escape")) {
        listening_ = -1;
        refresh();
        return;
    }
    for (int k = 0; k < kKeyCount; ++k) {
        const Key key = Key(k);
        if (key == Key::Escape || !in->key_down(key_name(key))) continue;
        InputMapping m = store->mapping();
        const Action a = kRebindable[listening_];
        // The first key binding is the player's own; controller bindings stay as they are.
        size_t slot = m.bindings(a).size();
        for (size_t i = 0; i < m.bindings(a).size(); ++i)
            if (m.bindings(a)[i].kind == Binding::Kind::Key) {
                slot = i;
                break;
            }
        m.rebind(a, slot, Binding::of_key(key));
        store->set_mapping(m);
        listening_ = -1;
        refresh();
        return;
    }
}

void OptionsScreen::reflect(TypeBuilder<OptionsScreen>& t) {
    t.field("panel", &OptionsScreen::panel).field("volume_slider", &OptionsScreen::volume_slider);
    t.field("volume_text", &OptionsScreen::volume_text)
        .field("fullscreen_text", &OptionsScreen::fullscreen_text);
    t.field("scale_dropdown", &OptionsScreen::scale_dropdown)
        .field("scheme_dropdown", &OptionsScreen::scheme_dropdown);
    t.field("binding_texts", &OptionsScreen::binding_texts).field("hint_text", &OptionsScreen::hint_text);
    t.property<int>("listening", [](const OptionsScreen& s) { return s.listening(); });
    t.op("Open", &OptionsScreen::Open).op("Close", &OptionsScreen::Close);
    t.op("VolumeUp", &OptionsScreen::VolumeUp).op("VolumeDown", &OptionsScreen::VolumeDown);
    t.op("ToggleFullscreen", &OptionsScreen::ToggleFullscreen);
    t.op("SetRenderScale", &OptionsScreen::SetRenderScale)
        .op("SetControlScheme", &OptionsScreen::SetControlScheme);
    t.op("Rebind", &OptionsScreen::Rebind).op("ResetBindings", &OptionsScreen::ResetBindings);
}

void register_ui_types(TypeRegistry& r) {
    if (r.find("OptionsScreen")) return;
    r.component<OptionsScreen>("", "OptionsScreen", true);
}

}  // namespace rv
