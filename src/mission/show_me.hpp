#pragma once
// ShowMe: the fail pop-up's "show me" choice. It plays the level again with the autopilot at the
// wheel as a demo: the instructions are closed for the player, nothing the demo does is kept (no best
// time; a win's success pop-up, with its next-level button, is replaced by the fail pop-up's choices)
// and the player is back where the failed level left them.
#include "engine/component.hpp"
#include "engine/reflect.hpp"

namespace rv {

class ShowMe : public Behaviour {
  public:
    Ref<SceneObject> m_Button;     // shown while the fail pop-up is up
    Ref<SceneObject> m_DemoLabel;  // shown while the demo drives

    // True in a gameplay scene that was loaded to play the demo.
    static bool demo_running() { return running_; }

    void Play();

    void on_create() override;
    void on_update() override;
    static void reflect(TypeBuilder<ShowMe>& t);

  private:
    static inline bool pending_ = false;  // set by Play, taken by the next gameplay scene
    static inline bool running_ = false;
    bool started_ = false;
    bool finished_ = false;
};

}  // namespace rv
