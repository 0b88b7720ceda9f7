#include "engine/physics/stale_id_log.hpp"

#include "engine/log.hpp"

namespace rv {

void StaleIdLog::report(const char* kind, const char* op, std::uint32_t id) {
    // The key folds the kind in so that body 7 and collider 7 are reported separately.
    const std::uint64_t key = (std::uint64_t{static_cast<unsigned char>(kind[0])} << 32) | id;
    if (!seen_.insert(key).second) return;
    if (id == 0)
        log_warning("physics: {}: no {} given (handle 0)", op, kind);
    else
        log_warning("physics: {}: {} #{} does not exist (destroyed or never created)", op, kind, id);
}

}  // namespace rv
