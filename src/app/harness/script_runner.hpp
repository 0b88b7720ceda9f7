#pragma once
// Plays a parsed script against the game: boots a Runtime over the data directory, runs each command
// in order and stops at the first failure. Console and trace lines are kept from the start for the
// log / trace predicates; their windows and cursors go on across a restart. Failures are printed to
// stderr as "FILE:LINE: ..." (the game's own console lines stay on stdout).
// One runner at a time: it holds the process-wide console and trace observers.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/harness/script.hpp"
#include "engine/handle.hpp"

namespace rv {
class Runtime;
class Engine;
}  // namespace rv

namespace rv {
class Collider;
class SceneObject;
}  // namespace rv

namespace rv::script {

struct RunnerOptions {
    std::filesystem::path data_dir;  // must exist
    std::filesystem::path assets_dir;
    std::string traffic = "off";  // how full the city's streets are, across restarts too
};

// What a command or a predicate came to: 0 go on, 1 an expectation failed, 2 the script cannot run.
struct Outcome {
    int code = 0;
    std::string message;
    static Outcome ok() { return {}; }
    static Outcome failed(const std::string& expected, const std::string& got) {
        return {1, "expected " + expected + ", got " + got};
    }
    static Outcome cannot(const std::string& why) { return {2, why}; }
};

class ScriptRunner {
  public:
    ScriptRunner(const Script& script, RunnerOptions options);
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // Boots the game and runs every command; the exit status of the run.
    int run();

    // For tests and benchmarks: boot, then one command at a time.
    Outcome boot();
    Outcome execute(const Command& c);
    Engine* engine();

  private:
    struct PredicateResult {
        bool holds = false;
        std::string got;
        std::string error;  // the predicate cannot be checked (exit 2)
    };
    PredicateResult check(const Predicate& p);
    Outcome until(const Command& c);
    bool run_frame();  // false once the game has quit
    void finish_quit();
    Outcome need_game(const char* what);
    Outcome call(const Command& c);
    Outcome spawn(const Command& c);
    Outcome drive(const Command& c);
    Outcome autopilot(const Command& c);
    Outcome trigger(const Command& c);
    Outcome ads(const Command& c);
    Outcome print(const Command& c);
    std::string gui_summary() const;

    const Script& script_;
    RunnerOptions options_;
    std::unique_ptr<Runtime> runtime_;
    // Colliders that stand for objects without one in `trigger` commands, by the object's handle; they
    // are not components of their objects and go once their object has gone.
    std::vector<std::pair<Handle, std::unique_ptr<Collider>>> stand_ins_;
    Collider& stand_in_collider(SceneObject& obj);
    bool quit_ = false;
    float frame_time_ = 1.0f / 60.0f;
    std::vector<std::string> logs_, traces_;
    // Lines can come from the loading thread: they wait here, under the lock, until the script's thread
    // takes them into logs_ and traces_ before it marks or checks.
    std::mutex incoming_mutex_;
    std::vector<std::string> incoming_logs_, incoming_traces_;
    void take_incoming_lines();
    size_t log_start_ = 0, trace_start_ = 0, trace_cursor_ = 0;
};

}  // namespace rv::script
