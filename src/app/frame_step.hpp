#pragma once
// One frame of a run, whatever its mode (a script, the monkey, headless, a window, the benchmark, a
// replay): every loop of the game steps its frames through step_frame, so the order around a frame is
// written once. The run's driver (level jump, recording, replay) goes first and may end the run or
// give the frame a recorded time; then the frame runs (a window also draws and shows it); then the
// driver looks at the finished frame.
#include <functional>

namespace rv {

class Engine;
class RunDriver;

// How a mode runs the frame itself with its time; empty: the engine's frame, nothing drawn.
using FrameRun = std::function<void(float dt)>;

// False when the driver ended the run before the frame, which then did not run. dt is the frame's
// time as measured (or fixed) and comes back as the time the frame ran with.
bool step_frame(Engine& engine, float& dt, RunDriver* driver = nullptr, const FrameRun& run = {});
// A frame of the engine's own fixed time with no driver (scripts, tools).
void step_frame(Engine& engine);

}  // namespace rv
