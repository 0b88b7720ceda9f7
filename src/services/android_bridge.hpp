#pragma once
// The bridge to the phone platform's classes, as the share action needs it: a handle on a class by its
// fully qualified name, a new object of it, a static text field, calling a method by name, and the
// current activity. Every call is safe on a null handle or an unknown name: it logs and does nothing.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace rv {

// A class or an object on the platform side; 0 is none.
struct BridgeRef {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const BridgeRef&) const = default;
};

// An argument crossing the bridge. Write texts as std::string: a bare literal would pick bool.
using BridgeArg = std::variant<std::string, int64_t, bool, BridgeRef>;

class AndroidBridge {
  public:
    virtual ~AndroidBridge() = default;
    // None (with a logged line) for a class this platform does not know.
    virtual BridgeRef find_class(const std::string& qualified_name) = 0;
    virtual BridgeRef new_object(BridgeRef cls, const std::vector<BridgeArg>& args) = 0;
    // The empty text (with a logged line) for an unknown field.
    virtual std::string get_static_text(BridgeRef cls, const std::string& field) = 0;
    // Calls a method, dropping whatever it returns.
    virtual void call(BridgeRef object, const std::string& method, const std::vector<BridgeArg>& args) = 0;
    virtual BridgeRef current_activity() = 0;
};

// Stands in when no platform is installed: knows no class, so every share does nothing but log.
class NullAndroidBridge : public AndroidBridge {
  public:
    BridgeRef find_class(const std::string& qualified_name) override;
    BridgeRef new_object(BridgeRef, const std::vector<BridgeArg>&) override { return {}; }
    std::string get_static_text(BridgeRef, const std::string&) override { return {}; }
    void call(BridgeRef, const std::string&, const std::vector<BridgeArg>&) override {}
    BridgeRef current_activity() override { return {}; }
};

}  // namespace rv
