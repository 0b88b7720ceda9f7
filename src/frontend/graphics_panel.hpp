#pragma once
// On the options screen, the graphics presets: a button per preset (the player's own choice, saved at
// once and never replaced by the tuning of a later start), and one that measures this machine again
// and takes the preset it holds 60 frames a second with. `preset_text` says which preset is in use
// and who chose it; `reason_text` what the last tuning chose and why.
#include "engine/component.hpp"
#include "engine/reflect.hpp"
#include "engine/ui/ui_components.hpp"

namespace rv {

class GraphicsOptionsPanel : public Behaviour {
  public:
    Ref<TextLabel> preset_text;
    Ref<TextLabel> reason_text;

    void SetPreset(int preset);  // 0 low, 1 medium, 2 high
    void Tune();
    void Refresh();

    void on_enable() override { Refresh(); }
    void on_update() override;
    static void reflect(TypeBuilder<GraphicsOptionsPanel>& t);

  private:
    std::string shown_reason_;
};

}  // namespace rv
