/*
 * Turns the materials JSON into a name-to-spec map and reports what is wrong with it. load reads
 * the file and hands its text to parse, which checks one material at a time and stores only those
 * without a fault. Problems are logged and counted rather than thrown, so one bad material does
 * not cost the others. Drawing code then looks names up with find.
 */
#include "engine/render/material_table.hpp"

#include <nlohmann/json.hpp>

#include "engine/atomic_file.hpp"
#include "engine/json_text.hpp"
#include "engine/log.hpp"

namespace rv {

namespace {

using json = nlohmann::json;

// `out` is written only once every component has passed, so a rejected colour leaves it alone.
// With three components alpha stays 1: [0.2, 0.4, 0.6] gives (0.2, 0.4, 0.6, 1).
bool read_color(const json& j, Color& out) {
    if (!j.is_array() || j.size() < 3 || j.size() > 4) return false;
    float v[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < j.size(); ++i) {
        if (!j[i].is_number() || !(j[i].get<double>() >= 0 && j[i].get<double>() <= 1)) return false;
        v[i] = j[i].get<float>();
    }
    out = {v[0], v[1], v[2], v[3]};
    return true;
}

}  // namespace

int MaterialTable::parse(const std::string& text, const std::string& file) {
    int problems = 0;
    auto bad = [&](const std::string& where, const std::string& what) {
        log_warning("{}: {}: {}", file, where, what);
        ++problems;
    };
    json doc;
    try {
        doc = parse_json(text);
    } catch (const json::parse_error& e) {
        bad("byte " + std::to_string(e.byte), "broken JSON");
        return problems;
    }
    // The order matters: contains must come before doc["materials"], because operator[] on a
    // non-const object inserts a null for a missing key.
    if (!doc.is_object() || !doc.contains("materials") || !doc["materials"].is_object()) {
        bad("$", "must be an object with \"materials\": {name: {...}}");
        return problems;
    }
    for (auto& [name, m] : doc["materials"].items()) {
        const std::string where = "$.materials." + name;
        if (!m.is_object()) {
            bad(where, "must be an object");
            continue;
        }
        // Starts from the defaults for each material, so a key that is left out keeps its default.
        MaterialSpec entry;
        // A fault clears `ok` but the key loop goes on, so a material with a bad colour and an
        // unknown key adds two problems in one run.
        bool ok = true;
        for (auto& [key, v] : m.items()) {
            const std::string at = where + "." + key;
            if (key == "color" || key == "emissive") {
                if (!read_color(v, key == "color" ? entry.color : entry.emissive)) {
                    bad(at, "must be [r, g, b] or [r, g, b, a] with numbers 0..1");
                    ok = false;
                }
            } else if (key == "texture") {
                if (!v.is_string()) {
                    bad(at, "must be a file name");
                    ok = false;
                } else {
                    entry.texture = v.get<std::string>();
                }
            } else if (key == "unlit" || key == "transparent" || key == "double_sided") {
                if (!v.is_boolean()) {
                    bad(at, "must be true or false");
                    ok = false;
                    continue;
                }
                bool& flag = key == "unlit"         ? entry.unlit
                             : key == "transparent" ? entry.transparent
                                                    : entry.double_sided;
                flag = v.get<bool>();
            } else if (key != "comment") {
                // "comment" is the one extra key accepted, and its value is ignored; any other
                // stray key, such as a misspelt one, rejects the material.
                bad(at,
                    "unknown key (a material takes color, texture, unlit, emissive, transparent, "
                    "double_sided)");
                ok = false;
            }
        }
        // Replaces an entry of the same name from an earlier parse; a rejected material leaves
        // that earlier entry in place.
        if (ok) specs_[name] = entry;
    }
    return problems;
}

int MaterialTable::load(const std::filesystem::path& file) {
    std::string err;
    auto text = read_file(file, &err);
    if (!text) {
        log_warning("{}: cannot be read ({}); every material draws plain", file.string(), err);
        return 1;
    }
    return parse(*text, file.string());
}

// Returns null for an unknown name. The pointer refers into the map, where adding other materials
// does not move it, but parsing the same name again changes what it points to.
const MaterialSpec* MaterialTable::find(const std::string& name) const {
    auto it = specs_.find(name);
    return it == specs_.end() ? nullptr : &it->second;
}

}  // namespace rv
