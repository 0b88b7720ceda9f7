#include "props/show_pop_up.hpp"

#include "engine/physics/physics_components.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"

namespace rv {

void ShowPopUp::on_trigger_enter(Collider& other) {
    if (other.object().tag() != "boundary") return;
    // A second entry in the same frame finds the object already on its way out.
    if (object().destroy_requested()) return;
    if (SceneObject* src = textobject.get())
        // Beside the original: an overlay element is drawn only under its canvas.
        copy_object(*src, Vec3(1, 2, 0), Quat(1, 0, 0, 0), src->parent());
    else
        log_warning("ShowPopUp on {}: no textobject to copy", object().path());
    destroy(object());
}

void ShowPopUp::reflect(TypeBuilder<ShowPopUp>& t) { t.field("textobject", &ShowPopUp::textobject); }

}  // namespace rv
