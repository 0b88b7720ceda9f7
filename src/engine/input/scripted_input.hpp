#pragma once
// The input of headless runs and the automation harness: a script holds and releases keys by name,
// and they are read through the same mapping as the window's keys, so a script presses exactly what a
// player presses. A key set between frames shows from the next frame's input step.
#include <string_view>

#include "engine/input/null_input.hpp"
#include "engine/input/player_input.hpp"

namespace rv {

class ScriptedInput : public PlayerInput {
  public:
    // A null mapping reads the default controls.
    explicit ScriptedInput(const InputMapping* mapping = nullptr) : PlayerInput(keys_, mapping) {}
    // False, and nothing changes, for a name that is not a key.
    bool set_key(std::string_view key, bool down) { return keys_.key(key, down); }
    NullInput& device() { return keys_; }

  private:
    // Bound by reference above before it is built; PlayerInput only keeps the reference.
    NullInput keys_;
};

}  // namespace rv
