#pragma once
// Ghost: the best run of a level, driven again beside the player. While a level is played (by anyone:
// the player, a script, the autopilot) it records the player truck's frames and its pose after each
// physics step; when that play's win is kept as the level's new best time (more time left than the
// best before it, or the level's first win), it writes the recording to DATA_DIR/ghosts/levelN.rvr,
// atomically, in the replay format, right after the best time: a run stopped between the two keeps
// the better best time and the older ghost, never a ghost that a slower win could replace. When the level is played again, a
// translucent copy of the truck's model follows the saved poses by the level's time (the physics
// steps since the set-up), to the bit on every step; a window draws it between two steps as it draws
// the truck. It stays on its last pose once its run is over.
//
// The copy is only drawn: it has no collider, no body, no tag, no controller, so nothing that looks
// for the player's truck (or for any truck) finds it. The options' "ghost" switch hides it; the run
// is recorded and kept either way, so the ghost is always that of the best run. A demo records nothing.
// A ghost file that cannot be read is set aside (FILE.bad) with one line and the level plays without.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "replay/replay_file.hpp"
#include "replay/replay_recording.hpp"
#include "engine/component.hpp"
#include "engine/event.hpp"
#include "engine/math.hpp"
#include "engine/reflect.hpp"
#include "vehicle/motion_wheels.hpp"

namespace rv {

struct GhostPose {
    Vec3 position{0, 0, 0};
    Quat rotation{1, 0, 0, 0};
};

class Ghost : public Behaviour {
  public:
    float alpha = 0.4f;                    // the ghost truck's opacity, 0..1
    Color tint{0.65f, 0.85f, 1.0f, 1.0f};  // multiplied into the model's colours: a pale blue

    // The ghost file of a level in a data directory: DIR/ghosts/levelN.rvr.
    static std::filesystem::path file_of(const std::filesystem::path& data_dir, int level);

    // For scripts and tests: the poses recorded in this play, whether a saved ghost is being followed,
    // whether it is drawn, whether this play's run was kept, and the copy that is drawn (null while
    // there is none).
    int recorded_poses() const { return int(recording_.poses.size()); }
    bool following() const { return !saved_.poses.empty(); }
    bool shown() const;
    bool kept() const { return kept_; }  // this play's run was written as the level's ghost
    SceneObject* ghost_truck() const { return truck_.get(); }
    const Replay& recording() const { return recording_; }
    const Replay& saved() const { return saved_; }
    // The level's time the ghost has reached, s: the physics steps since the set-up (a pause, the
    // instructions and the end-of-level wait take none).
    float clock() const { return float(clock_); }

    void on_late_update() override;
    static void reflect(TypeBuilder<Ghost>& t);

  private:
    bool begin();
    void load_saved(const std::filesystem::path& file);
    void make_truck(const SceneObject& player);
    void record(const SceneObject& player);
    void keep(int level, double left);
    void follow(const SceneObject* player);
    std::filesystem::path data_dir() const;

    int level_ = 0;            // the level of this play, once it is set up
    double best_before_ = -1;  // its best time when the play began; negative: none
    bool ended_ = false;       // the play's level ended: nothing more is recorded
    bool decided_ = false;     // the win has been looked at
    bool full_ = false;        // the recording reached its cap
    bool kept_ = false;
    double clock_ = 0;
    Subscription steps_;
    Subscription best_;
    Replay recording_;
    std::optional<ReplayRecorder> recorder_;
    Replay saved_;             // the ghost being followed; no poses: none
    std::size_t at_ = 0;       // index of the saved pose at or before the clock
    Ref<SceneObject> truck_;   // the translucent copy
    MotionWheels wheels_;      // its wheels and lamps, moved by its poses
    GhostPose drawn_;          // the pose it was last drawn at, and when
    float drawn_when_ = -1;
};

// Where a ghost stands at `when` (s of the level's time): a kept pose as it is when `when` is its time,
// before the first or after the last; else between the two around it (slerp for the rotation).
// `hint` (optional) is where the last look-up ended, so following a run costs O(1) a frame.
GhostPose ghost_pose_at(const std::vector<ReplayPose>& poses, float when, std::size_t* hint = nullptr);

}  // namespace rv
