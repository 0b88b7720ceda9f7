/*
 * Hands out index-plus-generation handles, reusing freed slots; an Object takes one when
 * constructed and returns it when destroyed.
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
    // The generation is odd while a slot is live: slot 1 starts at 1, removal makes it 2, reuse 3.
    s.generation += 1;
    return {index, s.generation};
}

void HandleTable::remove(Handle h) {
    if (h.index == 0 || h.index >= slots_.size()) return;
    Slot& s = slots_[h.index];
    if (s.generation != h.generation || !s.ptr) return;
    s.ptr = nullptr;
    s.generation += 1;  // stale handles never match again
    free_.push_back(h.index);
}

HandleTable& handle_table() {
    static HandleTable table;
    return table;
}

namespace {
thread_local int t_off_table = 0;
}

OffTableScope::OffTableScope() { ++t_off_table; }
OffTableScope::~OffTableScope() { --t_off_table; }
bool off_table_thread() { return t_off_table > 0; }

Object::Object() {
    if (!off_table_thread()) handle_ = handle_table().add(this);
}
Object::~Object() {
    // Empty for an object made off the table, even if it dies after the scope closed.
    if (handle_) handle_table().remove(handle_);
}

}  // namespace rv
