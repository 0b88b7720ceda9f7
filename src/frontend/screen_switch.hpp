#pragma once
// A menu button's plain screen change: Apply shows every object of `show`, then hides every object of
// `hide`. It serves the buttons that only move between screens (open the vehicle carousel, back from
// the level grid) and carry no game logic of their own.
#include <vector>

#include "engine/component.hpp"
#include "engine/reflect.hpp"

namespace rv {

class ScreenSwitch : public Behaviour {
  public:
    std::vector<Ref<SceneObject>> show;
    std::vector<Ref<SceneObject>> hide;
    void Apply();
    static void reflect(TypeBuilder<ScreenSwitch>& t);
};

}  // namespace rv
