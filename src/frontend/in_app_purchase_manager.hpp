#pragma once
// InAppPurchaseManager: the vehicle choice carousel on the menu's vehicle panel. It shows one choice at
// a time, keeps each choice's lock state in "InApp<n>" (choice 0 born unlocked, the rest locked; an
// unlock is a plain change of saved state, never a payment) and hands over to the level grid through
// ApplicationManager.SelectLevel. No operation plays a sound.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/component.hpp"
#include "engine/reflect.hpp"
#include "frontend/application_manager.hpp"

namespace rv {

class InAppPurchaseManager : public Behaviour {
  public:
    // One choice's saved lock state: value 1 is unlocked, anything else locked.
    struct InAppValues {
        std::string key;
        int32_t value = 0;
        InAppValues() = default;
        InAppValues(std::string key_in, int32_t value_in) : key(std::move(key_in)), value(value_in) {}
        static void reflect(RecordBuilder<InAppValues>& r);
    };

    std::vector<Ref<SceneObject>> Choices;  // in carousel order; exactly one is shown at a time
    Ref<SceneObject> MainCamera;            // hidden while the carousel is open
    Ref<SceneObject> Play;
    Ref<SceneObject> Unlock;
    Ref<SceneObject> next;
    Ref<SceneObject> previous;
    Ref<SceneObject> InAppPurchaseCanvas;
    Ref<Managers::ApplicationManager> applicationManager;

    void NextChoice();
    void PreviousChoice();
    void UnLockChoice();
    void PlayWithChoice();

    void on_start() override;
    static void reflect(TypeBuilder<InAppPurchaseManager>& t);

  private:
    void show(const Ref<SceneObject>& obj, bool on, const char* field);
    void show_choice(int index, bool on);
    void show_buttons();

    std::vector<InAppValues> InAppData;
    int32_t number = 0;  // index of the choice on show
};

}  // namespace rv
