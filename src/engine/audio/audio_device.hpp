#pragma once
// The audio service the engine's sound sources talk to: one-shot clips by name, the truck's engine
// loop, a master volume. Every one-shot request is traced ("audio.play horn 2") whichever
// implementation serves it, so scripted runs see the same calls a player's game makes.
#include <set>
#include <string>
#include <string_view>

namespace rv {

// The game asks for volume scales 2 (clicks, horn) and 7 (win, fail): 7 is full gain, louder
// requests are not made louder, so two overlapping fanfares are left to the limiter.
float one_shot_gain(float volume_scale);

class AudioDevice {
  public:
    virtual ~AudioDevice() = default;

    // Plays a clip once at this volume scale. An unknown clip is silence and one warning per name.
    void play_one_shot(std::string_view clip, float volume_scale);

    virtual void set_engine_running(bool on) = 0;
    virtual void set_engine_rpm(float rpm) = 0;        // 0 idle .. 1 full revs
    virtual void set_engine_load(float load) = 0;      // 0 coasting .. 1 full throttle
    virtual void set_master_volume(float volume) = 0;  // 0..1
    virtual float master_volume() const = 0;
    // Focus lost / regained: output stops while paused and picks up where it was.
    virtual void set_paused(bool paused) = 0;

    virtual bool has_clip(std::string_view clip) const = 0;
    virtual double clip_length(std::string_view clip) const = 0;  // seconds; 0 for an unknown clip

    virtual std::string_view backend_name() const = 0;

  protected:
    virtual void start_one_shot(std::string_view clip, float gain) = 0;

  private:
    std::set<std::string, std::less<>> warned_unknown_;
};

}  // namespace rv
