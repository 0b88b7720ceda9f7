#pragma once
// Singleton<T>: gives a component type one process-wide instance, found among the loaded scenes or
// created on first access (on a new object that survives scene loads). The scene search runs only
// while no live instance is recorded; a recorded instance whose object was destroyed counts as absent.
// Its destroy hook marks the application as quitting, after which Instance() refuses and returns null;
// a derived type that declares its own on_destroy replaces that hook.
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

#include "engine/component.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/reflect.hpp"
#include "engine/statics.hpp"

namespace rv {

template <typename T>
class Singleton : public Behaviour {
  public:
    static T* Instance() {
        register_statics();
        if (applicationIsQuitting) {
            log_warning(
                "[Singleton] Instance '{}' already destroyed on application quit. Won't create again - "
                "returning null.",
                type_name());
            return nullptr;
        }
        std::lock_guard<std::recursive_mutex> guard(_lock);
        if (!_instance) {
            Engine* engine = Engine::current();
            if (!engine) return nullptr;
            std::vector<T*> found = engine->template find_all<T>();
            _instance = found.empty() ? nullptr : found.front();
            if (found.size() >= 2) {
                log_error(
                    "[Singleton] Something went really wrong  - there should never be more than 1 singleton! "
                    "Reopening the scene might fix it.");
                return _instance.get();
            }
            if (!_instance) {
                SceneObject& obj = engine->create_object("");
                _instance = obj.template add_component<T>();
                obj.set_name("(singleton) " + type_name());
                engine->dont_destroy_on_load(obj);
            } else {
                log_info("[Singleton] Using instance already created: {}", _instance->object().name());
            }
        }
        return _instance.get();
    }

    void on_destroy() override {
        register_statics();
        applicationIsQuitting = true;
    }

    // The registered name of T ("GameContainer"), else its C++ name without namespaces.
    static std::string type_name() {
        if (const TypeInfo* info = find_type_info(typeid(T))) return info->name;
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> d(
            abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status), std::free);
        std::string n = status == 0 && d ? d.get() : typeid(T).name();
        size_t colon = n.rfind("::");
        return colon == std::string::npos ? n : n.substr(colon + 2);
    }

  protected:
    Singleton() = default;

  private:
    friend T;
    // A harness restart boots the game again in this process: both statics start afresh then.
    static void register_statics() {
        static std::once_flag once;
        std::call_once(once, [] {
            register_static_reset([] {
                _instance.reset();
                applicationIsQuitting = false;
            });
        });
    }

    static inline Ref<T> _instance;
    // Re-entrant, as the lock it stands for: a creation hook of T that asks for Instance must not hang.
    static inline std::recursive_mutex _lock;
    static inline bool applicationIsQuitting = false;
};

}  // namespace rv
