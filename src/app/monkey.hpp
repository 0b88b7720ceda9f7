#pragma once
// --monkey SECONDS [--seed N]: a soak of the game in its window (or the display-less driver with
// --headless) fed random input through the real input path: clicks, often aimed at a button on
// screen, drags, keys, text, the wheel, a virtual game controller plugged and unplugged, and window
// resizes. A quit request starts the game again, as a player would. Runs on fixed 1/60 s frames, so
// SECONDS is game time and a seed repeats a run; prints what it did, how long it spent driving in a
// level, and a memory curve: resident memory sampled on game time, with level visits and restarts
// marked, summed up after a warm-up that ends once the first level has loaded and run a while.
#include <cstdint>
#include <vector>

#include "app/window_app.hpp"

namespace rv {

struct MonkeyOptions {
    double seconds = 60;  // game time
    std::uint64_t seed = 1;
    double memory_every = 60;  // game seconds between memory samples
    int draw_every = 1;        // see WindowAppOptions::draw_every
};

int run_monkey(const WindowAppOptions& options, const MonkeyOptions& monkey);

// Resident memory over a soak. Until a level has loaded and played `settle` seconds the game is still
// filling its caches (the city's meshes and batches, the navigation mesh), so readings before that say
// nothing about growth; the first sample after it is the warm-up reading, and the slope is fitted to
// that sample and every later one.
class MemoryCurve {
  public:
    // Resident memory keeps the allocator's high-water mark (freed pages in the middle of the heap stay
    // mapped), so a curve also carries the heap in use: growth that is real shows in both.
    struct Sample {
        double t = 0;  // game seconds
        double mb = 0;
        bool in_level = false;
        double heap_mb = 0;
    };
    struct Summary {
        bool warmed = false;  // a level was reached and played long enough
        double warm_t = 0, warm_mb = 0, warm_heap_mb = 0;
        double end_mb = 0, peak_mb = 0, end_heap_mb = 0, peak_heap_mb = 0;  // over all samples
        // Least squares over the samples from the warm-up on.
        double slope_mb_per_hour = 0, heap_slope_mb_per_hour = 0;
        int samples_after_warm_up = 0;
    };

    explicit MemoryCurve(double settle_seconds = 60) : settle_(settle_seconds) {}
    void level_entered(double t);
    void add(const Sample& s);
    Summary summary() const;
    const std::vector<Sample>& samples() const { return samples_; }

  private:
    double settle_;
    double first_level_ = -1;
    long warm_index_ = -1;
    std::vector<Sample> samples_;
};

}  // namespace rv
