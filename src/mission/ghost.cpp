#include "mission/ghost.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include "engine/atomic_file.hpp"
#include "engine/data_dir.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/prefs.hpp"
#include "engine/render/render_components.hpp"
#include "engine/time.hpp"
#include "services/options_store.hpp"
#include "mission/game_manager_master.hpp"
#include "mission/hud_extras.hpp"
#include "mission/level_manager.hpp"
#include "mission/show_me.hpp"
#include "services/game_config.hpp"
#include "vehicle/vehicle_controller.hpp"
#include "services/game_service_set.hpp"

namespace rv {
namespace {

// About 73 minutes at 60 frames a second, pauses included: a play that lasts longer keeps no ghost.
// Its file stays well under what the game reads back (kMaxReadBytes): a frame with its pose is about
// 150 bytes of text.
constexpr std::uint64_t kMaxFrames = std::uint64_t(1) << 18;
static_assert(kMaxFrames * 160 < kMaxReadBytes);

bool ghost_switched_on() {
    return !game_services().options || game_services().options->options().ghost;
}

bool same_bits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

std::filesystem::path Ghost::file_of(const std::filesystem::path& data_dir, int level) {
    return data_dir / "ghosts" / ("level" + std::to_string(level) + ".rvr");
}

std::filesystem::path Ghost::data_dir() const {
    Prefs* prefs = services().prefs;
    if (!prefs || prefs->file().empty()) return {};
    return prefs->file().parent_path();
}

bool Ghost::shown() const {
    const SceneObject* t = truck_.get();
    return t && t->active_in_hierarchy();
}

void Ghost::on_late_update() {
    if (!begin()) return;
    const Managers::LevelState* level = Managers::level_state();
    SceneObject* player = level ? level->player() : nullptr;
    if (player && !ended_) record(*player);
    if (level && level->ended()) ended_ = true;
    follow(player);
}

// In the frame of the level's set-up: what this play is measured against, and the ghost it follows.
bool Ghost::begin() {
    if (level_ > 0) return true;
    const Managers::LevelState* level = Managers::level_state();
    SceneObject* player = level ? level->player() : nullptr;
    if (!player || level->level() < 1 || level->level() > 9) return false;
    level_ = level->level();
    if (Prefs* prefs = services().prefs) best_before_ = prefs->best_time(level_);
    recording_ = Replay{};
    recording_.ghost = level_;
    if (const GameConfig* config = game_services().config)
        recording_.seeds.push_back({"ads", config->ads_simulation.seed});
    recorder_.emplace(recording_);
    // The truck moves only in the physics steps, so the level's time is theirs: the same steps give
    // the same times to the bit, whatever the frames around them.
    steps_ = engine().fixed_step.subscribe([this](float dt) { clock_ += dt; });
    // The run is kept as the level's ghost when, and only after, its win is kept as the best time.
    best_ = HudExtras::new_best_kept().subscribe([this](int level, double left) { keep(level, left); });
    if (const std::filesystem::path dir = data_dir(); !dir.empty()) load_saved(file_of(dir, level_));
    if (following()) make_truck(*player);
    return true;
}

void Ghost::load_saved(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return;
    std::string why;
    std::optional<Replay> r = load_replay(file, &why);
    if (r && r->ghost != level_) {
        why = file.string() + ": not a ghost of level " + std::to_string(level_);
        r.reset();
    } else if (r && r->poses.empty()) {
        why = file.string() + ": a ghost without a single pose";
        r.reset();
    }
    if (r) {
        saved_ = std::move(*r);
        return;
    }
    std::string move_error;
    const std::filesystem::path aside = set_file_aside(file, &move_error);
    if (aside.empty())
        log_warning("{}; it cannot be set aside ({}); level {} plays without a ghost", why, move_error, level_);
    else
        log_warning("{}; set aside as {}; level {} plays without a ghost", why, aside.filename().string(),
                    level_);
}

void Ghost::make_truck(const SceneObject& player) {
    const SceneObject* model = player.find_child("Model");
    if (!model) {
        log_warning("Ghost on {}: the player's truck {} has no child Model to copy; no ghost is drawn",
                    object().path(), player.path());
        return;
    }
    SceneObject& root = engine().create_object("GhostTruck", &object());
    // Held inactive until it has its first pose.
    root.set_active(false);
    copy_object(*model, model->transform().local_position(), model->transform().local_rotation(), &root);
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    for (MeshRenderer* mr : root.get_components_in_children<MeshRenderer>())
        mr->color = {mr->color.r * tint.r, mr->color.g * tint.g, mr->color.b * tint.b, mr->color.a * a};
    truck_ = &root;
    wheels_.attach(root);
}

void Ghost::record(const SceneObject& player) {
    if (full_) return;
    if (recording_.frame_count() >= kMaxFrames) {
        full_ = true;
        log_warning("Ghost on {}: level {} has run for {} frames; this play keeps no ghost", object().path(),
                    level_, kMaxFrames);
        return;
    }
    // What the truck drove with in this frame, by the real frame time, as a recording keeps it.
    const float dt = std::clamp(unscaled_delta_time(), 1e-6f, 1.0f);
    recorder_->before_frame(player.get_component<VehicleController>(), dt);
    // A frame without a physics step moved nothing; the first pose is the start.
    const float now = clock();
    const bool moved = recording_.poses.empty() || !same_bits(recording_.poses.back().time, now);
    if (moved) recording_.add_pose(now, player.transform().position(), player.transform().rotation());
}

void Ghost::keep(int level, double left) {
    if (decided_ || level_ < 1 || level != level_) return;
    decided_ = true;
    if (full_ || recording_.poses.empty()) return;
    // A best time that stayed in memory (another copy of the game holds the progress, or the disk
    // refused it) keeps no ghost either: on disk the two always go together.
    if (Prefs* prefs = services().prefs; !prefs || !prefs->saving() || !prefs->last_write_ok()) {
        log_warning("Ghost: the ghost of level {} is not kept: its best time was not saved", level_);
        return;
    }
    const std::filesystem::path dir = data_dir();
    if (dir.empty()) return;
    const std::filesystem::path file = file_of(dir, level_);
    std::string err;
    if (!ensure_dir(file.parent_path(), &err)) {
        log_warning("Ghost: the ghost of level {} cannot be kept: {}", level_, err);
        return;
    }
    if (std::string why = save_replay(recording_, file); !why.empty()) {
        log_warning("Ghost: the ghost of level {} cannot be kept: {}", level_, why);
        return;
    }
    kept_ = true;
    log_info("ghost of level {} kept: {} poses, {:.3f} s left", level_, recording_.poses.size(), left);
}

void Ghost::follow(const SceneObject* player) {
    SceneObject* t = truck_.get();
    if (!t) return;
    const bool on = ghost_switched_on();
    if (t->active_self() != on) t->set_active(on);
    if (!on) return;
    float when = clock();
    // A window draws the truck between its last two steps; the ghost keeps level with it.
    Vec3 p_unused;
    Quat q_unused;
    if (player && engine().interpolated_pose(*player, &p_unused, &q_unused))
        when = float(clock_ - (1.0 - engine().physics_alpha()) * game_time().fixed_delta_time);
    const GhostPose at = ghost_pose_at(saved_.poses, when, &at_);
    t->transform().set_local_pose_exact(at.position, at.rotation);
    if (drawn_when_ >= 0 && when > drawn_when_)
        wheels_.move(drawn_.position, drawn_.rotation, at.position, at.rotation, when - drawn_when_);
    if (when != drawn_when_) {
        drawn_ = at;
        drawn_when_ = when;
    }
}

GhostPose ghost_pose_at(const std::vector<ReplayPose>& poses, float when, std::size_t* hint) {
    if (poses.empty()) return {};
    std::size_t i = std::min(hint ? *hint : 0, poses.size() - 1);
    // The time drawn may step back a little (the leftover of a step); the level's time only grows.
    while (i > 0 && poses[i].time > when) --i;
    while (i + 1 < poses.size() && poses[i + 1].time <= when) ++i;
    if (hint) *hint = i;
    const ReplayPose& p = poses[i];
    // On a recorded step, before the start or past the end: the pose as it was kept.
    if (p.time >= when || i + 1 == poses.size()) return {p.position, p.rotation};
    const ReplayPose& q = poses[i + 1];
    const float k = (when - p.time) / (q.time - p.time);
    return {glm::mix(p.position, q.position, k), glm::normalize(glm::slerp(p.rotation, q.rotation, k))};
}

void Ghost::reflect(TypeBuilder<Ghost>& t) {
    t.field("alpha", &Ghost::alpha).field("tint", &Ghost::tint);
    t.property<int>("recorded_poses", [](const Ghost& g) { return g.recorded_poses(); });
    t.property<bool>("following", [](const Ghost& g) { return g.following(); });
    t.property<bool>("shown", [](const Ghost& g) { return g.shown(); });
    t.property<bool>("kept", [](const Ghost& g) { return g.kept(); });
    t.property<float>("clock", [](const Ghost& g) { return g.clock(); });
}

}  // namespace rv
