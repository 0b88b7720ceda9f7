/*
 * Plays the windowed game with made-up input and reports how its memory use develops. run_monkey
 * steps a WindowApp at a fixed frame time, counting 60 frames as one second of game time. Before
 * each step Monkey draws clicks, drags, keys, text and controller events from one seeded generator
 * and queues the releases that later frames owe. Memory readings go into MemoryCurve, which sets
 * aside the start of the run as warm-up and fits a slope to the rest. When the game quits, the
 * loop builds a new app while the monkey, its counts and the curve carry on.
 */
#include "app/monkey.hpp"

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/engine.hpp"
#include "engine/input/synthetic_events.hpp"
#include "engine/log.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/window.hpp"
#include "engine/scene.hpp"
#include "engine/ui/ui_components.hpp"
#include "vehicle/vehicle_controller.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of the address sanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__.
// The two tests here stay nested because a compiler without __has_feature could not parse them as
// one condition.
#define RV_ASAN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(RV_ASAN_ALLOCATOR)
#define RV_ASAN_ALLOCATOR 1
#endif
#ifdef RV_ASAN_ALLOCATOR
#include <sanitizer/allocator_interface.h>
#endif

namespace rv {
namespace {

// Reads the second field of statm, the resident pages, and scales it by the page size: 25600 pages
// of 4096 bytes are 100 MB. Gives -1 when the file cannot be read.
double resident_megabytes() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    if (!(in >> pages >> resident)) return -1;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A soak runs for a long time: Ctrl-C or a plain kill ends it early with its report, rather than
// reaching the game as a quit (which the monkey answers by starting the game again).
volatile std::sig_atomic_t stop_signal = 0;
// Only stores the number, as little else is allowed inside a signal handler; the frame loop looks
// at it between steps.
void on_stop_signal(int sig) { stop_signal = sig; }

// What the program holds on the heap by the allocator's own count: resident memory also keeps pages
// the allocator has freed but not returned, and (under the address sanitizer) its quarantine.
double heap_megabytes() {
#ifdef RV_ASAN_ALLOCATOR
    // The sanitizer puts its own allocator in place of malloc, so the C library's counters would
    // miss the program's blocks.
    return double(__sanitizer_get_current_allocated_bytes()) / (1024.0 * 1024.0);
#else
    // Large blocks are mapped on their own and counted in hblkhd, not in uordblks, so both are
    // needed. mallinfo2 has size_t fields, where the older mallinfo wraps past 2 GB.
    const struct mallinfo2 m = ::mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
#endif
}

// Linux gives ru_maxrss in kilobytes, hence the single division. It is the high-water mark of the
// whole process, so it also catches peaks that fall between two samples.
double peak_megabytes() {
    rusage u{};
    return ::getrusage(RUSAGE_SELF, &u) == 0 ? double(u.ru_maxrss) / 1024.0 : -1;
}

// A button that ends the game: the monkey aims elsewhere (a stray click may still land on it).
bool quits(const Button& b) {
    // Compares in lower case and anywhere in the text, so "QUIT GAME" counts. The cast matters for
    // labels with UTF-8 bytes: tolower is undefined for a negative char.
    auto says_quit = [](const SceneObject& o) {
        const TextLabel* l = o.get_component<TextLabel>();
        if (!l) return false;
        std::string t = l->text;
        for (char& ch : t) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return t.find("quit") != std::string::npos || t.find("exit") != std::string::npos;
    };
    // The label may sit on the button's own object or on a direct child; deeper descendants are
    // not looked at.
    const SceneObject& o = b.object();
    if (says_quit(o)) return true;
    for (size_t i = 0; i < o.child_count(); ++i)
        if (says_quit(*o.child(i))) return true;
    return false;
}

// True only for a running vehicle that takes the player's input; one moved by a script does not
// count as driving.
bool driving(Engine& e) {
    for (VehicleController* v : e.find_all<VehicleController>())
        if (v->is_running() && v->player_input && !v->scripted) return true;
    return false;
}

// The scene the levels are played in.
constexpr const char* kLevelScene = "MainScene";

// aimed is a part of clicks, and pad adds up controller buttons and axis moves. Presses are
// counted, their releases are not. The second row is filled in by run_monkey, not by Monkey.
struct Counts {
    long clicks = 0, aimed = 0, drags = 0, keys = 0, texts = 0, wheels = 0, pad = 0, plugs = 0, resizes = 0;
    long restarts = 0, level_entries = 0, level_frames = 0, driving_frames = 0;
};

// Call act once before each step. Every choice comes from rng_ in the order of the code, so
// adding, removing or moving a draw changes all the input that follows for the same seed. The
// game's state matters too, since the buttons on screen decide what is drawn.
class Monkey {
  public:
    Monkey(std::uint64_t seed) : rng_(seed) {}

