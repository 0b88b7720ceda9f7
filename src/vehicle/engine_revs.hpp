#pragma once
// What the truck's engine sounds like from its speed and throttle: an automatic box of five gears (the
// same gear edges the HUD's gear readout shows), the revs climbing through each gear and dropping at
// each change, and a free-revving engine while the truck stands with the throttle pressed.
namespace rv {

// Upper edges of gears 1 to 4 in km/h; gear 5 runs on to the truck's top speed.
inline constexpr float kGearTopsKmh[] = {15, 30, 50, 75};

struct EngineNote {
    float revs = 0;  // 0 idle .. 1 at the top of a gear
    float load = 0;  // 0 coasting .. 1 full throttle
};

// kmh: measured speed, positive forward; throttle: -1..1 (negative reverses); top_speed_kmh forward.
EngineNote engine_note(float kmh, float throttle, float top_speed_kmh);

}  // namespace rv
