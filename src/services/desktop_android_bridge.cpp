/*
 * Keeps a small table of classes and objects and interprets a handful of method names on them by
 * plain text comparison. An intent is built in steps: find_class gives the class handle,
 * new_object an empty instance, and call fills in its action, type and extras. Calling
 * startActivity on the activity object then hands that instance to start_activity, which traces it
 * and acts on it. A request that matches nothing ends in a warning and changes no stored object.
 */
#include "services/desktop_android_bridge.hpp"

#include "engine/log.hpp"
#include "engine/services.hpp"

namespace rv {

namespace {

const std::map<std::string, std::string>& intent_statics() {
    static const std::map<std::string, std::string> s{
        {"ACTION_SEND", kActionSend},
        {"ACTION_VIEW", kActionView},
        {"EXTRA_SUBJECT", kExtraSubject},
        {"EXTRA_TEXT", kExtraText},
    };
    return s;
}

// Null both when the argument is absent and when it holds another type, so one pointer test covers
// both cases.
const std::string* text_arg(const std::vector<BridgeArg>& args, size_t i) {
    return i < args.size() ? std::get_if<std::string>(&args[i]) : nullptr;
}

}  // namespace

// With next_id_ starting at 1, the intent class becomes handle 1 and the activity handle 2. The
// activity's class is not entered in classes_, so find_class does not know it.
DesktopAndroidBridge::DesktopAndroidBridge(PlatformService* platform) : platform_(platform) {
    intent_class_ = add(kIntentClass, true);
    activity_ = add("android.app.Activity", false);
}

// Classes and objects draw ids from the same counter, so an id is in at most one of the two maps
// and 0 stays free to mean none.
BridgeRef DesktopAndroidBridge::add(std::string class_name, bool is_class) {
    BridgeRef r{next_id_++};
    if (is_class)
        classes_[r.id] = std::move(class_name);
    else
        objects_[r.id] = Instance{std::move(class_name), {}};
    return r;
}

std::string DesktopAndroidBridge::describe(BridgeRef r) const {
    if (auto it = classes_.find(r.id); it != classes_.end()) return "class " + it->second;
    if (auto it = objects_.find(r.id); it != objects_.end()) return "an object of " + it->second.class_name;
    return "no object";
}

BridgeRef DesktopAndroidBridge::find_class(const std::string& qualified_name) {
    for (auto& [id, name] : classes_)
        if (name == qualified_name) return BridgeRef{id};
    log_warning("platform bridge: class {} is not available on this platform", qualified_name);
    return {};
}

BridgeRef DesktopAndroidBridge::new_object(BridgeRef cls, const std::vector<BridgeArg>& args) {
    auto it = classes_.find(cls.id);
    if (it == classes_.end()) {
        log_warning("platform bridge: cannot create an object of {}", describe(cls));
        return {};
    }
    if (!args.empty()) {
        log_warning("platform bridge: {} takes no constructor arguments on this platform", it->second);
        return {};
    }
    return add(it->second, false);
}

std::string DesktopAndroidBridge::get_static_text(BridgeRef cls, const std::string& field) {
    if (cls == intent_class_) {
        auto it = intent_statics().find(field);
        if (it != intent_statics().end()) return it->second;
    }
    log_warning("platform bridge: {} has no static text field {}", describe(cls), field);
    return {};
}

void DesktopAndroidBridge::call(BridgeRef object, const std::string& method,
                                const std::vector<BridgeArg>& args) {
    // A class handle is not in objects_, so calling a method on a class rather than an object
    // stops here too.
    auto it = objects_.find(object.id);
    if (it == objects_.end()) {
        log_warning("platform bridge: {} called on {}; ignored", method, describe(object));
        return;
    }
    Instance& obj = it->second;
    const std::string* a0 = text_arg(args, 0);
    const std::string* a1 = text_arg(args, 1);
    if (obj.class_name == kIntentClass) {
        // The argument count and types are part of the match: setAction with a number falls
        // through to the warning at the end.
        if (method == "setAction" && args.size() == 1 && a0) {
            obj.intent.action = *a0;
            return;
        }
        if (method == "setType" && args.size() == 1 && a0) {
            obj.intent.type = *a0;
            return;
        }
        // Extras are appended, not replaced, so putting the same name twice keeps both entries.
        if (method == "putExtra" && args.size() == 2 && a0 && a1) {
            obj.intent.extras.emplace_back(*a0, *a1);
            return;
        }
    } else if (object == activity_ && method == "startActivity" && args.size() == 1) {
        // An argument that is not a handle and a handle to no known object both end up as
        // objects_.end(), so one test refuses them.
        const BridgeRef* target = std::get_if<BridgeRef>(&args[0]);
        auto t = target ? objects_.find(target->id) : objects_.end();
        if (t != objects_.end() && t->second.class_name == kIntentClass) {
            start_activity(t->second.intent);
            return;
        }
        log_warning("platform bridge: startActivity needs an intent; ignored");
        return;
    }
    log_warning("platform bridge: {} has no method {} taking these {} argument(s) on this platform; ignored",
                obj.class_name, method, args.size());
}

void DesktopAndroidBridge::start_activity(const Intent& intent) {
    trace("intent.start {} {} {}", intent.action.empty() ? "none" : intent.action,
          intent.type.empty() ? "none" : intent.type, intent.extras.size());
    for (auto& [name, text] : intent.extras) trace("intent.extra {} {}", name, text);
    // Counted and remembered before the action is checked, so intents refused below are included.
    ++started_;
    last_ = intent;
    if (intent.action != kActionSend) {
        log_warning("platform bridge: intent action {} cannot be started on this platform; nothing is done",
                    intent.action.empty() ? "(none)" : intent.action);
        return;
    }
    // The desktop has no share sheet: the shared text goes to the clipboard for the player to paste.
    const std::string* text = nullptr;
    // There is no break, so the last matching extra wins: texts "a" then "b" put "b" on the
    // clipboard.
    for (auto& [name, value] : intent.extras)
        if (name == kExtraText) text = &value;
    if (!text) {
        log_warning("platform bridge: the send intent carries no {}; nothing is shared", kExtraText);
        return;
    }
    // Without a platform service the intent is still traced and counted, but nothing is copied or
    // shown.
    if (!platform_) return;
    platform_->set_clipboard(*text);
    platform_->show_toast(kCopiedToast);
}

}  // namespace rv
