#pragma once
// The desktop stand-in for the phone's intent system. It knows the intent class (with the platform's
// own constant values) and one activity. Starting an intent is traced ("intent.start ACTION TYPE N",
// then "intent.extra NAME TEXT" per extra); a send intent puts its text on the clipboard and says so
// on screen, any other intent is refused with a logged line.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "services/android_bridge.hpp"

namespace rv {

class PlatformService;

inline constexpr char kIntentClass[] = "android.content.Intent";
inline constexpr char kActionSend[] = "android.intent.action.SEND";
inline constexpr char kActionView[] = "android.intent.action.VIEW";
inline constexpr char kExtraSubject[] = "android.intent.extra.SUBJECT";
inline constexpr char kExtraText[] = "android.intent.extra.TEXT";
inline constexpr char kCopiedToast[] = "Copied to the clipboard";

class DesktopAndroidBridge : public AndroidBridge {
  public:
    // `platform` receives the clipboard text and the on-screen note; it must outlive the bridge.
    explicit DesktopAndroidBridge(PlatformService* platform);

    BridgeRef find_class(const std::string& qualified_name) override;
    BridgeRef new_object(BridgeRef cls, const std::vector<BridgeArg>& args) override;
    std::string get_static_text(BridgeRef cls, const std::string& field) override;
    void call(BridgeRef object, const std::string& method, const std::vector<BridgeArg>& args) override;
    BridgeRef current_activity() override { return activity_; }

    // An intent as built through the bridge (for tests and the window's diagnostics).
    struct Intent {
        std::string action;
        std::string type;
        std::vector<std::pair<std::string, std::string>> extras;  // in putExtra order
    };
    // How many intents were started, and the last one.
    int started_count() const { return started_; }
    const Intent& last_started() const { return last_; }

  private:
    struct Instance {
        std::string class_name;
        Intent intent;  // meaningful for objects of the intent class
    };
    BridgeRef add(std::string class_name, bool is_class);
    void start_activity(const Intent& intent);
    std::string describe(BridgeRef r) const;

    PlatformService* platform_;
    uint64_t next_id_ = 1;
    std::map<uint64_t, std::string> classes_;
    std::map<uint64_t, Instance> objects_;
    BridgeRef intent_class_;
    BridgeRef activity_;
    int started_ = 0;
    Intent last_;
};

}  // namespace rv
