#include "engine/prefs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/atomic_file.hpp"
#include "engine/json_text.hpp"
#include "engine/log.hpp"

namespace rv {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Anything bigger is not a file this game wrote; refuse it rather than pull it into memory.
constexpr off_t kMaxFileBytes = 16 * 1024 * 1024;

// One reason the file was rejected. The place is a JSON pointer such as /values/name/int, a line
// and column for a syntax error, or a general phrase such as "whole file".
struct Problem {
    std::string place;
    std::string what;
};

// Escapes the key by the JSON pointer rules so that a slash inside it is not taken for a nesting
// level: the key "a/b~c" gives "/values/a~1b~0c".
std::string pointer_to(const std::string& key) {
    std::string out = "/values/";
    for (char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

// Keeps a log line printable and on one line whatever bytes the bad file held.
std::string printable(std::string_view s) {
    // A newline becomes the four characters \x0a, and bytes above ASCII are escaped as well, so a
    // UTF-8 letter shows as several \x groups.
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f)
            out += char(c);
        else
            out += fmt::format("\\x{:02x}", c);
    }
    return out;
}

std::string kind_of(const json& j) {
    switch (j.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "a boolean";
        case json::value_t::number_float:
            return "a fraction";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "a number";
        case json::value_t::string:
            return "a text";
        case json::value_t::array:
            return "an array";
        case json::value_t::object:
            return "an object";
        default:
            return "an unexpected value";
    }
}

// Returns the file's bytes, or nothing with *error set. An empty regular file is a success with an
// empty string; it is parse_document() that rejects it.
std::optional<std::string> read_all(const fs::path& file, std::string* error) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer that never comes.
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot open it: ") + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    // The check is made on the open descriptor, so it describes the very file that is read below
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "it is not a regular file";
        ::close(fd);
        return std::nullopt;
    }
    if (st.st_size > kMaxFileBytes) {
        *error = fmt::format("it is too large ({} bytes)", st.st_size);
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal interrupted the read before it delivered anything; trying again loses no
            // data.
            if (errno == EINTR) continue;
            *error = std::string("cannot read it: ") + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buf, size_t(n));
        // The size is checked again here because the file may grow after fstat, and some file
        // systems report a size of 0 for files that have content.
        if (bytes.size() > size_t(kMaxFileBytes)) {
            *error = "it is too large";
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

// Accepts {"int": 5} or {"text": "abc"} and nothing else. *out is written only on success;
// otherwise the returned Problem points at the entry or at its member.
std::optional<Problem> parse_value(const std::string& key, const json& j,
                                   std::variant<int32_t, std::string>* out) {
    const std::string place = pointer_to(key);
    if (!j.is_object() || j.size() != 1)
        return Problem{place, "expected an object with exactly one member, \"int\" or \"text\""};
    auto it = j.begin();
    if (it.key() == "text") {
        if (!it->is_string()) return Problem{place + "/text", "expected a text, got " + kind_of(*it)};
        *out = it->get<std::string>();
        return std::nullopt;
    }
    if (it.key() != "int")
        return Problem{place,
                       "unknown member \"" + printable(it.key()) + "\" (expected \"int\" or \"text\")"};
    const json& v = *it;
    const std::string vplace = place + "/int";
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    // The JSON library stores non-negative integers as unsigned and also reports them as integers,
    // so this test comes first. For example, 2147483647 is accepted and 2147483648 is refused.
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        if (u > uint64_t(hi)) return Problem{vplace, fmt::format("{} is outside the 32-bit range", u)};
        *out = int32_t(u);
        return std::nullopt;
    }
    if (v.is_number_integer()) {
        int64_t s = v.get<int64_t>();
        // In a parsed file negative numbers are the ones that get here, so the lower bound is what
        // matters: -2147483648 still fits.
        if (s < lo || s > hi) return Problem{vplace, fmt::format("{} is outside the 32-bit range", s)};
        *out = int32_t(s);
        return std::nullopt;
    }
    if (v.is_number_float()) {
        // A fraction such as 1.5 is refused, and so is 5.0, which is stored as a double although
        // its value is whole. The range message is kept for whole values that lie outside 32 bits.
        double d = v.get<double>();
        // Integers too long for 64 bits arrive here as doubles.
        if (std::isfinite(d) && d == std::trunc(d) && (d < double(lo) || d > double(hi)))
            return Problem{vplace, fmt::format("{} is outside the 32-bit range", d)};
        return Problem{vplace, fmt::format("expected a whole number, got {}", v.dump())};
    }
    return Problem{vplace, "expected a whole number, got " + kind_of(v)};
}