    // One frame's worth of made-up input, given before the frame runs.
    void act(WindowApp& app, bool in_level) {
        Window& w = app.window();
        // At least 1 by 1, so that a window reporting no size still has a pixel to pick.
        const int ww = std::max(w.width(), 1), wh = std::max(w.height(), 1);
        // Releases go first, so a key due up in this frame is let go before it can be pressed
        // again.
        release_due();
        // The mouse does one thing per frame: while a drag runs, no new click, drag or move is
        // started. The last step of a drag also lets the button go.
        if (drag_left_ > 0) {
            drag_ += drag_step_;
            events_.mouse_move(int(drag_.x), int(drag_.y));
            if (--drag_left_ == 0) events_.mouse_button(0, false, int(drag_.x), int(drag_.y));
        } else if (chance(0.06)) {
            Vec2 p = random_point(ww, wh);
            if (chance(0.6)) {
                if (auto aim = button_point(app.engine(), ww, wh)) {
                    p = *aim;
                    ++counts.aimed;
                }
            }
            // The second draw may give 0 again, so the left button comes up in about 93 of 100
            // clicks.
            const int button = chance(0.9) ? 0 : int(pick(3));
            events_.mouse_move(int(p.x), int(p.y));
            events_.mouse_button(button, true, int(p.x), int(p.y));
            // Due 1 to 6 frames on: a press in frame 100 is released in frames 101 to 106, so the
            // game runs at least one frame with the button down.
            mouse_ups_.push_back({frame_ + 1 + long(pick(6)), button, p});
            ++counts.clicks;
        } else if (chance(0.01)) {
            drag_ = random_point(ww, wh);
            const Vec2 to = random_point(ww, wh);
            // 10 to 39 steps, never zero, so the division below is sound. A drag of 300 pixels in
            // 30 steps moves 10 pixels a frame.
            drag_left_ = 10 + int(pick(30));
            drag_step_ = (to - drag_) / float(drag_left_);
            events_.mouse_move(int(drag_.x), int(drag_.y));
            events_.mouse_button(0, true, int(drag_.x), int(drag_.y));
            ++counts.drags;
        } else if (chance(0.01)) {
            events_.mouse_move(int(pick(ww)), int(pick(wh)));
        }
        // In a level the monkey mostly drives: throttle and steering held for a while.
        if (chance(in_level ? 0.08 : 0.04)) {
            int key = int(pick(SyntheticEvents::key_count()));
            if (in_level && chance(0.6)) key = int(pick(8));  // arrows and W A S D
            // Escape leaves a level or a screen; rarer, so the monkey gets somewhere.
            if (key != kEscapeIndex || chance(in_level ? 0.02 : 0.3)) {
                events_.key(key, true);
                // Held for up to 240 frames (4 s) in a level, where steering needs time to take
                // effect, and up to 60 (1 s) elsewhere.
                key_ups_.push_back({frame_ + 1 + long(pick(in_level ? 240 : 60)), key});
                ++counts.keys;
            }
        }
        if (chance(0.004)) {
            // Mixes plain characters with a space, multi-byte UTF-8, a control character and a
            // longer string.
            static const char* kTexts[] = {"a", "Z", "7", " ", "é", "東", "🚚", "x\x7f", "long text to type"};
            events_.text(kTexts[pick(std::size(kTexts))]);
            ++counts.texts;
        }
        if (chance(0.01)) {
            events_.wheel(chance(0.5) ? 1.f : -1.f);
            ++counts.wheels;
        }
        // About once in 500 frames, some 8 s of game time. Only a plugging that succeeds is
        // counted.
        if (chance(0.002)) {
            if (events_.controller_plugged())
                events_.unplug_controller();
            else if (events_.plug_controller())
                ++counts.plugs;
        }
        if (events_.controller_plugged()) {
            if (chance(0.03)) {
                const int b = int(pick(SyntheticEvents::controller_button_count()));
                events_.controller_button(b, true);
                pad_ups_.push_back({frame_ + 1 + long(pick(30)), b});
                ++counts.pad;
            }
            if (chance(0.04)) {
                // Unlike a button, an axis has no release queued to bring it back to the middle.
                events_.controller_axis(int(pick(SyntheticEvents::controller_axis_count())),
                                        float(std::uniform_real_distribution<>(-1, 1)(rng_)));
                ++counts.pad;
            }
        }
        if (chance(0.0005)) {
            // Widths from 320 to 1919 and heights from 240 to 1079, about once in 2000 frames.
            w.set_size(320 + int(pick(1600)), 240 + int(pick(840)));
            ++counts.resizes;
        }
        ++frame_;
    }

