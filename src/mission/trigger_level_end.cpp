/*
 * Turns an object's entry into a trigger volume into a win or a loss. on_trigger_enter decides
 * whether the object counts, by tag or by layer, and act passes the chosen outcome to the level
 * manager.
 */
#include "mission/trigger_level_end.hpp"

#include "engine/log.hpp"
#include "mission/level_manager.hpp"

namespace rv::Managers {

void TriggerLevelEnd::act() {
    if (methodToCall == MethodToCall::NONE) return;
    LevelManager* lm = LevelManager::instance.get();
    if (methodToCall == MethodToCall::TRIGGER_SUCCESS) {
        // The particles are hidden even when there is no level manager to take the win.
        if (SceneObject* p = m_Particles.get()) p->set_active(false);
        if (lm)
            lm->LevelSuccessfull();
        else
            log_warning("TriggerLevelEnd on {}: no level manager to win the level", object().path());
    } else if (methodToCall == MethodToCall::TRIGGER_FAIL) {
        if (lm)
            lm->LevelFailed();
        else
            log_warning("TriggerLevelEnd on {}: no level manager to fail the level", object().path());
    }
}

void TriggerLevelEnd::on_trigger_enter(Collider& other) {
    SceneObject& o = other.object();
    if (detectionBase == DetectionBase::TAG) {
        // Every matching entry acts, so a tag listed twice acts twice.
        for (const std::string& tag : m_Tags) {
            if (o.tag() != tag) continue;
            // The tag is read from the collider's own object, while the body may sit on a parent.
            // Braking comes before act and does not depend on methodToCall, so NONE still slows
            // the vehicle; nothing here restores the old drag.
            if (stopObject)
                if (RigidBody* body = o.get_component_in_parent<RigidBody>()) body->set_drag(kStopDrag);
            act();
        }
    } else if (detectionBase == DetectionBase::LAYER) {
        if (o.layer() == m_Layer) act();
    }
}

void TriggerLevelEnd::reflect(TypeBuilder<TriggerLevelEnd>& t) {
    using T = TriggerLevelEnd;
    t.field("m_Tags", &T::m_Tags).field("m_Layer", &T::m_Layer);
    t.field("detectionBase", &T::detectionBase).field("methodToCall", &T::methodToCall);
    t.field("m_Particles", &T::m_Particles).field("stopObject", &T::stopObject);
}

}  // namespace rv::Managers
