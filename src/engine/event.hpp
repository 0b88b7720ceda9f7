#pragma once
// Typed events with any number of listeners. subscribe() hands back a Subscription that leaves the
// event when it is reset or destroyed, so a service never keeps and re-calls a previous callback.
// Listeners run in the order they subscribed. While an event is being raised a listener may leave
// (it is not called any more, from that moment) or join (it hears the next raise, not this one).
// Either side may go first: a Subscription that outlives its event does nothing when it goes.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace rv {

class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> leave) : leave_(std::move(leave)) {}
    Subscription(Subscription&& o) noexcept : leave_(std::exchange(o.leave_, {})) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            reset();
            leave_ = std::exchange(o.leave_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto leave = std::exchange(leave_, {})) leave();
    }
    explicit operator bool() const { return bool(leave_); }

  private:
    std::function<void()> leave_;
};

template <typename... Args>
class Event {
  public:
    using Listener = std::function<void(Args...)>;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    [[nodiscard]] Subscription subscribe(Listener fn) {
        const std::uint64_t id = ++state_->next_id;
        state_->slots.push_back({id, std::move(fn)});
        std::weak_ptr<State> weak = state_;
        return Subscription([weak, id] {
            if (auto s = weak.lock()) s->leave(id);
        });
    }

    void emit(Args... args) {
        // Held for the raise: a listener that destroys the event's owner must not pull the slots away.
        std::shared_ptr<State> s = state_;
        const size_t n = s->slots.size();  // joined during the raise: heard from the next one
        ++s->raising;
        for (size_t i = 0; i < n && i < s->slots.size(); ++i)
            if (s->slots[i].fn) {
                Listener fn = s->slots[i].fn;  // a copy: it may leave while it runs
                fn(args...);
            }
        if (--s->raising == 0) s->compact();
    }

    bool empty() const {
        for (const auto& slot : state_->slots)
            if (slot.fn) return false;
        return true;
    }

  private:
    struct Slot {
        std::uint64_t id;
        Listener fn;  // empty once it left during a raise
    };
    struct State {
        std::vector<Slot> slots;
        std::uint64_t next_id = 0;
        int raising = 0;
        void leave(std::uint64_t id) {
            for (auto& slot : slots)
                if (slot.id == id) slot.fn = nullptr;
            if (raising == 0) compact();
        }
        void compact() {
            std::erase_if(slots, [](const Slot& slot) { return !slot.fn; });
        }
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace rv
