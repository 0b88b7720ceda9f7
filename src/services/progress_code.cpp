#include "services/progress_code.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "engine/prefs.hpp"
#include "services/progress_keys.hpp"

namespace rv::progress {
namespace {

constexpr char kPrefix[] = "RV";
// Written twice in a code, as the character after RV and as the first byte. The character is a
// single digit, so this form holds only up to 9.
constexpr int kVersion = 1;
constexpr int kLevels = 9;
// The count has to fit one byte. With 64 choices and nine times a code holds 3 + 8 + 2 + 18 + 2 =
// 33 bytes, far below decode's limit of 256.
constexpr int kMaxChoices = 64;
// Digits first, then the letters that cannot be mistaken for one another or for a digit.
constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Gives 0 to 31, or -1 for a character outside the alphabet. Small letters are raised first, so
// 'l' becomes 'L' and reads as 1; 'U' has no value and is refused.
int symbol_value(char c) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c == 'O') return 0;
    if (c == 'I' || c == 'L') return 1;
    for (int i = 0; i < 32; ++i)
        if (kAlphabet[i] == c) return i;
    return -1;
}

// CRC-16/CCITT: catches every single mistyped symbol and every swap of two neighbours.
uint16_t crc16(const std::vector<uint8_t>& bytes) {
    // Starting from all ones makes leading zero bytes count; from 0 they would leave the register
    // unchanged.
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= uint16_t(b) << 8;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

std::string to_symbols(const std::vector<uint8_t>& bytes) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (uint8_t b : bytes) {
        // Old bits are never cleared: they shift out at the top, and the mask by 31 ignores them.
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 5) {
            out += kAlphabet[(acc >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    // Pads the last symbol with zeros on the right. The single byte 0xFF gives 31, then its last
    // three bits as 11100 = 28, so "ZW".
    if (bits > 0) out += kAlphabet[(acc << (5 - bits)) & 31];
    return out;
}

uint16_t tenths(double seconds) {
    double t = std::round(seconds * 10);
    // Clamped before the cast, since converting an out-of-range double is undefined. 12.34 gives
    // 123, a negative time 0, and the ceiling is 6553.5 seconds.
    return uint16_t(std::clamp(t, 0.0, 65535.0));
}

}  // namespace

Progress read(const Prefs& prefs) {
    Progress p;
    if (prefs.has_key(keys::kCurrentLevel)) {
        const int32_t saved = prefs.get_int(keys::kCurrentLevel);
        // Read as the level grid reads it: a value outside the levels opens none of them.
        if (saved >= 0 && saved <= kLevels)
            p.current_level = saved;
        else
            log_warning("progress code: the saved \"CurrentLevel\" {} is not a level of the game (1 to {}); the "
                        "code carries no level",
                        saved, kLevels);
    }
    for (int n = 0; n < kMaxChoices && prefs.has_key(keys::in_app(n)); ++n)
        p.unlocked.push_back(prefs.get_int(keys::in_app(n)) == 1);
    for (const auto& [level, seconds] : prefs.best_times())
        if (seconds >= 0 && seconds <= keys::level_time_limit(level)) p.best_times[level] = tenths(seconds) / 10.0;
    return p;
}

// Layout: version, level, number of choices, the unlock bits (8 to a byte), a byte with bit L-1 set
// for each level L with a time (and a ninth bit in a second byte), each time as tenths of a second in
// two bytes, then the checksum of all of it in two bytes.
std::string encode(const Progress& p) {
    std::vector<uint8_t> b;
    b.push_back(uint8_t(kVersion));
    b.push_back(uint8_t(std::clamp(p.current_level, 0, kLevels)));
    const int n = std::min<int>(int(p.unlocked.size()), kMaxChoices);
    b.push_back(uint8_t(n));
    // Ten choices take two bytes, and choice 9 is bit 1 of the second.
    for (int i = 0; i < n; i += 8) {
        uint8_t byte = 0;
        for (int k = 0; k < 8 && i + k < n; ++k)
            if (p.unlocked[size_t(i + k)]) byte |= uint8_t(1 << k);
        b.push_back(byte);
    }
    uint16_t mask = 0;
    // The range test also keeps the shift valid. Levels 1 and 9 together give 0x0101.
    for (const auto& [level, seconds] : p.best_times)
        if (level >= 1 && level <= kLevels) mask |= uint16_t(1 << (level - 1));
    b.push_back(uint8_t(mask & 0xFF));
    b.push_back(uint8_t(mask >> 8));
    // Times carry no level number, so they must go out in rising order, as decode reads them.
    for (int level = 1; level <= kLevels; ++level) {
        if (!(mask & (1 << (level - 1)))) continue;
        uint16_t t = tenths(p.best_times.at(level));
        b.push_back(uint8_t(t >> 8));
        b.push_back(uint8_t(t & 0xFF));
    }
    return detail::wrap(std::move(b));
}

std::string detail::wrap(std::vector<uint8_t> b) {
    uint16_t crc = crc16(b);
    b.push_back(uint8_t(crc >> 8));
    b.push_back(uint8_t(crc & 0xFF));
    const std::string body = to_symbols(b);
    std::string out = std::string(kPrefix) + char('0' + kVersion);
    // The last group may be shorter. Empty progress is 7 bytes with its checksum, 56 bits, so 12
    // symbols in three groups.
    for (size_t i = 0; i < body.size(); i += 4) out += "-" + body.substr(i, 4);
    return out;
}

std::optional<Progress> decode(const std::string& code, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<Progress> {
        *error = std::move(why);
        return std::nullopt;
    };
    std::string symbols;
    for (char c : code) {
        if (c == '-' || c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        symbols += c;
    }
    if (symbols.empty()) return fail("The code is empty.");
    if (symbols.size() < 3 || (symbols[0] != 'R' && symbols[0] != 'r') ||
        (symbols[1] != 'V' && symbols[1] != 'v'))
        return fail("This is not a progress code: it should start with RV.");
    if (symbol_value(symbols[2]) != kVersion)
        return fail("This progress code comes from another version of the game.");
    std::vector<uint8_t> b;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 3; i < symbols.size(); ++i) {
        int v = symbol_value(symbols[i]);
        if (v < 0)
            return fail(std::string("The code holds a character it cannot have: '") + symbols[i] + "'.");
        acc = (acc << 5) | uint32_t(v);
        bits += 5;
        if (bits >= 8) {
            b.push_back(uint8_t(acc >> (bits - 8)));
            bits -= 8;
        }
        if (b.size() > 256) return fail("The code is too long.");
    }
    if (bits >= 5 || b.size() < 7) return fail("The code is incomplete or has a character too many or too few.");
    // Left-over bits are padding, always zero in a code this game wrote: with the length right, set
    // ones come from a mistyped last character, which the checksum would refuse all the same.
    if ((acc & ((1u << bits) - 1)) != 0) return fail("The code does not check out: look for a mistyped character.");
    const uint16_t stored = uint16_t(b[b.size() - 2] << 8 | b[b.size() - 1]);
    b.resize(b.size() - 2);
    if (crc16(b) != stored) return fail("The code does not check out: look for a mistyped character.");

    Progress p;
    size_t at = 0;
    if (b[at++] != kVersion) return fail("This progress code comes from another version of the game.");
    p.current_level = b[at++];
    if (p.current_level > kLevels) return fail("The code names a level the game does not have.");
    const int n = b[at++];
    if (n > kMaxChoices) return fail("The code names more vehicles than the game has.");
    const size_t unlock_bytes = size_t((n + 7) / 8);
    if (b.size() < at + unlock_bytes + 2) return fail("The code is incomplete.");
    for (int i = 0; i < n; ++i) p.unlocked.push_back((b[at + size_t(i / 8)] >> (i % 8)) & 1);
    at += unlock_bytes;
    const uint16_t mask = uint16_t(b[at] | b[at + 1] << 8);
    at += 2;
    if (mask >> kLevels) return fail("The code names a level the game does not have.");
    for (int level = 1; level <= kLevels; ++level) {
        if (!(mask & (1 << (level - 1)))) continue;
        if (b.size() < at + 2) return fail("The code is incomplete.");
        const double seconds = uint16_t(b[at] << 8 | b[at + 1]) / 10.0;
        // A code this game wrote holds only times a win left; any other would keep every later win
        // from counting as a best.
        if (seconds > keys::level_time_limit(level))
            return fail(fmt::format("The code gives level {} a best time of {:.1f} s, more than its time limit of "
                                    "{:.0f} s.", level, seconds, keys::level_time_limit(level)));
        p.best_times[level] = seconds;
        at += 2;
    }
    if (at != b.size()) return fail("The code is incomplete or has a character too many or too few.");
    return p;
}

int merge_into(const Progress& p, Prefs& prefs) {
    int changed = 0;
    // Level 0 means none saved and is never written. Over a saved 5, a code with 3 changes nothing
    // and one with 7 counts as one change.
    if (p.current_level >= 1 &&
        (!prefs.has_key(keys::kCurrentLevel) || prefs.get_int(keys::kCurrentLevel) < p.current_level)) {
        prefs.set_int(keys::kCurrentLevel, p.current_level);
        ++changed;
    }
    for (size_t n = 0; n < p.unlocked.size(); ++n) {
        const std::string key = keys::in_app(int(n));
        // A locked choice in the code is skipped, so it cannot lock one that is already open.
        if (p.unlocked[n] && prefs.get_int(key) != 1) {
            prefs.set_int(key, 1);
            ++changed;
        }
    }
    for (const auto& [level, seconds] : p.best_times)
        if (prefs.offer_best_time(level, seconds)) ++changed;
    return changed;
}

}  // namespace rv::progress
