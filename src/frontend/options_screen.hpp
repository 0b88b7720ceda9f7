#pragma once
// The options screen from the main menu: volume, fullscreen, render scale, driving-controls scheme,
// traffic and key bindings. Its buttons and dropdowns bind the operations below; every change goes to the
// OptionsStore (saved at once) and the labels it refers to show the current values. Rebinding waits
// for the next key: Escape cancels. A key that another action already uses moves over, and that action
// takes the key given up (or none), with a line saying so: no key ever drives two actions.
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.hpp"
#include "engine/input/input_mapping.hpp"
#include "engine/reflect.hpp"
#include "engine/ui/ui_components.hpp"
#include "vehicle/game_actions.hpp"

namespace rv {

class OptionsScreen : public Behaviour {
  public:
    Ref<SceneObject> panel;        // shown by Open, hidden by Close
    Ref<SceneObject> open_button;  // hidden while another full-screen panel (the level grid, a dialog) is up
    Ref<Slider> volume_slider;
    Ref<TextLabel> volume_text;
    Ref<TextLabel> fullscreen_text;
    Ref<Dropdown> scale_dropdown;               // options in the order of GameOptions::kRenderScales
    Ref<Dropdown> scheme_dropdown;              // 0 buttons, 1 steering wheel (scheme 2)
    Ref<Dropdown> traffic_dropdown;             // how full the streets are: off, light, normal
    std::vector<Ref<TextLabel>> binding_texts;  // one per entry of kRebindable
    Ref<TextLabel> hint_text;

    // The actions the screen lists, in the order of binding_texts and of Rebind's argument.
    static constexpr Action kRebindable[] = {actions::Throttle,  actions::Brake, actions::SteerLeft,
                                             actions::SteerRight, actions::Handbrake, actions::Horn,
                                             actions::ResetVehicle, actions::Pause};

    void Open();
    void Close();
    void VolumeUp();
    void VolumeDown();
    void SetVolume(Slider& s);  // the volume bar, clicked or dragged
    void ToggleFullscreen();
    void SetRenderScale(Dropdown& d);
    void SetControlScheme(Dropdown& d);
    void SetTraffic(Dropdown& d);
    void Rebind(int action);
    void ResetBindings();
    int listening() const { return listening_; }

    void on_create() override;
    void on_enable() override { refresh(); }
    void on_update() override;
    static void reflect(TypeBuilder<OptionsScreen>& t);

    bool is_open() const { return panel && panel->active_in_hierarchy(); }

  private:
    void refresh();
    void change_volume(float delta);
    bool other_panel_open() const;
    int listening_ = -1;   // the action waiting for a key, or -1
    std::string message_;  // what the last rebinding moved, shown until the next one
};

// The player's own key for `action` (its first key binding, else a new one) becomes `key`. Another
// action that used `key` takes the key `action` gave up, or loses `key` when there was none. Returns
// the line telling the player about such a swap ("H was the key of Horn: Horn now uses SPACE"), or an
// empty string when no other action was touched.
std::string assign_key(InputMapping& m, Action action, Key key);
// The options screen's name of an action ("Steer left", "Back / pause").
std::string_view action_label(Action action);

// Registers the UI backend's component types (the one list in the app calls this).
void register_ui_types(TypeRegistry& r);

}  // namespace rv
