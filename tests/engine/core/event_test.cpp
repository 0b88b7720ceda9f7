// Typed events: any number of listeners, each leaving with its subscription, safe to change while
// the event is being raised and in either order of destruction.
#include "engine/event.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using rv::Event;
using rv::Subscription;

TEST(Event, ListenersHearEachRaiseInTheOrderTheySubscribedUntilTheyLeave) {
    Event<int> e;
    std::vector<std::string> heard;
    Subscription a = e.subscribe([&](int v) { heard.push_back("a" + std::to_string(v)); });
    Subscription b = e.subscribe([&](int v) { heard.push_back("b" + std::to_string(v)); });
    e.emit(1);
    a.reset();
    e.emit(2);
    {
        Subscription gone = std::move(b);  // a moved subscription leaves once, when its last holder goes
    }
    e.emit(3);
    EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "b2"}));
    EXPECT_TRUE(e.empty());
}

TEST(Event, ChangesDuringARaiseTakeEffectAsDocumented) {
    Event<> e;
    std::vector<std::string> heard;
    Subscription first, second, late;
    // The first listener makes the second leave and a third join while the event is being raised.
    first = e.subscribe([&] {
        heard.push_back("first");
        second.reset();
        if (!late) late = e.subscribe([&] { heard.push_back("late"); });
    });
    second = e.subscribe([&] { heard.push_back("second"); });
    e.emit();
    EXPECT_EQ(heard, (std::vector<std::string>{"first"}));
    heard.clear();
    e.emit();
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "late"}));
    // A listener that leaves while it runs finishes its own call.
    Subscription self;
    int calls = 0;
    self = e.subscribe([&] {
        self.reset();
        ++calls;
    });
    e.emit();
    e.emit();
    EXPECT_EQ(calls, 1);
}

TEST(Event, ASubscriptionMayOutliveItsEvent) {
    Subscription s;
    {
        auto e = std::make_unique<Event<>>();
        s = e->subscribe([] {});
    }
    EXPECT_TRUE(s);
    s.reset();  // nothing left to leave: does nothing
    EXPECT_FALSE(s);
}

}  // namespace