// Best times sit beside the keys; an entry that makes no sense is skipped with a line of its own, since
// throwing the whole file away for a lost record would cost the player their progress.
void parse_best_times(const fs::path& file, const json& doc, std::map<int, double>* out) {
    auto it = doc.find("best_times");
    if (it == doc.end()) return;
    if (!it->is_object()) {
        log_warning("prefs: {}: /best_times: expected an object, got {}; no best times kept", file.string(),
                    kind_of(*it));
        return;
    }
    for (auto e = it->begin(); e != it->end(); ++e) {
        const std::string& name = e.key();
        // Four digits at most keep stoi from overflowing. Refusing a leading zero rules out level
        // 0 and also keeps "07" and "7" from naming the same level.
        const bool digits = !name.empty() && name.size() <= 4 && name[0] != '0' &&
                            name.find_first_not_of("0123456789") == std::string::npos;
        if (!digits) {
            log_warning("prefs: {}: /best_times/{}: expected a level number 1 to 9999; skipped", file.string(),
                        printable(name));
            continue;
        }
        // The type is tested first because get<double>() throws on a value that is not a number.
        if (!e->is_number() || !std::isfinite(e->get<double>()) || e->get<double>() < 0) {
            log_warning("prefs: {}: /best_times/{}: expected seconds of 0 or more, got {}; skipped",
                        file.string(), name, e->is_number() ? printable(e->dump()) : kind_of(*e));
            continue;
        }
        (*out)[std::stoi(name)] = e->get<double>();
    }
}

