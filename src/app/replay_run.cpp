/*
 * Drives a run frame by frame while it is replayed, recorded or both. Before each frame it decides
 * whether the run goes on, fires the recorded events and takes the frame's time from the
 * recording; after it, the sampled controls are stored and the physics state is compared with the
 * recorded hash. The two calls have to alternate, because pending_ and frames_ carry over from one
 * to the other. At the end the recording is saved and the outcome becomes an exit code.
 */
#include "app/replay_run.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/player_truck.hpp"
#include "services/ads/simulated_ads.hpp"
#include "engine/engine.hpp"
#include "engine/physics/physics_bridge.hpp"
#include "services/game_config.hpp"
#include "vehicle/vehicle_controller.hpp"
#include "services/game_service_set.hpp"
#include "services/house_ad_layer.hpp"
#include "traffic/traffic_run.hpp"

namespace rv {

// The replay is handled first, so that recording a replay also picks up the level from the jump
// made for it.
RunDriver::RunDriver(RunDriverOptions options) : options_(std::move(options)) {
    if (options_.replay) {
        player_.emplace(*options_.replay);
        // A level's recording makes the jump again, without the autopilot: the file drives the truck
        // (or the window's input does), and the pop-ups are closed in the frames the run closed them.
        if (options_.replay->level > 0) options_.jump.emplace(options_.replay->level, false);
    }
    if (options_.record) {
        recorder_.emplace(*options_.record);
        if (options_.jump) {
            options_.record->level = options_.jump->level();
            // The callback holds this, so the driver has to stay at the address where it was
            // built.
            options_.jump->on_ui_step = [this](std::string_view step) { recorder_->ui_step(std::string(step)); };
        }
    }
}

bool RunDriver::frame_has(ReplayEventType type) const {
    for (const ReplayEvent* e : events_)
        if (e->type == type) return true;
    return false;
}

bool RunDriver::before_frame(Engine& e, float& dt) {
    // Cleared before any early return, so frame_has never reports an event of the frame before.
    events_.clear();
    // What the run draws its randomness from, so that its replay draws the same.
    if (recorder_ && frames_ == 0 && options_.record->seeds.empty()) {
        if (const GameConfig* config = game_services(e).config)
            options_.record->seeds.push_back({"ads", config->ads_simulation.seed});
        traffic::record_traffic(e, *options_.record);
    }
    // A negative limit means no limit; 0 ends the run before its first frame.
    if (options_.frames >= 0 && frames_ >= options_.frames) return false;
    if (options_.jump) {
        options_.jump->before_frame(e);
        if (options_.jump->reported() && options_.stop_at_outcome) return false;
        // Without its level the run would wait for it for ever.
        if (options_.jump->failed()) {
            level_failed_ = true;
            return false;
        }
    } else if (player_ || recorder_) {
        outcome_.before_frame();
    }
    if (player_ && player_->done()) return false;
    VehicleController* truck = recorder_ || player_ ? find_player_truck(e) : nullptr;
    if (player_) {
        // Has to come before the player steps on below, since stepping moves past this frame's
        // events.
        events_ = player_->events_due();
        for (const ReplayEvent* ev : events_) {
            if (ev->type == ReplayEventType::Ui && !LevelJump::press(ev->detail))
                std::fprintf(stderr, "replay: frame %ld: nothing to press for \"ui %s\"; the run went otherwise\n",
                             frames_, ev->detail.c_str());
            // A window closes its ad after the frame's UI (it does that itself); a headless run has no
            // UI, so the ad closes before the frame.
            if (ev->type == ReplayEventType::AdClosed && !options_.replay->window) {
                ads::SimulatedAds* sim = game_services(e).ads_simulation;
                if (sim && ev->detail == house_ad_name(e))
                    sim->close_house_ad();
                else
                    std::fprintf(stderr, "replay: frame %ld: no %s ad to close; the run went otherwise\n", frames_,
                                 ev->detail.c_str());
            }
        }
        dt = options_.replay->window ? player_->next().dt : player_->before_frame(truck);
    }
    // Sampled after the replay has set dt, so the recording gets the frame time really used.
    // after_frame stores it.
    if (recorder_) pending_ = recorder_->sample(truck, dt);
    return true;
}

namespace {

std::optional<std::uint64_t> physics_hash(Engine& e) {
    if (PhysicsBridge* physics = e.services().physics) return physics->state_hash();
    return std::nullopt;
}

}  // namespace

void RunDriver::after_frame(Engine& e) {
    if (recorder_) {
        recorder_->add(pending_);
        const double before = recorded_seconds_;
        recorded_seconds_ += pending_.dt;
        // Takes a hash whenever the recorded time passes a whole second: with frames of 0.25 s,
        // the step from 0.75 to 1.0 does, the one from 1.0 to 1.25 does not.
        if (std::floor(recorded_seconds_) > std::floor(before))
            if (auto h = physics_hash(e)) options_.record->add_hash(*h);
    }
    // Only the first departure is reported, and frames without a recorded hash are not compared.
    // frames_ still holds this frame's index here, so the increment has to stay below.
    if (player_ && departed_at_ < 0)
        if (std::optional<std::uint64_t> want = options_.replay->hash_at(std::uint64_t(frames_)))
            if (auto got = physics_hash(e); got && *got != *want) {
                departed_at_ = frames_;
                std::fprintf(stderr,
                             "replay departs from its recording at frame %ld (physics state %016llx, recorded "
                             "%016llx)\n",
                             frames_, static_cast<unsigned long long>(*got), static_cast<unsigned long long>(*want));
            }
    ++frames_;
}

// Returns 2 when the level failed to load or the file could not be written, 1 when the replay
// departed from its recording, else 0. A failed level returns before anything is saved.
int RunDriver::finish(Engine& e, const std::optional<std::filesystem::path>& file) {
    if (level_failed_) {
        std::fprintf(stderr, "roadvane: level %d cannot be loaded (the lines above say why)\n",
                     options_.jump->level());
        return 2;
    }
    if (player_ || recorder_) print_run_end(player_ ? "replay" : "recorded", frames_, e);
    // The state at the end, so that a replay that only departs in its last second is told too.
    if (recorder_ && frames_ > 0)
        if (auto h = physics_hash(e)) options_.record->add_hash(*h);
    if (recorder_ && file) {
        if (std::string err = save_replay(*options_.record, *file); !err.empty()) {
            std::fprintf(stderr, "roadvane: the replay cannot be written: %s\n", err.c_str());
            return 2;
        }
    }
    return departed_at_ >= 0 ? 1 : 0;
}

std::string run_end_line(const char* what, long frames, Engine& engine) {
    char line[256];
    if (VehicleController* truck = find_player_truck(engine)) {
        const Vec3 p = truck->transform().position();
        // Nine significant digits tell any two floats apart, so equal lines mean equal end
        // positions.
        std::snprintf(line, sizeof line, "%s: %ld frames; the player truck ends at %.9g %.9g %.9g", what, frames,
                      p.x, p.y, p.z);
    } else {
        std::snprintf(line, sizeof line, "%s: %ld frames; no player truck at the end", what, frames);
    }
    return line;
}

void print_run_end(const char* what, long frames, Engine& engine) {
    std::printf("%s\n", run_end_line(what, frames, engine).c_str());
    std::fflush(stdout);
}

}  // namespace rv
