#pragma once
// SceneTrigger: a prompt window while something is inside its trigger volume: a titled box and a row
// of buttons, each closing the window or loading a scene. Colliders are not counted: any exit hides it.
#include <string>
#include <vector>

#include "engine/component.hpp"
#include "engine/math.hpp"
#include "engine/reflect.hpp"

namespace rv {

class SceneTrigger : public Behaviour {
  public:
    struct buttons {
        enum class onPressFunction : int32_t { CloseWindow = 0, LoadAScene = 1 };
        std::string Name;
        onPressFunction OnPressFunction = onPressFunction::CloseWindow;
        Rect ButtonSize;
        std::string LoadSceneName;
        static void reflect(RecordBuilder<buttons>& r);
    };

    bool GuiOn = false;
    std::string WindowTitle = "Go inside?";
    Rect BoxSize{0, 0, 200, 100};
    std::vector<buttons> ButtonsOptions{
        {"Enter", buttons::onPressFunction::LoadAScene, {10, 60, 80, 30}, "Inside"},
        {"Not Yet", buttons::onPressFunction::CloseWindow, {110, 60, 80, 30}, ""},
    };
    SkinRef customSkin;

    void on_trigger_enter(Collider&) override { GuiOn = true; }
    void on_trigger_exit(Collider&) override { GuiOn = false; }
    void on_gui() override;
    static void reflect(TypeBuilder<SceneTrigger>& t);
};

// The group placements the prompts share, sized by a rectangle's width and height on the GUI's screen.
Rect centred_group(const Rect& size);
Rect one_fifth_group(const Rect& size);
// Every GUI pass of a prompt starts here: a set skin becomes the GUI's current one, shown or not.
void apply_custom_skin(const SkinRef& skin);

}  // namespace rv
