#pragma once
// Splits work of n independent items over a few threads for the duration of one call: what a
// loading thread does with tens of megabytes (decoding a cached city, readying its meshes for the
// GPU) then takes a fraction of its time on a machine with cores to spare. `work(begin, end)` runs
// once per slice, the first slice on the calling thread; it must not throw.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

namespace rv {

template <class Work>
void parallel_slices(std::size_t n, Work&& work, std::size_t max_threads = 8) {
    const std::size_t threads =
        std::clamp<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), max_threads), 1,
                                std::max<std::size_t>(n, 1));
    const std::size_t per = (n + threads - 1) / threads;
    std::vector<std::future<void>> others;
    std::size_t inline_from = n;  // slices no thread could be started for run here
    for (std::size_t t = 1; t < threads && t * per < n; ++t) {
        try {
            others.push_back(
                std::async(std::launch::async, [&work, t, per, n] { work(t * per, std::min(n, (t + 1) * per)); }));
        } catch (const std::system_error&) {
            inline_from = t * per;
            break;
        }
    }
    work(0, std::min(n, per));
    if (inline_from < n) work(inline_from, n);
    for (auto& f : others) f.wait();
}

// The same for items of uneven cost, or on a machine busy with other work: each thread takes the next
// item as it finishes one, so no thread waits for another's slice. `work(i)` runs once per item.
template <class Work>
void parallel_items(std::size_t n, Work&& work, std::size_t max_threads = 8) {
    std::atomic<std::size_t> next{0};
    parallel_slices(
        std::min(n, max_threads),
        [&](std::size_t, std::size_t) {
            for (std::size_t i = next++; i < n; i = next++) work(i);
        },
        max_threads);
}

}  // namespace rv