    // A restarted game gets a fresh controller and no keys held from before.
    void restart() {
        // The queued releases are dropped, not sent: they belong to presses the old game received.
        // frame_, rng_ and counts carry on, so the new game is not fed the same input over again.
        key_ups_.clear();
        mouse_ups_.clear();
        pad_ups_.clear();
        drag_left_ = 0;
        events_.unplug_controller();
    }

    Counts counts;

  private:
    // Must match the table's order, as must the first eight entries that act picks from for
    // driving; otherwise the wrong key is made rare.
    static constexpr int kEscapeIndex = 9;  // in SyntheticEvents' key table

    struct KeyUp {
        long frame;
        int key;
    };
    struct MouseUp {
        long frame;
        int button;
        Vec2 at;
    };

    bool chance(double p) { return std::uniform_real_distribution<>(0, 1)(rng_) < p; }
    // An index from 0 to n - 1. Without the test, n - 1 would wrap round to the largest size_t
    // when n is 0.
    std::size_t pick(std::size_t n) { return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_) : 0; }
    Vec2 random_point(int w, int h) { return Vec2(float(pick(std::size_t(w))), float(pick(std::size_t(h)))); }

    // The middle of a random button the player can see and press, in window pixels.
    std::optional<Vec2> button_point(Engine& e, int w, int h) {
        std::vector<const Button*> live;
        for (Button* b : e.find_all<Button>())
            if (b->interactable && b->object().active_in_hierarchy() && b->is_running() && !quits(*b))
                live.push_back(b);
        if (live.empty()) return std::nullopt;
        const Rect r = element_screen_rect(*live[pick(live.size())], float(w), float(h));
        return Vec2(r.x + r.width * 0.5f, r.y + r.height * 0.5f);
    }

    // Sends each release whose frame has come and erases its entry in the same pass, so no release
    // goes out twice.
    void release_due() {
        std::erase_if(key_ups_, [&](const KeyUp& k) {
            if (k.frame > frame_) return false;
            events_.key(k.key, false);
            return true;
        });
        std::erase_if(mouse_ups_, [&](const MouseUp& m) {
            if (m.frame > frame_) return false;
            events_.mouse_button(m.button, false, int(m.at.x), int(m.at.y));
            return true;
        });
        std::erase_if(pad_ups_, [&](const KeyUp& k) {
            if (k.frame > frame_) return false;
            events_.controller_button(k.key, false);
            return true;
        });
    }

    std::mt19937_64 rng_;
    SyntheticEvents events_;
    long frame_ = 0;
    std::vector<KeyUp> key_ups_, pad_ups_;
    std::vector<MouseUp> mouse_ups_;
    Vec2 drag_{0.f}, drag_step_{0.f};
    int drag_left_ = 0;
};

}  // namespace

// Only the first entry counts; later visits leave the start of the warm-up where it is.
void MemoryCurve::level_entered(double t) {
    if (first_level_ < 0) first_level_ = t;
}

// Warm-up ends at the first sample taken settle_ seconds or more after the first level entry, and
// the index is then fixed. With a first entry at 30 s and a settle_ of 60, a sample at 60 s is too
// early and one at 120 s is taken.
void MemoryCurve::add(const Sample& s) {
    samples_.push_back(s);
    if (warm_index_ < 0 && first_level_ >= 0 && s.t >= first_level_ + settle_) warm_index_ = long(samples_.size()) - 1;
}

