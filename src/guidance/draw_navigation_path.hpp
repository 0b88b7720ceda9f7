#pragma once
// DrawNavigationPath: the route line from the level's truck to its destination. Every 100th frame of
// the application it sends the truck's guide agent toward the destination and copies the agent's path
// corners into the line; every second time it then parks the agent on its truck (stopped, disabled,
// moved to the truck), so the agent runs 100 frames and rests 100 frames. Frames, not seconds, are
// counted: the line is recomputed also while the game is paused.
#include <cstdint>
#include <vector>

#include "engine/component.hpp"
#include "engine/math.hpp"
#include "engine/navigation/navigation_components.hpp"
#include "engine/reflect.hpp"
#include "engine/render/render_components.hpp"

namespace rv {

class DrawNavigationPath : public Behaviour {
  public:
    Ref<SceneObject> target;  // the destination; its world position is the agent's destination
    Ref<NavAgent> agent;      // the guide agent of the level's truck
    Ref<SceneObject> lines;   // carries the route line's polyline renderer
    MaterialRef m_RedMaterial;

    DrawNavigationPath();
    ~DrawNavigationPath() override;
    // Every route line that exists, running or not, oldest first: what the autopilot looks through for
    // its destination instead of every component of the scenes.
    static const std::vector<DrawNavigationPath*>& all();

    void getPath();

    void on_start() override;
    void on_update() override;
    static void reflect(TypeBuilder<DrawNavigationPath>& t);

  private:
    void DrawPath(const std::vector<Vec3>& path);
    PolylineRenderer* find_line();

    Ref<PolylineRenderer> line;
    int32_t count = 0;  // recomputations since the agent was last parked
};

}  // namespace rv
