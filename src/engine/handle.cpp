/*
 * Ties each Object to a table slot from construction to destruction, so a Handle resolves only
 * while its generation matches the slot's.
 */
#include "engine/handle.hpp"

namespace rv {

Handle HandleTable::add(Object* obj) {
    uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = uint32_t(slots_.size());
        slots_.push_back({});
    }
    Slot& s = slots_[index];
    s.ptr = obj;
    // A new slot starts at generation 1; removal makes it 2 and reuse 3.
    s.generation += 1;
    return {index, s.generation};
}

void HandleTable::remove(Handle h) {
    if (h.index == 0 || h.index >= slots_.size()) return;
    Slot& s = slots_[h.index];
    // Stops a repeated remove, which would put the index on the free list twice.
    if (s.generation != h.generation || !s.ptr) return;
    s.ptr = nullptr;
    s.generation += 1;  // stale handles never match again
    free_.push_back(h.index);
}

HandleTable& handle_table() {
    static HandleTable table;
    return table;
}

Object::Object() { handle_ = handle_table().add(this); }
Object::~Object() { handle_table().remove(handle_); }

}  // namespace rv
