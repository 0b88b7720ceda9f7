/*
 * Keeps the player's options and key bindings in memory and in step with their files. load fills
 * both from a data directory and remembers it; the setters then replace the value in memory and
 * save it there, or skip the save while no directory is known. Reading is forgiving: from_json
 * starts from the defaults and overwrites a field only with a value it accepts, so one bad setting
 * costs only itself.
 */
#include "services/options_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/atomic_file.hpp"
#include "engine/json_text.hpp"
#include "engine/log.hpp"

namespace rv {

namespace {

using json = nlohmann::json;

}  // namespace

std::string GameOptions::to_json() const {
    json j = {{"version", 1},
              {"master_volume", std::round(master_volume * 100) / 100},
              {"fullscreen", fullscreen},
              {"render_scale", render_scale},
              {"control_scheme", control_scheme}};
    // from_json searches the same table, so a new entry in kSwitches is both saved and read
    // without further code.
    for (const Switch& sw : kSwitches) j[sw.key] = this->*sw.field;
    // An empty preset is left out because from_json would reject it as a bad value; a missing key
    // reads back as none chosen.
    if (!graphics.empty()) {
        j["graphics"] = graphics;
        if (graphics_tuned) j["graphics_tuned"] = true;
    }
    j["traffic"] = traffic;
    return j.dump(2) + "\n";
}

// broken is set only for text that is not JSON or not an object, and makes load move the file
// aside. A rejected value or unknown key is just logged, and the file stays in place.
GameOptions GameOptions::from_json(const std::string& text, const std::string& file, bool* broken) {
    GameOptions o;
    if (broken) *broken = false;
    json j;
    try {
        j = parse_json(text);
    } catch (const json::parse_error& e) {
        log_warning("{}: byte {}: broken JSON; using the default options", file, e.byte);
        if (broken) *broken = true;
        return o;
    }
    if (!j.is_object()) {
        log_warning("{}: $: must be an object; using the default options", file);
        if (broken) *broken = true;
        return o;
    }
    auto bad = [&](const std::string& key, const char* what) {
        log_warning("{}: $.{}: {}; keeping the default", file, key, what);
    };
    for (auto& [key, v] : j.items()) {
        if (key == "version") continue;
        if (key == "master_volume") {
            // The type is tested before get, here and in the branches below, because get on a
            // wrong type throws a json::type_error, which the catch above does not cover.
            if (v.is_number() && v.get<double>() >= 0 && v.get<double>() <= 1)
                o.master_volume = v.get<float>();
            else
                bad(key, "must be a number from 0 to 1");
        } else if (key == "fullscreen") {
            if (v.is_boolean())
                o.fullscreen = v.get<bool>();
            else
                bad(key, "must be true or false");
        } else if (key == "render_scale") {
            bool ok = false;
            // Compares with a tolerance but stores the listed value, so 0.7504 becomes 0.75 while
            // 0.76 is refused.
            if (v.is_number())
                for (float s : kRenderScales)
                    if (std::abs(v.get<double>() - s) < 1e-3) o.render_scale = s, ok = true;
            if (!ok) bad(key, "must be 0.5, 0.75 or 1");
        } else if (key == "control_scheme") {
            if (v.is_number_integer() && (v.get<int>() == 0 || v.get<int>() == 2))
                o.control_scheme = v.get<int>();
            else
                bad(key, "must be 0 (buttons) or 2 (steering wheel)");
        } else if (key == "graphics") {
            if (v.is_string() && (v == "low" || v == "medium" || v == "high"))
                o.graphics = v.get<std::string>();
            else
                bad(key, "must be \"low\", \"medium\" or \"high\"");
        } else if (key == "traffic") {
            if (v.is_string() && std::find(std::begin(kTrafficLevels), std::end(kTrafficLevels),
                                           v.get<std::string>()) != std::end(kTrafficLevels))
                o.traffic = v.get<std::string>();
            else
                bad(key, "must be \"off\", \"light\" or \"normal\"");
        } else if (key == "graphics_tuned") {
            if (v.is_boolean())
                o.graphics_tuned = v.get<bool>();
            else
                bad(key, "must be true or false");
        } else if (auto sw = std::find_if(std::begin(kSwitches), std::end(kSwitches),
                                          [&name = key](const Switch& s) { return name == s.key; });
                   sw != std::end(kSwitches)) {
            // sw points at the matching table entry, whose member pointer selects the bool to set:
            // the key "minimap" sets o.minimap.
            if (v.is_boolean())
                o.*(sw->field) = v.get<bool>();
            else
                bad(key, "must be true or false");
        } else {
            // Such a key is also absent from the next save, since to_json writes only the settings
            // it knows.
            log_warning("{}: $.{}: unknown setting; ignored", file, key);
        }
    }
    return o;
}

void OptionsStore::load(const std::filesystem::path& data_dir) {
    dir_ = data_dir;
    // Starts again from the defaults, so a second load does not keep earlier settings when the new
    // directory has no options file.
    options_ = {};
    const auto file = data_dir / kFileName;
    std::error_code ec;
    // With the error-code form, a failed check counts as a missing file instead of throwing.
    if (std::filesystem::exists(file, ec)) {
        std::string err;
        bool broken = false;
        if (auto text = read_file(file, &err)) {
            options_ = GameOptions::from_json(*text, file.string(), &broken);
        } else {
            log_warning("{}: cannot be read ({}); using the default options", file.string(), err);
            broken = true;
        }
        if (broken) {
            // Never overwrite what we could not read: the player may want it back.
            std::string move_error;
            if (set_file_aside(file, &move_error).empty())
                log_warning("{}: cannot be set aside: {}", file.string(), move_error);
        }
    }
    mapping_ = InputMapping::load(data_dir / InputMapping::kFileName);
}

// The order is memory, disk, listeners. A failed write is logged and the change is announced all
// the same, so it still takes effect for this run.
void OptionsStore::set_options(const GameOptions& o) {
    options_ = o;
    if (!dir_.empty())
        if (std::string err = write_file_atomic(dir_ / kFileName, o.to_json()); !err.empty())
            log_warning("options: {}", err);
    options_changed.emit(options_);
}

// Unlike set_options this emits no event, so code that copied the old bindings has to read
// mapping() again.
void OptionsStore::set_mapping(const InputMapping& m) {
    mapping_ = m;
    if (!dir_.empty())
        if (std::string err = m.save(dir_ / InputMapping::kFileName); !err.empty())
            log_warning("input: {}", err);
}

}  // namespace rv
