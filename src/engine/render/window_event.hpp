#pragma once
// Engine-neutral window events. Keys are named in lower case with blanks as underscores
// ("escape", "up", "a", "f12", "space", "return", "left_shift"); mouse positions are window pixels.
#include <string>

#include "engine/math.hpp"

namespace rv {

struct WindowEvent {
    enum class Type {
        Quit,
        KeyDown,
        KeyUp,
        MouseMove,
        MouseButtonDown,
        MouseButtonUp,
        MouseWheel,
        TextInput,
        Resized,  // width / height: the new drawable size in pixels
        FocusLost,
        FocusGained,
    };
    Type type = Type::Quit;
    std::string key;      // KeyDown / KeyUp
    bool repeat = false;  // KeyDown from auto-repeat
    Vec2 mouse{0, 0};     // mouse events: position in window pixels
    int button = 0;       // 0 left, 1 right, 2 middle
    Vec2 wheel{0, 0};     // MouseWheel: +y away from the user
    std::string text;     // TextInput: UTF-8
    int width = 0, height = 0;
};

}  // namespace rv
