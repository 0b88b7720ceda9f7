// The desktop platform services behind the share and rate buttons: which links the opener accepts,
// what the intent bridge understands, and that bad calls are refused with a line instead of a crash.
#include <gtest/gtest.h>

#include "services/desktop_android_bridge.hpp"
#include "engine/platform/desktop_platform.hpp"
#include "frontend_fixture.hpp"

namespace rvtest {
namespace {

// A table sends one link at a time through the URL check, and a fixture then drives a desktop
// platform and the Android bridge built on it. Capture collects the log lines and traces, so the
// tests compare exact text and counts. An intent goes through the bridge in a fixed order: find
// the class, make the object, set action and extras, then hand it to startActivity. The traces
// appear only at that last step.
struct UrlCase {
    const char* url;
    bool ok;
};

class UrlChecks : public ::testing::TestWithParam<UrlCase> {};

// The check returns the reason for refusing, so an empty string means the link is accepted.
TEST_P(UrlChecks, OnlyPlainHttpsLinksAreOpenable) {
    EXPECT_EQ(rv::check_openable_url(GetParam().url).empty(), GetParam().ok) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlChecks,
    ::testing::Values(UrlCase{"https://play.google.com/store/apps/details?id=com.x", true},
                      UrlCase{"https://example.org", true}, UrlCase{"http://example.org", false},
                      UrlCase{"HTTPS://example.org", false}, UrlCase{"file:///etc/passwd", false},
                      UrlCase{"javascript:alert(1)", false}, UrlCase{"https://", false},
                      UrlCase{"https:///path", false}, UrlCase{"https://a b.org", false},
                      UrlCase{"https://x.org/\n--help", false}, UrlCase{"--version", false},
                      UrlCase{"", false}));

class PlatformTest : public ::testing::Test {
  protected:
    // Members are built in this order: the bridge takes the platform's address, so the platform
    // has to come before it.
    Capture cap;
    rv::DesktopPlatform platform{rv::DesktopPlatformOptions{.start_processes = false}};
    rv::DesktopAndroidBridge bridge{&platform};
};

TEST_F(PlatformTest, EveryUrlIsTracedAndBadOnesRefusedWithALine) {
    platform.open_url("https://example.org/a");
    platform.open_url("ftp://example.org/a");
    EXPECT_EQ(cap.traces,
              (std::vector<std::string>{"url.open https://example.org/a", "url.open ftp://example.org/a"}));
    // ASSERT stops the test here if the list is empty, before logs[0] is read.
    ASSERT_EQ(cap.logs.size(), 1u);
    EXPECT_EQ(cap.logs[0], "url opener: \"ftp://example.org/a\" refused: only https:// links are opened");
    // Zero even for the accepted link, because the fixture sets start_processes to false.
    EXPECT_EQ(platform.processes_started(), 0);
}

TEST_F(PlatformTest, OtherIntentsAreTracedThenRefused) {
    rv::BridgeRef cls = bridge.find_class("android.content.Intent");
    rv::BridgeRef intent = bridge.new_object(cls, {});
    bridge.call(intent, "setAction", {bridge.get_static_text(cls, "ACTION_VIEW")});
    bridge.call(intent, "putExtra", {bridge.get_static_text(cls, "EXTRA_TEXT"), std::string("hello")});
    bridge.call(bridge.current_activity(), "startActivity", {intent});
    // "none" stands where a MIME type would be, as none was set, and 1 is the number of extras.
    EXPECT_EQ(cap.traces, (std::vector<std::string>{"intent.start android.intent.action.VIEW none 1",
                                                    "intent.extra android.intent.extra.TEXT hello"}));
    EXPECT_TRUE(
        cap.has_log("platform bridge: intent action android.intent.action.VIEW cannot be started on this "
                    "platform; nothing is "
                    "done"));
    // A refused intent must leave no side effects: its text reaches neither clipboard nor toast.
    EXPECT_EQ(platform.clipboard(), "");
    EXPECT_FALSE(platform.toast().has_value());
}

TEST_F(PlatformTest, UnknownNamesAndEmptyHandlesAreLoggedAndIgnored) {
    EXPECT_FALSE(bridge.find_class("android.net.Uri"));
    rv::BridgeRef cls = bridge.find_class("android.content.Intent");
    EXPECT_EQ(bridge.get_static_text(cls, "ACTION_DIAL"), "");
    rv::BridgeRef intent = bridge.new_object(cls, {});
    bridge.call(intent, "setData", {std::string("x")});
    bridge.call(rv::BridgeRef{}, "setAction", {std::string("x")});
    bridge.call(bridge.current_activity(), "startActivity", {std::string("not an intent")});
    EXPECT_FALSE(bridge.new_object(rv::BridgeRef{}, {}));
    // One line for each bad call: unknown class, unknown constant, unknown method, empty handle, a
    // string in place of an intent, and new_object without a class.
    EXPECT_EQ(cap.logs.size(), 6u);
    EXPECT_TRUE(cap.traces.empty());
    EXPECT_EQ(bridge.started_count(), 0);
}

TEST_F(PlatformTest, ToastLastsAFewSecondsOfRealTime) {
    platform.show_toast("Copied to the clipboard");
    EXPECT_EQ(platform.toast(), std::optional<std::string>("Copied to the clipboard"));
    // Moving the clock by hand avoids a real wait. No frame runs in between, so reading the toast
    // is enough to find it expired.
    rv::game_time().realtime += 3.5;
    EXPECT_FALSE(platform.toast().has_value());
}

TEST(PlatformInstall, WithoutAnEngineTheBridgeKnowsNoClass) {
    Capture cap;
    rv::NullAndroidBridge none;  // what a run without an installed platform talks to
    EXPECT_FALSE(none.find_class("android.content.Intent"));
    // The lookup fails with an empty handle and still leaves one line in the log.
    EXPECT_EQ(cap.logs.size(), 1u);
}

}  // namespace
}  // namespace rvtest
