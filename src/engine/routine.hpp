#pragma once
// Routines: C++20 coroutines a component starts with start_routine(). The first step runs at once;
// each co_await names its clock. A routine ends with its owner (destroyed or deactivated object).
#include <coroutine>
#include <cstdint>
#include <exception>
#include <utility>

namespace rv {

enum class WaitKind { None, NextFrame, Scaled, Realtime };

struct RoutineWait {
    WaitKind kind = WaitKind::None;
    double seconds = 0;
};

class Routine {
public:
    struct promise_type {
        RoutineWait wait;
        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }  // game logic never throws
    };
    using handle_type = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(handle_type h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    ~Routine() {
        if (h_) h_.destroy();
    }
    handle_type release() { return std::exchange(h_, {}); }
    bool valid() const { return bool(h_); }

private:
    handle_type h_;
};

struct WaitAwaiter {
    RoutineWait wait;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::handle_type h) const noexcept { h.promise().wait = wait; }
    void await_resume() const noexcept {}
};

inline WaitAwaiter next_frame() { return {{WaitKind::NextFrame, 0}}; }
inline WaitAwaiter wait_seconds(double s) { return {{WaitKind::Scaled, s}}; }
inline WaitAwaiter wait_seconds_realtime(double s) { return {{WaitKind::Realtime, s}}; }

}  // namespace rv