// Returns the first problem found, or nothing on success. Entries read before a bad one stay in
// *out, so the caller must clear it on failure; *parsed is set only on success and lets the best
// times be read from the same document.
std::optional<Problem> parse_document(
    const std::string& bytes, std::map<std::string, std::variant<int32_t, std::string>, std::less<>>* out,
    json* parsed) {
    json doc;
    try {
        doc = parse_json(bytes);
    } catch (const json::parse_error& e) {
        size_t at = std::min<size_t>(e.byte, bytes.size());
        size_t line = 1, column = 1;
        for (size_t i = 0; i + 1 < at; ++i) {
            if (bytes[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        std::string what = e.what();
        // Drop the library's "[json.exception...] parse error at line L, column C: " lead-in.
        if (size_t p = what.find("parse error"); p != std::string::npos) {
            if (size_t q = what.find(": ", p); q != std::string::npos) what = what.substr(q + 2);
        }
        if (bytes.empty()) what = "the file is empty";
        return Problem{fmt::format("line {}, column {} (byte {})", line, column, at), printable(what)};
    }
    if (!doc.is_object()) return Problem{"top level", "expected an object, got " + kind_of(doc)};
    auto fmt_it = doc.find("format");
    if (fmt_it == doc.end()) return Problem{"top level", "missing \"format\""};
    // A version of 0 or above arrives as unsigned and is checked against both limits; a negative
    // one takes the next branch and is reported as unknown. Text, fractions and other kinds are
    // refused last.
    if (fmt_it->is_number_unsigned()) {
        uint64_t version = fmt_it->get<uint64_t>();
        if (version > uint64_t(Prefs::kFormat))
            return Problem{"/format", fmt::format("format {} is newer than this build reads (up to {})",
                                                  version, Prefs::kFormat)};
        if (version < 1) return Problem{"/format", fmt::format("unknown format {}", version)};
    } else if (fmt_it->is_number_integer()) {
        return Problem{"/format", fmt::format("unknown format {}", fmt_it->get<int64_t>())};
    } else {
        return Problem{"/format", "expected a version number, got " + kind_of(*fmt_it)};
    }
    auto values_it = doc.find("values");
    if (values_it == doc.end()) return Problem{"top level", "missing \"values\""};
    if (!values_it->is_object()) return Problem{"/values", "expected an object, got " + kind_of(*values_it)};
    for (auto it = values_it->begin(); it != values_it->end(); ++it) {
        std::variant<int32_t, std::string> value;
        if (auto p = parse_value(it.key(), *it, &value)) return p;
        (*out)[it.key()] = std::move(value);
    }
    *parsed = std::move(doc);
    return std::nullopt;
}

// Local time to the second. Two files set aside within one second get the same stamp, which is why
// set_aside() adds a number.
std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Moves `file` to a name no earlier set-aside file holds; returns the new path, or "" with *error set.
fs::path set_aside(const fs::path& file, std::string* error) {
    const std::string base = file.string() + ".bad-" + timestamp();
    // The first try uses the plain stamped name and later ones append -2, -3 and so on up to -999.
    // A name already taken moves on to the next number; other errors normally end the search.
    for (int n = 1; n < 1000; ++n) {
        fs::path target = n == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
        // The kernel checks for the target and renames in one step, so no other process can create
        // the target in between and have it overwritten.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno == EEXIST) continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // The file system cannot refuse to replace; check by hand instead.
            std::error_code ec;
            // symlink_status does not follow links, so even a dangling link counts as a taken
            // name.
            if (fs::exists(fs::symlink_status(target, ec))) continue;
            if (::rename(file.c_str(), target.c_str()) == 0) return target;
        }
        *error = std::strerror(errno);
        return {};
    }
    *error = "too many set-aside files already";
    return {};
}

// The claim one running copy of the game holds on the folder of its progress file, so two copies on
// one data folder never write the whole file from their own memory over each other. It is a flock on
// the folder itself: the kernel drops it when its process ends, however it ends, so a crashed copy's
// claim never blocks the next start, and it adds no file of its own. The stores one process opens on
// a folder (a harness restart, tests) share one claim, which is let go with the last of them.
class FolderClaim {
  public:
    explicit FolderClaim(int fd) : fd_(fd) {}
    ~FolderClaim() { ::close(fd_); }
    FolderClaim(const FolderClaim&) = delete;
    FolderClaim& operator=(const FolderClaim&) = delete;

    // The claim on `dir`, shared with the stores of this process that hold it already; null when a
    // running copy of the game holds it. A folder that cannot be opened gives an empty claim: the
    // writes will fail and say why themselves.
    static std::shared_ptr<FolderClaim> take(const fs::path& dir) {
        static std::mutex mutex;
        static std::map<std::string, std::weak_ptr<FolderClaim>> held;
        const std::lock_guard<std::mutex> guard(mutex);
        std::error_code ec;
        fs::path key = fs::absolute(dir, ec);
        if (ec) key = dir;
        if (auto claim = held[key.string()].lock()) return claim;
        const int fd = ::open(key.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return std::make_shared<FolderClaim>(-1);
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            const bool taken = errno == EWOULDBLOCK;
            ::close(fd);
            if (taken) return nullptr;
            return std::make_shared<FolderClaim>(-1);
        }
        auto claim = std::make_shared<FolderClaim>(fd);
        held[key.string()] = claim;
        return claim;
    }

  private:
    int fd_;
};

}  // namespace

struct Prefs::Claim {
    std::shared_ptr<FolderClaim> folder;
};

namespace {

// Unlike printable(), this leaves bytes from 0x80 up as they are, so UTF-8 text stays readable
// when printed.
std::string escape_text(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if ((unsigned char)c < 0x20)
                    out += fmt::format("\\x{:02x}", (unsigned char)c);
                else
                    out += c;
        }
    }
    return out + "\"";
}

}  // namespace

