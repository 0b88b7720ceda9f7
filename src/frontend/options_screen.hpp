#pragma once
// The options screen from the main menu: volume, fullscreen, render scale, driving-controls scheme and
// key bindings. Its buttons and dropdowns bind the operations below; every change goes to the
// OptionsStore (saved at once) and the labels it refers to show the current values. Rebinding waits
// for the next key: Escape cancels.
#include <vector>

#include "engine/component.hpp"
#include "engine/input/input_mapping.hpp"
#include "engine/reflect.hpp"
#include "engine/ui/ui_components.hpp"

namespace rv {

class OptionsScreen : public Behaviour {
  public:
    Ref<SceneObject> panel;  // shown by Open, hidden by Close
    Ref<Slider> volume_slider;
    Ref<TextLabel> volume_text;
    Ref<TextLabel> fullscreen_text;
    Ref<Dropdown> scale_dropdown;               // options in the order of GameOptions::kRenderScales
    Ref<Dropdown> scheme_dropdown;              // 0 buttons, 1 steering wheel (scheme 2)
    std::vector<Ref<TextLabel>> binding_texts;  // one per entry of kRebindable
    Ref<TextLabel> hint_text;

    // The actions the screen lists, in the order of binding_texts and of Rebind's argument.
    static constexpr Action kRebindable[] = {Action::Throttle,   Action::Brake,     Action::SteerLeft,
                                             Action::SteerRight, Action::Handbrake, Action::Horn};

    void Open();
    void Close();
    void VolumeUp();
    void VolumeDown();
    void ToggleFullscreen();
    void SetRenderScale(Dropdown& d);
    void SetControlScheme(Dropdown& d);
    void Rebind(int action);
    void ResetBindings();
    int listening() const { return listening_; }

    void on_create() override;
    void on_enable() override { refresh(); }
    void on_update() override;
    static void reflect(TypeBuilder<OptionsScreen>& t);

  private:
    void refresh();
    void change_volume(float delta);
    int listening_ = -1;  // the action waiting for a key, or -1
};

// Registers the UI backend's component types (the one list in the app calls this).
void register_ui_types(TypeRegistry& r);

}  // namespace rv
