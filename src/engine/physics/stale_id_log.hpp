#pragma once
// Reports a call on a handle that names nothing, once per handle, so that a component polling a dead
// body every frame leaves one line in the log instead of a flood.
#include <cstdint>
#include <unordered_set>

namespace rv {

class StaleIdLog {
  public:
    // kind: "body", "collider" or "vehicle"; op: the operation that was refused.
    void report(const char* kind, const char* op, std::uint32_t id);
    void clear() { seen_.clear(); }

  private:
    std::unordered_set<std::uint64_t> seen_;
};

}  // namespace rv
