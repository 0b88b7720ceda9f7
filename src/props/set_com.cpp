/*
 * Copies `com` into the rigid body beside it, once, at start.
 */
#include "props/set_com.hpp"

#include "engine/log.hpp"

namespace rv {

void setCOM::on_start() {
    // The lookup replaces whatever `rb` held before, including a reflected value.
    rb = object().get_component<RigidBody>();
    RigidBody* body = rb.get();
    if (!body) {
        log_warning("setCOM on {}: no rigid body on this object", object().path());
        return;
    }
    body->center_of_mass = com;
    body->dirty = true;
}

void setCOM::reflect(TypeBuilder<setCOM>& t) { t.field("com", &setCOM::com).field("rb", &setCOM::rb); }

}  // namespace rv
