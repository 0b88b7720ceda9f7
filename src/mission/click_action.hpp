#pragma once
// ClickAction and its event: callbacks without arguments, invoked in the order they subscribed. A
// subscriber keeps the Connection it is given; the subscription ends when the Connection is
// disconnected or destroyed, so a door that goes away can never be called on afterwards.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace rv::Managers {

using ClickAction = std::function<void()>;

class ClickActionEvent {
  public:
    class Connection {
      public:
        Connection() = default;
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;
        Connection(Connection&& o) noexcept : event_(std::exchange(o.event_, nullptr)), id_(o.id_) {}
        Connection& operator=(Connection&& o) noexcept {
            if (this != &o) {
                disconnect();
                event_ = std::exchange(o.event_, nullptr);
                id_ = o.id_;
            }
            return *this;
        }
        ~Connection() { disconnect(); }
        void disconnect() {
            if (event_) event_->remove(id_);
            event_ = nullptr;
        }
        bool connected() const { return event_ != nullptr; }

      private:
        friend class ClickActionEvent;
        Connection(ClickActionEvent* e, uint64_t id) : event_(e), id_(id) {}
        ClickActionEvent* event_ = nullptr;
        uint64_t id_ = 0;
    };

    [[nodiscard]] Connection subscribe(ClickAction fn) {
        const uint64_t id = ++next_id_;
        slots_.push_back({id, std::move(fn)});
        return Connection(this, id);
    }
    bool has_subscribers() const { return !slots_.empty(); }
    size_t subscriber_count() const { return slots_.size(); }
    // Calls every subscriber once. One that unsubscribes (itself or another) during the call is not
    // called afterwards; one that subscribes during the call waits for the next invocation.
    void invoke() {
        std::vector<uint64_t> ids;
        ids.reserve(slots_.size());
        for (auto& s : slots_) ids.push_back(s.id);
        for (uint64_t id : ids) {
            for (auto& s : slots_) {
                if (s.id != id) continue;
                ClickAction fn = s.fn;  // the slot may go away while it runs
                if (fn) fn();
                break;
            }
        }
    }
    // Drops every subscriber without telling them (a fresh start of the game in the same process).
    void clear() { slots_.clear(); }

  private:
    struct Slot {
        uint64_t id;
        ClickAction fn;
    };
    void remove(uint64_t id) {
        for (auto it = slots_.begin(); it != slots_.end(); ++it)
            if (it->id == id) {
                slots_.erase(it);
                return;
            }
    }
    std::vector<Slot> slots_;
    uint64_t next_id_ = 0;
};

}  // namespace rv::Managers
