#pragma once
// KnockablePost: a lamp post or a sign on its legs that a truck knocks over instead of stopping on.
// It has no collider: the posts stay out of the physics (hundreds of loose bodies would make every
// sync of the physics world compare their transforms), and a truck asks the running posts near its
// footprint after each of its physics steps (knock_posts). A knocked post tips over about its foot in
// the way the truck was going and lies there; a scene load brings it back upright.
// Standing, a post of the built city is drawn as a run of vertices of its cell's mesh of posts
// (`standing_mesh`), and its own shapes wait on its inactive child "Shape": while it is not standing
// there (knocked, disabled), it hides that run and, once knocked, shows its own shapes, which fall with it.
#include <functional>
#include <string>

#include "engine/component.hpp"
#include "engine/math.hpp"
#include "engine/reflect.hpp"
#include "engine/routine.hpp"

namespace rv::city {

class KnockablePost : public Behaviour {
  public:
    float radius = 0.15f;  // m, of the standing post
    float height = 7;      // m
    // m: a sign's board stands on two legs; its foot is the line between them along the object's own
    // x, this far either side of its origin, `radius` thick. A lamp's foot is a point (0).
    float half_width = 0;
    float fall_seconds = 0.6f;
    std::string standing_mesh;  // empty: the post draws itself all the time
    int standing_first = 0, standing_count = 0;

    bool knocked() const { return knocked_; }
    // Tips the post over toward `travel` (horizontal); once only.
    void knock(Vec3 travel);

    void on_enable() override;
    void on_disable() override;
    void on_destroy() override;
    static void reflect(TypeBuilder<KnockablePost>& t);

  private:
    Routine fall(Quat from, Vec3 axis);
    void draw_standing(bool drawn);
    bool knocked_ = false;
    bool hiding_ = false;  // its run of the standing mesh is hidden
    bool listed_ = false;
    Vec3 foot_{0};
};

// Knocks every standing post whose foot (a point or a sign's line) touches the rectangle centred at `centre` with half sizes
// `half_across` and `half_along` along the horizontal unit `along`; they fall toward `travel`.
// Returns how many it knocked. Posts are visited in the order they started running, so the same
// drive knocks the same posts in the same step.
int knock_posts(Vec3 centre, Vec3 along, float half_across, float half_along, Vec3 travel);

}  // namespace rv::city
