/*
 * Builds a GameConfig in two layers: the shipped file is applied over empty defaults, then the
 * file in the data directory over the result. Both go through apply_config_text, which sends the
 * simulation block to apply_simulation and looks up the other keys in kTextSettings. A value is
 * assigned only after its check passes, so a bad one leaves what the earlier layer set. Problems
 * are gathered as text lines, and load_game_config logs them as errors for the shipped file and as
 * warnings for the local one.
 */
#include "services/game_config.hpp"

#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/atomic_file.hpp"
#include "engine/json_text.hpp"
#include "engine/log.hpp"

namespace rv {
namespace {

using nlohmann::json;

// True for an empty text, so callers must check the length or emptiness themselves. The characters
// are read as unsigned char because the cctype functions are undefined for negative values other
// than EOF.
bool all_of(const std::string& s, int (*pred)(int)) {
    for (unsigned char c : s)
        if (!pred(c)) return false;
    return true;
}

int is_lower_hex(int c) {
    return std::isdigit(c) || (c >= 'a' && c <= 'f');
}
int is_host_char(int c) {
    return std::isalnum(c) || c == '.' || c == '-';
}

bool is_package_id(const std::string& id) {
    // Dot-separated names, each starting with a letter: "com.roadvane.truckdelivery".
    size_t parts = 0, start = 0;
    // The bound is <= so that a trailing dot still yields an empty last part: for "com." the
    // second round starts at 4, the size, and the empty part is refused.
    while (start <= id.size()) {
        size_t dot = id.find('.', start);
        std::string part = id.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || !std::isalpha(static_cast<unsigned char>(part[0]))) return false;
        for (unsigned char c : part)
            if (!std::isalnum(c) && c != '_') return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // A single name such as "game" has no dot and gives one part, which is not enough.
    return parts >= 2;
}

std::string quoted(const std::string& v) {
    return "\"" + v + "\"";
}

// What happens to a bad value: the value from before this file (the shipped one) stays.
constexpr const char* kKept = "; the built-in value is used";

// One text setting: its key, where it lives and how its form is checked.
struct TextSetting {
    const char* key;
    std::string GameConfig::*member;
    std::string (*check)(const std::string&);
};

// Each row ties a JSON key to its GameConfig member and check. The same table drives both the
// reading of a file and the report of missing values, so a new text setting needs only its field
// and a row here.
const TextSetting kTextSettings[] = {
    {"mediation_app_key", &GameConfig::mediation_app_key, &check_app_key},
    {"direct_interstitial_placement", &GameConfig::direct_placement_id, &check_placement_id},
    {"menu_store_link", &GameConfig::menu_store_link, &check_store_link},
    {"rate_us_store_link", &GameConfig::rate_us_store_link, &check_store_link},
};

// Whole numbers are accepted too: 1 is read as 1.0.
std::optional<double> number_in(const json& v, double lo, double hi) {
    if (!v.is_number()) return std::nullopt;
    double d = v.get<double>();
    // Written as a negated range test so that NaN, which fails both comparisons, is refused as
    // well.
    if (!(d >= lo && d <= hi)) return std::nullopt;
    return d;
}

std::optional<int64_t> whole_in(const json& v, int64_t lo, int64_t hi) {
    // The JSON type decides, not the value: 3.0 is stored as a floating-point number and is
    // refused.
    if (!v.is_number_integer() && !v.is_number_unsigned()) return std::nullopt;
    // Must come before the signed read below, where an unsigned value above INT64_MAX would turn
    // negative.
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
    int64_t i = v.get<int64_t>();
    if (i < lo || i > hi) return std::nullopt;
    return i;
}

void apply_simulation(GameConfig& config, const json& sim, const std::string& where,
                      std::vector<std::string>& problems) {
    if (!sim.is_object()) {
        problems.push_back(where + ": expected an object of settings; none of its values is used");
        return;
    }
    auto& s = config.ads_simulation;
    // Each key stands alone: a bad or unknown one adds a line to problems and the others are still
    // applied.
    for (auto& [key, v] : sim.items()) {
        std::string at = where + "." + key;
        if (key == "fill_rate") {
            if (auto d = number_in(v, 0, 1))
                s.fill_rate = *d;
            else
                problems.push_back(at + ": expected a number from 0 to 1, got " + v.dump() + kKept);
        } else if (key == "load_latency_frames") {
            if (auto i = whole_in(v, 0, 1000000))
                s.load_latency_frames = int(*i);
            else
                problems.push_back(at + ": expected a whole number of frames from 0 to 1000000, got " +
                                   v.dump() + kKept);
        } else if (key == "load_latency_seconds" || key == "window_load_latency_seconds") {
            // Both latencies share one range and message, but the window's is stored in GameConfig
            // itself, outside ads_simulation.
            double& slot =
                key == "load_latency_seconds" ? s.load_latency_seconds : config.window_load_latency_seconds;
            if (auto d = number_in(v, 0, 3600))
                slot = *d;
            else
                problems.push_back(at + ": expected a number of seconds from 0 to 3600, got " + v.dump() +
                                   kKept);
        } else if (key == "seed") {
            // The upper bound is what makes the narrowing cast below lossless.
            if (auto i = whole_in(v, 0, UINT32_MAX))
                s.seed = uint32_t(*i);
            else
                problems.push_back(at + ": expected a whole number from 0 to 4294967295, got " + v.dump() +
                                   kKept);
        } else {
            problems.push_back(at + ": unknown setting; ignored");
        }
    }
}

}  // namespace

std::string check_app_key(const std::string& v) {
    if (v.size() != 8 || !all_of(v, is_lower_hex))
        return quoted(v) + " is not 8 lowercase hexadecimal characters";
    return {};
}

// Splits at the first underscore. A second one would land in the right half and fail its digit
// test, so a good value is exactly 31 characters long.
std::string check_placement_id(const std::string& v) {
    auto digits = [](const std::string& s) {
        return s.size() == 15 && all_of(s, [](int c) { return std::isdigit(c); });
    };
    size_t u = v.find('_');
    if (u == std::string::npos || !digits(v.substr(0, u)) || !digits(v.substr(u + 1)))
        return quoted(v) + " is not two 15-digit numbers joined by \"_\"";
    return {};
}

std::string check_store_link(const std::string& v) {
    const std::string bad = quoted(v) + " is not an https link to the store's app-details page (" +
                            "https://HOST/store/apps/details?id=PACKAGE)";
    const std::string scheme = "https://";
    if (v.compare(0, scheme.size(), scheme) != 0) return bad;
    // Scans the whole link, so spaces, control characters, non-ASCII bytes and quotes are refused
    // in the query as well. Refusing "#" means there is no fragment, and the query runs to the end
    // of the text.
    for (unsigned char c : v)
        if (c <= ' ' || c >= 0x7f || c == '"' || c == '\\' || c == '<' || c == '>' || c == '#') return bad;
    size_t slash = v.find('/', scheme.size());
    if (slash == std::string::npos) return bad;
    std::string host = v.substr(scheme.size(), slash - scheme.size());
    // The host characters include neither ":" nor "@", so a link with a port or a user part is
    // refused.
    if (host.empty() || !all_of(host, is_host_char) || host.front() == '.' || host.back() == '.') return bad;
    size_t q = v.find('?', slash);
    // The path must match exactly; a trailing slash before the "?" is enough to refuse the link.
    if (q == std::string::npos || v.substr(slash, q - slash) != "/store/apps/details") return bad;
    std::string query = v.substr(q + 1);
    std::optional<std::string> id;
    // Walks the parameters between "&" signs. For "id=a.b&hl=en" the first round ends at 6 and
    // takes "a.b", the second starts at 7, skips "hl=en" and stops. Other parameters are allowed,
    // and if id is repeated the last one counts.
    for (size_t start = 0; start <= query.size();) {
        size_t amp = query.find('&', start);
        std::string param = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        // Matches only at the start of the parameter, so "pid=a.b" is not taken for an id.
        if (param.rfind("id=", 0) == 0) id = param.substr(3);
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    if (!id || !is_package_id(*id)) return bad;
    return {};
}

void apply_config_text(GameConfig& config, const std::string& text, const std::string& file,
                       std::vector<std::string>& problems) {
    json doc;
    try {
        doc = parse_json(text);
    } catch (const json::parse_error&) {
        problems.push_back(file + ": not valid JSON; none of its values is used");
        return;
    }
    // Valid JSON can still be a list or a bare number, which has no keys to apply.
    if (!doc.is_object()) {
        problems.push_back(file + ": expected an object of settings; none of its values is used");
        return;
    }
    for (auto& [key, v] : doc.items()) {
        std::string at = file + ": " + key;
        if (key == "ads_simulation") {
            apply_simulation(config, v, at, problems);
            continue;
        }
        const TextSetting* setting = nullptr;
        for (const TextSetting& s : kTextSettings)
            if (key == s.key) setting = &s;
        if (!setting) {
            problems.push_back(at + ": unknown setting; ignored");
            continue;
        }
        if (!v.is_string()) {
            problems.push_back(at + ": expected a text, got " + v.dump() + kKept);
            continue;
        }
        std::string value = v.get<std::string>();
        // All three checks refuse an empty text, so a local file cannot blank out a shipped value.
        if (std::string err = setting->check(value); !err.empty()) {
            problems.push_back(at + ": " + err + kKept);
            continue;
        }
        config.*(setting->member) = value;
    }
}

GameConfig load_game_config(const std::filesystem::path& assets_dir, const std::filesystem::path& data_dir) {
    GameConfig config;
    std::filesystem::path shipped = assets_dir / kConfigFileName;
    std::string err;
    std::vector<std::string> problems;
    if (auto text = read_file(shipped, &err)) {
        apply_config_text(config, *text, shipped.string(), problems);
        // A member is still empty here if its key was absent or its value was refused. A refused
        // value therefore gets two lines, the reason and this one.
        for (const TextSetting& s : kTextSettings)
            if ((config.*(s.member)).empty())
                problems.push_back(shipped.string() + ": " + s.key + ": missing");
        for (auto& p : problems) log_error(p);
    } else {
        // Not fatal: the local file below is still applied and may supply the values.
        log_error("{}: cannot be read ({}); the ad keys and store links are empty", shipped.string(), err);
    }
    if (data_dir.empty()) return config;
    std::filesystem::path local = data_dir / kConfigFileName;
    std::error_code ec;
    // The error_code form does not throw; a failed lookup counts as no file. Having no local file
    // is normal and is not logged.
    if (!std::filesystem::exists(local, ec)) return config;
    auto text = read_file(local, &err);
    if (!text) {
        // Something that cannot be read as a file (a FIFO, a link to a device, a runaway size) is
        // moved out of the way so the next start does not trip on it again.
        std::string move_error;
        std::filesystem::path aside = set_file_aside(local, &move_error);
        if (aside.empty())
            log_warning("{}: cannot be read ({}); the built-in values are used (it stays where it is: {})",
                        local.string(), err, move_error);
        else
            log_warning("{}: cannot be read ({}); the built-in values are used (the file was moved to {})",
                        local.string(), err, aside.string());
        return config;
    }
    // The shipped file's problems are already logged; without this they would be repeated as
    // warnings about the local file.
    problems.clear();
    apply_config_text(config, *text, local.string(), problems);
    for (auto& p : problems) log_warning(p);
    return config;
}

}  // namespace rv