std::string describe(const PrefEntry& entry) {
    if (entry.type == PrefType::Int) return fmt::format("{} int {}", entry.key, entry.int_value);
    return fmt::format("{} text {}", entry.key, escape_text(entry.text));
}

Prefs::Prefs(fs::path file) : file_(std::move(file)) {
    load();
}

Prefs Prefs::open(const fs::path& dir) {
    return Prefs(dir / kFileName);
}

// The default constructor neither sets a path nor loads, and save() returns at once on an empty
// path; everything else works as in a store backed by a file.
Prefs Prefs::in_memory() {
    return Prefs();
}

void Prefs::load() {
    values_.clear();
    best_times_.clear();
    if (!file_.empty()) {
        // The folder is claimed before anything is read from it, so it has to exist.
        std::error_code made;
        if (!file_.parent_path().empty()) fs::create_directories(file_.parent_path(), made);
        auto folder = FolderClaim::take(file_.parent_path().empty() ? fs::path(".") : file_.parent_path());
        if (folder) {
            claim_ = std::make_shared<Claim>(Claim{std::move(folder)});
        } else {
            writes_blocked_ = true;
            blocked_reason_ = "another running copy of the game keeps its progress in " + file_.string();
            log_warning("prefs: {}; this copy reads it but saves no progress, so neither loses the other's",
                        blocked_reason_);
        }
    }
    // A writer killed mid-write leaves its temporary file behind.
    remove_stray_temp_files(file_.parent_path().empty() ? fs::path(".") : file_.parent_path());
    std::error_code ec;
    fs::file_status st = fs::symlink_status(file_, ec);
    if (st.type() == fs::file_type::not_found) return;

    std::optional<Problem> problem;
    std::string read_error;
    json doc;
    if (ec) {
        problem = Problem{"whole file", ec.message()};
    } else if (auto bytes = read_all(file_, &read_error)) {
        problem = parse_document(*bytes, &values_, &doc);
    } else {
        problem = Problem{"whole file", read_error};
    }
    if (!problem) {
        parse_best_times(file_, doc, &best_times_);
        return;
    }

    values_.clear();
    std::string move_error;
    fs::path aside = set_aside(file_, &move_error);
    if (!aside.empty()) {
        log_warning("prefs: {}: {}: {}; moved it to {} and started with empty preferences", file_.string(),
                    problem->place, problem->what, aside.string());
    } else {
        writes_blocked_ = true;
        blocked_reason_ = "an unreadable " + file_.string() + " could not be moved aside";
        log_warning(
            "prefs: {}: {}: {}; cannot move it aside ({}), so it is left untouched and changes stay "
            "in memory for this run",
            file_.string(), problem->place, problem->what, move_error);
    }
}

void Prefs::save() {
    if (file_.empty()) return;
    if (writes_blocked_) {
        last_write_ok_ = false;
        last_write_error_ = blocked_reason_;
        return;
    }
    json values = json::object();
    for (const auto& [key, value] : values_) {
        if (const int32_t* i = std::get_if<int32_t>(&value))
            values[key] = json{{"int", *i}};
        else
            values[key] = json{{"text", std::get<std::string>(value)}};
    }
    json doc = {{"format", kFormat}, {"values", std::move(values)}};
    if (!best_times_.empty()) {
        json times = json::object();
        for (const auto& [level, seconds] : best_times_) times[std::to_string(level)] = seconds;
        doc["best_times"] = std::move(times);
    }
    // Invalid UTF-8 in a text cannot be written as JSON; it is replaced rather than failing the write.
    std::string bytes = doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    // What is written must read back: a file past the read limit would be refused at the next start
    // and the whole progress set aside. The file on disk keeps its last readable state instead.
    std::string error = bytes.size() > size_t(kMaxFileBytes)
                            ? fmt::format("the progress would take {} bytes, more than the {} it may have",
                                          bytes.size(), kMaxFileBytes)
                            : write_file_atomic(file_, bytes);
    last_write_ok_ = error.empty();
    last_write_error_ = error;
    if (!error.empty() && !write_failure_reported_) {
        write_failure_reported_ = true;
        log_error("prefs: cannot save {}: {}; changes stay in memory for this run", file_.string(), error);
    }
}

