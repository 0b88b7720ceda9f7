#include "props/scene_trigger.hpp"

#include "engine/engine.hpp"
#include "engine/gui.hpp"

namespace rv {

Rect centred_group(const Rect& size) {
    const float W = gui().screen_width(), H = gui().screen_height();
    return {(W - size.width) * 0.5f, (H - size.height) * 0.5f, size.width, size.height};
}

Rect one_fifth_group(const Rect& size) {
    const float W = gui().screen_width(), H = gui().screen_height();
    return {(W - size.width) / 5, (H - size.height) / 5, size.width, size.height};
}

void apply_custom_skin(const SkinRef& skin) {
    if (skin) gui().set_skin(skin.name);
}

void SceneTrigger::on_gui() {
    apply_custom_skin(customSkin);
    if (!GuiOn) return;
    Gui& g = gui();
    g.begin_group(centred_group(BoxSize));
    g.box(BoxSize, WindowTitle);
    // Copied: a press may load a scene, and the window's own list must not change under the loop.
    const std::vector<buttons> options = ButtonsOptions;
    for (const buttons& b : options) {
        if (!g.button(b.ButtonSize, b.Name)) continue;
        switch (b.OnPressFunction) {
            case buttons::onPressFunction::CloseWindow:
                GuiOn = false;
                break;
            case buttons::onPressFunction::LoadAScene:
                // A name outside the build list is refused by the loader with its own line; the
                // window then stays open.
                load_scene(b.LoadSceneName);
                break;
            default:  // a value the window does not know draws a button that does nothing
                break;
        }
    }
    g.end_group();
}

void SceneTrigger::buttons::reflect(RecordBuilder<buttons>& r) {
    r.field("Name", &buttons::Name).field("OnPressFunction", &buttons::OnPressFunction);
    r.field("ButtonSize", &buttons::ButtonSize).field("LoadSceneName", &buttons::LoadSceneName);
}

void SceneTrigger::reflect(TypeBuilder<SceneTrigger>& t) {
    t.field("GuiOn", &SceneTrigger::GuiOn).field("WindowTitle", &SceneTrigger::WindowTitle);
    t.field("BoxSize", &SceneTrigger::BoxSize).field("ButtonsOptions", &SceneTrigger::ButtonsOptions);
    t.field("customSkin", &SceneTrigger::customSkin);
}

}  // namespace rv
