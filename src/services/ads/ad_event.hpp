#pragma once
// An SDK event as the game sees it: handlers are added and removed one registration at a time, and the
// same handler may be registered more than once (it then runs once per registration). A raise runs the
// registrations present when it began, so a handler that subscribes or unsubscribes does not change the
// current delivery.
#include <algorithm>
#include <functional>
#include <vector>

namespace rv::ads {

// Names one handler of one subscriber: an unsubscribe removes a registration with the same key.
struct SubscriptionKey {
    const void* owner = nullptr;
    int handler = 0;
    bool operator==(const SubscriptionKey&) const = default;
};

template <typename... A>
class AdEvent {
  public:
    using Handler = std::function<void(A...)>;

    void subscribe(SubscriptionKey key, Handler h) { regs_.push_back({key, std::move(h)}); }
    // Removes the most recent registration with this key; false when there is none.
    bool unsubscribe(SubscriptionKey key) {
        auto it = std::find_if(regs_.rbegin(), regs_.rend(), [&](const Reg& r) { return r.key == key; });
        if (it == regs_.rend()) return false;
        regs_.erase(std::next(it).base());
        return true;
    }
    void raise(A... args) const {
        const std::vector<Reg> snapshot = regs_;
        for (const Reg& r : snapshot)
            if (r.fn) r.fn(args...);
    }
    size_t registrations() const { return regs_.size(); }
    size_t registrations(SubscriptionKey key) const {
        return size_t(std::count_if(regs_.begin(), regs_.end(), [&](const Reg& r) { return r.key == key; }));
    }
    void clear() { regs_.clear(); }

  private:
    struct Reg {
        SubscriptionKey key;
        Handler fn;
    };
    std::vector<Reg> regs_;
};

}  // namespace rv::ads
