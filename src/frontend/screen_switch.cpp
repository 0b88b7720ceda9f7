/*
 * Walks two lists of scene objects, switching the first on and the second off. Because `hide` is
 * handled last, an object in both lists ends up hidden; an unset entry is logged and passed over.
 */
#include "frontend/screen_switch.hpp"

#include "engine/log.hpp"

namespace rv {

void ScreenSwitch::Apply() {
    for (auto* list : {&show, &hide})
        for (size_t i = 0; i < list->size(); ++i) {
            if (SceneObject* o = (*list)[i].get())
                o->set_active(list == &show);
            else
                log_warning("ScreenSwitch on {}: {}[{}] refers to no object", object().path(),
                            list == &show ? "show" : "hide", i);
        }
}

void ScreenSwitch::reflect(TypeBuilder<ScreenSwitch>& t) {
    t.field("show", &ScreenSwitch::show).field("hide", &ScreenSwitch::hide);
    t.op("Apply", &ScreenSwitch::Apply);
}

}  // namespace rv
