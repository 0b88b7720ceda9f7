#pragma once
// What the UI needs from the player this frame, in screen pixels. Key names as WindowEvent gives them.
#include <string>
#include <vector>

#include "engine/math.hpp"

namespace rv {

struct UiInput {
    Vec2 mouse{-1, -1};       // outside the screen when there is no pointer
    bool mouse_down[3] = {};  // left, right, middle: held now
    float wheel = 0;
    std::string text;                    // typed this frame (UTF-8)
    std::vector<std::string> keys_down;  // keys held now ("backspace", "left", "return", ...)
    bool ctrl = false, shift = false;
};

}  // namespace rv
