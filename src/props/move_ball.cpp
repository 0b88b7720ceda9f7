/*
 * Moves an entering object a single step toward a goal, then announces the jump through an engine
 * event.
 */
#include "props/move_ball.hpp"

#include <glm/geometric.hpp>

#include "engine/physics/physics_components.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/time.hpp"

namespace rv {

void MoveBall::on_trigger_enter(Collider& other) {
    SceneObject* goal = moveposition.get();
    if (!goal) {
        log_warning("MoveBall on {}: no moveposition to move toward", object().path());
        return;
    }
    SceneObject& mover = other.object();
    const Vec3 p = mover.transform().position(), q = goal->transform().position();
    const float reach = delta_time() * 1000.0f;
    const Vec3 d = q - p;
    const float len = glm::length(d);
    // With a frame of 0.02 s, reach is 20: a goal 50 away is approached by 20/50 of d, one 15 away
    // is hit exactly. A zero length takes the first branch, so nothing is divided by 0.
    mover.transform().set_position(len <= reach || len <= 0 ? q : p + d * (reach / len));
    // A body moved by hand goes along with its object.
    engine().object_teleported.emit(mover);
}

void MoveBall::reflect(TypeBuilder<MoveBall>& t) { t.field("moveposition", &MoveBall::moveposition); }

}  // namespace rv
