#pragma once
// Handles: an index plus a generation. A slot is reused only with a new generation, so a handle to a
// destroyed object or component reads as empty from then on instead of pointing at its successor.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace rv {

class Object;

struct Handle {
    uint32_t index = 0;  // 0 is never a live slot
    uint32_t generation = 0;
    bool operator==(const Handle&) const = default;
    explicit operator bool() const { return index != 0; }
};

class HandleTable {
public:
    Handle add(Object* obj);
    void remove(Handle h);
    Object* get(Handle h) const {
        if (h.index == 0 || h.index >= slots_.size()) return nullptr;
        const Slot& s = slots_[h.index];
        return s.generation == h.generation ? s.ptr : nullptr;
    }
    size_t live_count() const { return slots_.size() - 1 - free_.size(); }

private:
    struct Slot {
        Object* ptr = nullptr;
        uint32_t generation = 0;
    };
    std::vector<Slot> slots_{Slot{}};
    std::vector<uint32_t> free_;
};

HandleTable& handle_table();

// The table belongs to the thread that runs the scenes. A thread that reads a scene ahead still makes
// passing objects (a probe of a component's type, a surface's fields read from the file); while one of
// these scopes is open on it, they get no handle and leave the table alone, so a read never races the
// game's own objects for its slots.
class OffTableScope {
public:
    OffTableScope();
    ~OffTableScope();
    OffTableScope(const OffTableScope&) = delete;
    OffTableScope& operator=(const OffTableScope&) = delete;
};
bool off_table_thread();

// The common base of scene objects and components: something a Ref can point at.
class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    Handle handle() const { return handle_; }
    // True from the destroy request on: the object is still there until the end of the frame.
    bool destroy_requested() const { return destroy_requested_; }

protected:
    friend class Engine;
    Handle handle_;
    bool destroy_requested_ = false;
};

// A reference by handle. It reads false once its target is destroyed (at the end of the frame in
// which destroy was asked for), never dangles.
template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : handle_(p ? static_cast<const Object*>(p)->handle() : Handle{}) {}
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : handle_(o.handle()) {}
    static Ref from_handle(Handle h) {
        Ref r;
        r.handle_ = h;
        return r;
    }

    T* get() const {
        Object* o = handle_table().get(handle_);
        return o ? dynamic_cast<T*>(o) : nullptr;
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return handle_ == o.handle_; }
    Handle handle() const { return handle_; }
    void reset() { handle_ = {}; }

private:
    Handle handle_;
};

}  // namespace rv