// Fills in as much as the samples allow: nothing when there are none, end and peak without a
// warm-up, the warm values with one, and slopes only from two warm samples on. Peaks cover the
// warm-up as well.
MemoryCurve::Summary MemoryCurve::summary() const {
    Summary out;
    if (samples_.empty()) return out;
    out.end_mb = samples_.back().mb;
    out.end_heap_mb = samples_.back().heap_mb;
    for (const Sample& s : samples_) {
        out.peak_mb = std::max(out.peak_mb, s.mb);
        out.peak_heap_mb = std::max(out.peak_heap_mb, s.heap_mb);
    }
    if (warm_index_ < 0) return out;
    out.warmed = true;
    const size_t first = size_t(warm_index_), n = samples_.size() - first;
    out.warm_t = samples_[first].t;
    out.warm_mb = samples_[first].mb;
    out.warm_heap_mb = samples_[first].heap_mb;
    out.samples_after_warm_up = int(n);
    if (n < 2) return out;
    // Least-squares slope over the warm samples, for the field y points to. Samples of 100, 101
    // and 102 MB at 0, 60 and 120 s give num 120 and den 7200, which times 3600 is 60 MB per hour.
    auto slope = [&](double Sample::*y) {
        double st = 0, sy = 0;
        for (size_t i = first; i < samples_.size(); ++i) st += samples_[i].t, sy += samples_[i].*y;
        const double mt = st / double(n), my = sy / double(n);
        double num = 0, den = 0;
        for (size_t i = first; i < samples_.size(); ++i) {
            num += (samples_[i].t - mt) * (samples_[i].*y - my);
            den += (samples_[i].t - mt) * (samples_[i].t - mt);
        }
        return den > 0 ? num / den * 3600.0 : 0.0;
    };
    out.slope_mb_per_hour = slope(&Sample::mb);
    out.heap_slope_mb_per_hour = slope(&Sample::heap_mb);
    return out;
}

