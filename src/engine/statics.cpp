/*
 * Collects reset callbacks in one list, created on first use, and runs them in the order
 * registered.
 */
#include "engine/statics.hpp"

#include <vector>

namespace rv {
namespace {
std::vector<std::function<void()>>& resets() {
    static std::vector<std::function<void()>> r;
    return r;
}
}  // namespace
void register_static_reset(std::function<void()> reset) { resets().push_back(std::move(reset)); }
void reset_statics() {
    for (auto& r : resets()) r();
}
}  // namespace rv
