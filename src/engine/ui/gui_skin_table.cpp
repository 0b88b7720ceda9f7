/*
 * Turns a JSON skin file into named GuiSkin values and hands them out by name. Loading reads the
 * text and passes it to parsing, which looks up each setting in one fixed table that pairs a key
 * with its check and the skin member it fills. A fault in the document as a whole stops the parse
 * before the stored skins are touched, whereas a fault in one entry is logged and the rest still
 * loads. Lookups fall back to the default skin, so drawing code gets a usable skin whatever the
 * file held.
 */
#include "engine/ui/gui_skin_table.hpp"

#include "engine/atomic_file.hpp"

#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/json_text.hpp"
#include "engine/log.hpp"

namespace rv {
namespace {

using json = nlohmann::json;

// Fills a local array first and writes `out` only when every component has passed, so a refused
// colour leaves the skin's old one whole. With three components alpha stays 1: [0.2, 0.4, 0.6]
// becomes (0.2, 0.4, 0.6, 1).
bool read_color(const json& v, Color& out) {
    if (!v.is_array() || (v.size() != 3 && v.size() != 4)) return false;
    float c[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_number()) return false;
        const float x = v[i].get<float>();
        // The negated form also refuses NaN, which would slip through `x < 0 || x > 1`.
        if (!(x >= 0 && x <= 1)) return false;
        c[i] = x;
    }
    out = {c[0], c[1], c[2], c[3]};
    return true;
}

// Zero is refused here but accepted by read_radius, where it is the lower end of the range.
bool read_size(const json& v, float& out) {
    if (!v.is_number()) return false;
    const float x = v.get<float>();
    if (!(x > 0 && x <= 200)) return false;
    out = x;
    return true;
}

bool read_radius(const json& v, float& out) {
    if (!v.is_number()) return false;
    const float x = v.get<float>();
    if (!(x >= 0 && x <= 100)) return false;
    out = x;
    return true;
}

// `expects` completes the "expected ..., got ..." line in parse, so it must state the same limits
// as the reader that `set` calls. `set` returns false for a bad value and then leaves the skin as
// it was.
struct Setter {
    const char* expects;
    std::function<bool(const json&, GuiSkin&)> set;
};

// The small factories turn a member pointer into a Setter. Each inner lambda captures the pointer
// by value, because the table is static and outlives the factories' locals.
const std::map<std::string, Setter>& setters() {
    auto color = [](Color GuiSkin::*m) {
        return Setter{"a colour [r, g, b] or [r, g, b, a] of numbers from 0 to 1",
                      [m](const json& v, GuiSkin& s) { return read_color(v, s.*m); }};
    };
    auto text_color = [](TextStyle GuiSkin::*m) {
        return Setter{"a colour [r, g, b] or [r, g, b, a] of numbers from 0 to 1",
                      [m](const json& v, GuiSkin& s) { return read_color(v, (s.*m).color); }};
    };
    auto text_size = [](TextStyle GuiSkin::*m) {
        return Setter{"a text size above 0 and at most 200",
                      [m](const json& v, GuiSkin& s) { return read_size(v, (s.*m).size); }};
    };
    auto button_color = [](Color ButtonStyle::*m) {
        return Setter{"a colour [r, g, b] or [r, g, b, a] of numbers from 0 to 1",
                      [m](const json& v, GuiSkin& s) { return read_color(v, s.button.*m); }};
    };
    static const std::map<std::string, Setter> table = {
        {"box_background", color(&GuiSkin::box_background)},
        {"box_border", color(&GuiSkin::box_border)},
        {"box_text_color", text_color(&GuiSkin::box_text)},
        {"box_text_size", text_size(&GuiSkin::box_text)},
        {"box_corner_radius",
         {"a radius from 0 to 100", [](const json& v, GuiSkin& s) { return read_radius(v, s.box_corner_radius); }}},
        {"label_text_color", text_color(&GuiSkin::label_text)},
        {"label_text_size", text_size(&GuiSkin::label_text)},
        {"button_color", button_color(&ButtonStyle::normal)},
        {"button_hovered_color", button_color(&ButtonStyle::hovered)},
        {"button_pressed_color", button_color(&ButtonStyle::pressed)},
        {"button_border", button_color(&ButtonStyle::border)},
        {"button_text_color",
         {"a colour [r, g, b] or [r, g, b, a] of numbers from 0 to 1",
          [](const json& v, GuiSkin& s) { return read_color(v, s.button.text.color); }}},
        {"button_text_size",
         {"a text size above 0 and at most 200", [](const json& v, GuiSkin& s) { return read_size(v, s.button.text.size); }}},
        {"button_corner_radius",
         {"a radius from 0 to 100", [](const json& v, GuiSkin& s) { return read_radius(v, s.button.corner_radius); }}},
    };
    return table;
}

}  // namespace

bool GuiSkinTable::load(const std::filesystem::path& file) {
    // The status is that of the link itself, so a link whose target is gone counts as present and
    // goes on to the reader instead of passing for a missing file.
    std::error_code ec;
    // No skins of the game's own: the default look serves.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return true;
    // Through the one reader: a FIFO or a device in the file's place must not hang the start.
    std::string err;
    auto text = read_file(file, &err);
    if (!text) {
        log_error("{}; the GUI draws with its default skin", err);
        return false;
    }
    return parse(*text, file.string());
}

bool GuiSkinTable::parse(const std::string& text, const std::string& file) {
    json doc;
    try {
        doc = parse_json(text);
    } catch (const json::parse_error&) {
        log_error("{}: not valid JSON; the GUI draws with its default skin", file);
        return false;
    }
    // The order matters: `[]` on a non-const json object inserts a missing key as null, so
    // contains comes first, and is_object comes before both.
    if (!doc.is_object() || !doc.contains("skins") || !doc["skins"].is_object()) {
        log_error("{}: expected an object with \"skins\": {{NAME: {{...}}}}", file);
        return false;
    }
    bool ok = true;
    for (auto& [name, settings] : doc["skins"].items()) {
        if (!settings.is_object()) {
            log_error("{}: skins.{}: expected an object of skin settings", file, name);
            ok = false;
            continue;
        }
        // Each skin starts from the default, not from an earlier skin of the same name, so parsing
        // a name again replaces it rather than merging.
        GuiSkin skin = default_;
        for (auto& [key, value] : settings.items()) {
            auto it = setters().find(key);
            if (it == setters().end()) {
                log_error("{}: skins.{}.{}: not a skin setting", file, name, key);
                ok = false;
            } else if (!it->second.set(value, skin)) {
                log_error("{}: skins.{}.{}: expected {}, got {}", file, name, key, it->second.expects, value.dump());
                ok = false;
            }
        }
        // Stored even when some settings were refused: with box_text_size 0 and box_corner_radius
        // 8 the skin gets the radius, keeps the default text size, and parse returns false.
        skins_[name] = skin;
    }
    return ok;
}

// Returns a reference into the table. Adding other names leaves it valid, since map nodes do not
// move, but parsing the same name again changes the skin behind it.
const GuiSkin& GuiSkinTable::get(const std::string& name) const {
    if (name.empty()) return default_;
    auto it = skins_.find(name);
    if (it != skins_.end()) return it->second;
    if (reported_.insert(name).second) log_warning("GUI: no skin named \"{}\"; drawing with the default", name);
    return default_;
}

}  // namespace rv