int run_monkey(const WindowAppOptions& options, const MonkeyOptions& mo) {
    WindowAppOptions wo = options;
    // With a fixed frame time the length of the run in game time does not depend on how fast the
    // machine is.
    wo.fixed_frame_time = true;
    wo.draw_every = std::max(mo.draw_every, 1);
    ::setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
    struct sigaction stop {}, old_int {}, old_term {};
    // The handlers go in before the window is created, and SDL is told above to install none of
    // its own, which would turn these signals into a quit event.
    stop.sa_handler = on_stop_signal;
    ::sigemptyset(&stop.sa_mask);
    ::sigaction(SIGINT, &stop, &old_int);
    ::sigaction(SIGTERM, &stop, &old_term);
    std::string why;
    auto app = WindowApp::create(wo, &why);
    if (!app || !app->boot()) {
        std::fprintf(stderr, "roadvane: %s\n", app ? "the game could not start" : why.c_str());
        return 2;
    }
    Monkey monkey(mo.seed);
    const long frames = long(mo.seconds * 60.0);
    // 60 s gives a sample every 3600 frames. The floor of 1 keeps a very short interval from
    // becoming a division by zero in the loop's remainder.
    const long sample_frames = std::max(1L, long(mo.memory_every * 60.0));
    MemoryCurve curve;
    const auto started = std::chrono::steady_clock::now();
    bool was_in_level = false;
    // Each sample and each mark is one line, so a long soak can be plotted from its output.
    auto mark = [&](long f, const char* what) {
        std::printf("monkey: %.0f s: %s (%.0f MB resident, %.0f MB heap)\n", double(f) / 60.0, what,
                    resident_megabytes(), heap_megabytes());
        // Flushed line by line, so that output sent to a file can be followed during the run and
        // is not lost if the game crashes.
        std::fflush(stdout);
    };
    long f = 0;
    for (; f < frames && !stop_signal; ++f) {
        if (app->quit()) {
            // The player starts the game again; the same data directory, the same saved progress.
            monkey.restart();
            // The old app is destroyed before the new one is made; assigning directly would keep
            // both alive at once while create runs.
            app.reset();
            app = WindowApp::create(wo, &why);
            if (!app || !app->boot()) {
                std::fprintf(stderr, "roadvane: the game could not start again: %s\n", why.c_str());
                return 2;
            }
            ++monkey.counts.restarts;
            if (was_in_level) mark(f, "out of the level");
            // Cleared so that a level found open in the new game counts as a new visit.
            was_in_level = false;
            mark(f, "the game starts again");
        }
        const Scene* now = app->engine().active_scene();
        const bool in_level = now && now->name() == kLevelScene;
        const bool drives = driving(app->engine());
        if (in_level) {
            ++monkey.counts.level_frames;
            if (!was_in_level) {
                ++monkey.counts.level_entries;
                curve.level_entered(double(f) / 60.0);
                mark(f, "into a level");
            }
        } else if (was_in_level) {
            mark(f, "out of the level");
        }
        if (drives) ++monkey.counts.driving_frames;
        was_in_level = in_level;
        // Either sign is enough for driving input: the level's scene, or a truck under the
        // player's control in another scene.
        monkey.act(*app, in_level || drives);
        app->step();
        // f + 1 frames are done at this point, so with a 3600-frame interval the first sample
        // falls at exactly 60 s. The last frame, and a signal that has come in by now, add a
        // sample outside the interval to give the report a recent end value.
        if ((f + 1) % sample_frames == 0 || f + 1 == frames || stop_signal) {
            const double t = double(f + 1) / 60.0, mb = resident_megabytes(), heap = heap_megabytes();
            curve.add({t, mb, in_level, heap});
            const Renderer::Resources gl = app->renderer().resources();
            std::printf("monkey: %.0f s: memory %.0f MB resident, %.0f MB heap, %zu components, %zu meshes (%zu ids), "
                        "%zu textures, %zu materials%s; %.0f s of wall time\n",
                        t, mb, heap, app->engine().live_component_count(), gl.meshes, gl.mesh_ids,
                        gl.textures, gl.materials, in_level ? ", in a level" : "",
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            std::fflush(stdout);
        }
    }
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGTERM, &old_term, nullptr);
    // f now equals the number of frames completed, whether the loop ran out or was stopped.
    if (stop_signal)
        std::printf("monkey: stopped by signal %d after %.0f s of %.0f s\n", int(stop_signal), double(f) / 60.0,
                    mo.seconds);
    const Counts& c = monkey.counts;
    const Scene* scene = app->engine().active_scene();
    std::printf(
        "monkey: %.0f s of game time (%ld frames%s), seed %llu: %ld clicks (%ld aimed at buttons), "
        "%ld drags, %ld keys, %ld texts, %ld wheel turns, %ld controller events (%ld plugs), %ld resizes, "
        "%ld restarts\n",
        double(f) / 60.0, f, wo.draw_every > 1 ? fmt::format(", one in {} drawn", wo.draw_every).c_str() : "",
        static_cast<unsigned long long>(mo.seed), c.clicks, c.aimed, c.drags,
        c.keys, c.texts, c.wheels, c.pad, c.plugs, c.resizes, c.restarts);
    std::printf("monkey: in a level for %.0f s over %ld visits, driving the truck for %.0f s; ended in %s\n",
                double(c.level_frames) / 60.0, c.level_entries, double(c.driving_frames) / 60.0,
                scene ? scene->name().c_str() : "no scene");
    const MemoryCurve::Summary m = curve.summary();
    if (m.warmed)
        std::printf("monkey: memory in use %.0f MB after warm-up (at %.0f s), %.0f MB at the end, peak %.0f MB "
                    "sampled (%.0f MB by the kernel), slope %+.1f MB per hour over %d samples; heap %.0f MB after "
                    "warm-up, %.0f MB at the end, peak %.0f MB, slope %+.1f MB per hour\n",
                    m.warm_mb, m.warm_t, m.end_mb, m.peak_mb, peak_megabytes(), m.slope_mb_per_hour,
                    m.samples_after_warm_up, m.warm_heap_mb, m.end_heap_mb, m.peak_heap_mb, m.heap_slope_mb_per_hour);
    else
        std::printf("monkey: memory in use %.0f MB at the end, peak %.0f MB sampled (%.0f MB by the kernel), heap "
                    "%.0f MB at the end; no warm-up reading: no level was played long enough\n",
                    m.end_mb, m.peak_mb, peak_megabytes(), m.end_heap_mb);
    // The shell's convention for a run ended by a signal: 130 for SIGINT (2), 143 for SIGTERM
    // (15).
    return stop_signal ? 128 + int(stop_signal) : 0;
}

}  // namespace rv
