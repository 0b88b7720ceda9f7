#pragma once
// ProgressCodePanel: on the options screen, shows the saved progress as a progress code and takes one
// typed in. A code that is refused leaves every saved value as it was and says why in `message_text`.
// HudOptionsPanel: on the options screen, the switches of the additions (speedometer, mph, pace
// readout, route cue, minimap, ghost), saved with the other options.
// BestTimeLabels: the best time of each level under its level-grid button, refreshed whenever the grid
// is shown. A level whose lock shows gets no label: its best time would draw over "LOCKED" (a code or
// a new game can leave a best time on a level that is locked again).
#include <string>
#include <vector>

#include "engine/component.hpp"
#include "engine/reflect.hpp"
#include "engine/ui/ui_components.hpp"

namespace rv {

class ProgressCodePanel : public Behaviour {
  public:
    Ref<TextLabel> code_text;     // the code of the saved progress, filled by ShowCode
    Ref<TextLabel> message_text;  // what became of the code entered

    void ShowCode();
    void EnterCode(TextInput& field);

    void on_enable() override { ShowCode(); }
    static void reflect(TypeBuilder<ProgressCodePanel>& t);
};

class HudOptionsPanel : public Behaviour {
  public:
    std::vector<Ref<TextLabel>> labels;  // one per switch, in the order of GameOptions::kSwitches

    void Toggle(int index);
    void Refresh();

    void on_enable() override { Refresh(); }
    static void reflect(TypeBuilder<HudOptionsPanel>& t);
};

class BestTimeLabels : public Behaviour {
  public:
    std::vector<Ref<TextLabel>> labels;  // one per level, level 1 first; empty text while none is kept
    Ref<SceneObject> grid;               // the level buttons, level 1 first; child 2 of each is its lock

    void Refresh();

    void on_enable() override { Refresh(); }
    void on_update() override;
    static void reflect(TypeBuilder<BestTimeLabels>& t);
};

// "best 1:05" for 65.4 seconds left; seconds are rounded down, as the countdown shows them.
std::string best_time_text(double seconds);

}  // namespace rv