bool Prefs::has_key(const std::string& key) const {
    return values_.find(key) != values_.end();
}

// There is no conversion between types, and an absent key looks the same as a stored 0; has_key()
// tells them apart.
int32_t Prefs::get_int(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return 0;
    const int32_t* i = std::get_if<int32_t>(&it->second);
    return i ? *i : 0;
}

std::string Prefs::get_string(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return {};
    const std::string* s = std::get_if<std::string>(&it->second);
    return s ? *s : std::string();
}

// Assigning replaces whatever the key held, including a text. The file is written even if the
// value is unchanged, so frequent calls mean frequent disk writes.
void Prefs::set_int(const std::string& key, int32_t value) {
    values_[key] = value;
    save();
}

void Prefs::set_string(const std::string& key, std::string value) {
    // The file holds only UTF-8; keep in memory exactly what the next start will read back, and say so
    // rather than let the text change unnoticed.
    size_t replaced = 0;
    std::string stored = valid_utf8(value, &replaced);
    if (replaced > 0)
        log_warning("prefs: the text for \"{}\" is not valid UTF-8; {} byte(s) are kept as U+FFFD",
                    printable(valid_utf8(key)), replaced);
    values_[key] = std::move(stored);
    save();
}

void Prefs::delete_key(const std::string& key) {
    // Deleting an absent key changes nothing and skips the write.
    if (values_.erase(key) > 0) save();
}

// Removes the best times along with the keys and writes the file even if the store was already
// empty.
void Prefs::clear() {
    values_.clear();
    best_times_.clear();
    save();
}

// Stored times are 0 or more, so -1 cannot be confused with a real record, and a win with 0
// seconds left still counts as one.
double Prefs::best_time(int level) const {
    auto it = best_times_.find(level);
    return it == best_times_.end() ? -1.0 : it->second;
}

void Prefs::bound_best_times(std::function<double(int level)> limit) {
    best_time_limit_ = std::move(limit);
    for (auto it = best_times_.begin(); it != best_times_.end();) {
        if (std::string why = unreachable(it->first, it->second); !why.empty()) {
            log_warning("prefs: {}: /best_times/{}: {}; skipped", file_.string(), it->first, why);
            it = best_times_.erase(it);
        } else {
            ++it;
        }
    }
}

std::string Prefs::unreachable(int level, double seconds) const {
    if (level < 1 || level > 9999) return fmt::format("{} is not a level number", level);
    if (!std::isfinite(seconds) || seconds < 0) return fmt::format("{} is not a number of seconds left", seconds);
    if (!best_time_limit_) return {};
    const double limit = best_time_limit_(level);
    if (limit < 0) return fmt::format("the game has no level {}", level);
    if (seconds > limit) return fmt::format("{} s left is more than level {}'s time limit of {} s", seconds, level, limit);
    return {};
}

bool Prefs::offer_best_time(int level, double seconds) {
    if (!unreachable(level, seconds).empty()) return false;
    auto it = best_times_.find(level);
    if (it != best_times_.end() && it->second >= seconds) return false;
    best_times_[level] = seconds;
    save();
    return true;
}

// Returns copies, so the list stays valid while the store changes. Best times are not included,
// and the member that does not match an entry's type keeps its default.
std::vector<PrefEntry> Prefs::entries() const {
    std::vector<PrefEntry> out;
    out.reserve(values_.size());
    for (const auto& [key, value] : values_) {
        PrefEntry e;
        e.key = key;
        if (const int32_t* i = std::get_if<int32_t>(&value)) {
            e.type = PrefType::Int;
            e.int_value = *i;
        } else {
            e.type = PrefType::Text;
            e.text = std::get<std::string>(value);
        }
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace rv
