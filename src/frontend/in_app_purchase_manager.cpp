/*
 * Steps through a row of choices one at a time, with `number` as the index on show and InAppData
 * as the in-memory copy of the lock states. on_start has to run first: it seeds the missing saved
 * keys and fills InAppData, which show_buttons reads to pick between Play and Unlock. Unlocking
 * writes both the saved key and that copy, so the two agree without a reload. PlayWithChoice
 * closes the panel and passes control to the menu controller.
 */
#include "frontend/in_app_purchase_manager.hpp"

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/prefs.hpp"
#include "services/progress_keys.hpp"

namespace rv {

// An unset reference costs only a warning that names the field, so callers pass their references
// without testing them.
void InAppPurchaseManager::show(const Ref<SceneObject>& obj, bool on, const char* field) {
    if (SceneObject* o = obj.get()) {
        o->set_active(on);
        return;
    }
    log_warning("InAppPurchaseManager on {}: {} is not set; it cannot be {}", object().path(), field,
                on ? "shown" : "hidden");
}

// With three choices, 0 to 2 pass and 3 is logged and ignored; an empty list turns every index
// away.
void InAppPurchaseManager::show_choice(int index, bool on) {
    if (index < 0 || size_t(index) >= Choices.size()) {
        log_warning("InAppPurchaseManager on {}: there is no choice {} (Choices holds {})", object().path(),
                    index, Choices.size());
        return;
    }
    show(Choices[size_t(index)], on, "a choice");
}

void InAppPurchaseManager::show_buttons() {
    if (number < 0 || size_t(number) >= InAppData.size()) {
        log_warning("InAppPurchaseManager on {}: no lock state for choice {}", object().path(), number);
        return;
    }
    // The two calls below take opposite flags, so Play and Unlock swap places and are not switched
    // on together.
    bool unlocked = InAppData[size_t(number)].value == 1;
    show(Play, unlocked, "Play");
    show(Unlock, !unlocked, "Unlock");
}

void InAppPurchaseManager::on_start() {
    show(MainCamera, false, "MainCamera");
    show(InAppPurchaseCanvas, true, "InAppPurchaseCanvas");
    show_choice(number, true);
    show(previous, false, "previous");

    Prefs& prefs = *services().prefs;
    for (size_t i = 0; i < Choices.size(); ++i) {
        std::string key = keys::in_app(int(i));
        // A default is written only where no key exists, so an unlock saved in an earlier run
        // survives. With three choices and nothing saved, the values become 1, 0, 0.
        if (!prefs.has_key(key)) prefs.set_int(key, i == 0 ? 1 : 0);
        // Appended in index order, so that InAppData[i] describes Choices[i].
        InAppData.emplace_back(key, prefs.get_int(key));
    }
    if (size_t(number) < InAppData.size() && InAppData[size_t(number)].value == 1) {
        show(Play, true, "Play");
        show(Unlock, false, "Unlock");
    }
}

void InAppPurchaseManager::NextChoice() {
    int last = int(Choices.size()) - 1;
    // With an empty Choices `last` is -1, so this returns before `number` can move.
    if (number >= last) {
        show(next, false, "next");
        return;
    }
    // The old choice is hidden while `number` still points at it; after the increment its index
    // would be lost and it would stay visible.
    show_choice(number, false);
    ++number;
    show_choice(number, true);
    if (number == last)
        show(next, false, "next");
    else
        show(previous, true, "previous");
    show_buttons();
}

void InAppPurchaseManager::PreviousChoice() {
    if (number <= 0) {
        show(previous, false, "previous");
        return;
    }
    // A step back always leaves a later choice to go to, so the button returns even if the end had
    // hidden it.
    show(next, true, "next");
    show_choice(number, false);
    --number;
    show_choice(number, true);
    if (number == 0) show(previous, false, "previous");
    show_buttons();
}

void InAppPurchaseManager::UnLockChoice() {
    std::string key = keys::in_app(number);
    // Saved before the range check, so the unlock is stored even when InAppData is not filled yet;
    // on_start then finds the key and reads back 1.
    services().prefs->set_int(key, 1);
    if (number >= 0 && size_t(number) < InAppData.size())
        InAppData[size_t(number)] = InAppValues(key, 1);
    else
        log_warning("InAppPurchaseManager on {}: choice {} has no record yet; only its key is stored",
                    object().path(), number);
    show(Unlock, false, "Unlock");
    show(Play, true, "Play");
}

void InAppPurchaseManager::PlayWithChoice() {
    // Reverses the two switches made in on_start before the level grid is opened.
    show(MainCamera, true, "MainCamera");
    show(InAppPurchaseCanvas, false, "InAppPurchaseCanvas");
    if (Managers::ApplicationManager* menu = applicationManager.get())
        menu->SelectLevel();
    else
        log_warning("InAppPurchaseManager on {}: applicationManager is not set; the level grid is not opened",
                    object().path());
}

void InAppPurchaseManager::InAppValues::reflect(RecordBuilder<InAppValues>& r) {
    r.field("key", &InAppValues::key).field("value", &InAppValues::value);
}

void InAppPurchaseManager::reflect(TypeBuilder<InAppPurchaseManager>& t) {
    using M = InAppPurchaseManager;
    t.field("Choices", &M::Choices).field("MainCamera", &M::MainCamera).field("Play", &M::Play);
    t.field("Unlock", &M::Unlock).field("next", &M::next).field("previous", &M::previous);
    t.field("InAppPurchaseCanvas", &M::InAppPurchaseCanvas)
        .field("applicationManager", &M::applicationManager);
    t.field("InAppData", &M::InAppData).field("number", &M::number);
    t.op("NextChoice", &M::NextChoice).op("PreviousChoice", &M::PreviousChoice);
    t.op("UnLockChoice", &M::UnLockChoice).op("PlayWithChoice", &M::PlayWithChoice);
}

}  // namespace rv
