/*
 * Turns the object on every update, reading the centre's position afresh so that a moving centre
 * is followed.
 */
#include "props/rotate_around_object.hpp"

#include "engine/log.hpp"

namespace rv {

void RotateAroundObject::on_update() {
    SceneObject* c = m_Center.get();
    if (!c) {
        if (!warned_) log_warning("RotateAroundObject on {}: no m_Center to turn about", object().path());
        // Not cleared again, so a missing centre costs one log line instead of one per frame.
        warned_ = true;
        return;
    }
    transform().rotate_around(c->transform().position(), m_Axis, m_Speed);
}

void RotateAroundObject::reflect(TypeBuilder<RotateAroundObject>& t) {
    t.field("m_Center", &RotateAroundObject::m_Center).field("m_Axis", &RotateAroundObject::m_Axis);
    t.field("m_Speed", &RotateAroundObject::m_Speed);
}

}  // namespace rv
