/*
 * Wraps one frame in the driver's two hooks, the first of which may stop the run or change dt.
 */
#include "app/frame_step.hpp"

#include "app/replay_run.hpp"
#include "engine/engine.hpp"

namespace rv {

bool step_frame(Engine& engine, float& dt, RunDriver* driver, const FrameRun& run) {
    if (driver && !driver->before_frame(engine, dt)) return false;
    if (run) {
        run(dt);
    } else {
        // Set before the frame, as the driver may have replaced dt.
        engine.set_frame_time(dt);
        engine.frame();
    }
    if (driver) driver->after_frame(engine);
    return true;
}

void step_frame(Engine& engine) {
    float dt = engine.options().frame_time;
    step_frame(engine, dt);
}

}  // namespace rv
