#pragma once
// The persistent key-value store of the game: 32-bit ints and texts under case-sensitive keys, one
// type per key. Every change is written to disk at once and atomically, so a crash leaves either the
// old or the new file. A file that cannot be read is moved aside whole (no entry is salvaged from it),
// with one warning, and the store starts empty; it is never overwritten in place.
// Beside the keys the file keeps a table of best times (seconds left on the best win of each level):
// they ride in the same atomic writes as the keys but never appear among them, so no reader of the
// keys sees a new one. A bad best-time entry is skipped with one line; the keys still load.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace rv {

enum class PrefType { Int, Text };

struct PrefEntry {
    std::string key;
    PrefType type = PrefType::Int;
    int32_t int_value = 0;  // meaningful when type is Int
    std::string text;       // meaningful when type is Text
};

// `key int 5` / `key text "Male"` (quotes, backslashes and control characters escaped), for printing.
std::string describe(const PrefEntry& entry);

class Prefs {
  public:
    // The version written into new files; files with a higher version are set aside, not read.
    static constexpr int kFormat = 1;
    static constexpr const char* kFileName = "prefs.json";

    // Loads `file` (missing = empty store) and writes every change back to it.
    explicit Prefs(std::filesystem::path file);
    // The store of a data directory: `dir / "prefs.json"`.
    static Prefs open(const std::filesystem::path& dir);
    // A store that never touches the disk, for tests of game code.
    static Prefs in_memory();

    Prefs(Prefs&&) = default;
    Prefs& operator=(Prefs&&) = default;
    Prefs(const Prefs&) = delete;
    Prefs& operator=(const Prefs&) = delete;

    bool has_key(const std::string& key) const;
    // 0 when the key is absent or holds a text.
    int32_t get_int(const std::string& key) const;
    // "" when the key is absent or holds an int.
    std::string get_string(const std::string& key) const;

    void set_int(const std::string& key, int32_t value);
    void set_string(const std::string& key, std::string value);
    // Test set-up only: the game itself never deletes.
    void delete_key(const std::string& key);
    void clear();

    // Every entry in key order.
    std::vector<PrefEntry> entries() const;

    // The seconds left on the best recorded win of `level`, or a negative number when none is kept.
    double best_time(int level) const;
    // Keeps `seconds` as the best time of `level` (1 or more) when it beats the one kept or none is;
    // true when it did. Non-finite or negative times are refused.
    bool offer_best_time(int level, double seconds);
    // Bounds the best times to what a win can leave: `limit(level)` is the level's time limit, or a
    // negative number for a level the game does not have. Times beyond it are dropped now, each with
    // a line, and refused from then on. Without a bound any level 1 to 9999 and any time count.
    void bound_best_times(std::function<double(int level)> limit);
    // Why `seconds` cannot be a best time of `level`, or "" when it can.
    std::string unreachable(int level, double seconds) const;
    // Every best time kept, by level.
    const std::map<int, double>& best_times() const { return best_times_; }

    // The file backing the store; empty for an in-memory store.
    const std::filesystem::path& file() const { return file_; }
    // False when the latest write did not reach the disk (the value is still kept in memory).
    bool last_write_ok() const { return last_write_ok_; }
    // False when this store never writes its file (another running copy of the game holds it, or a
    // bad file could not be moved aside); why_not_saving() says which.
    bool saving() const { return !writes_blocked_; }
    const std::string& why_not_saving() const { return blocked_reason_; }
    // The reason of the latest failed write, or "".
    const std::string& last_write_error() const { return last_write_error_; }

  private:
    Prefs() = default;
    void load();
    void save();

    using Value = std::variant<int32_t, std::string>;
    std::filesystem::path file_;
    std::map<std::string, Value, std::less<>> values_;
    std::map<int, double> best_times_;
    std::function<double(int)> best_time_limit_;
    bool last_write_ok_ = true;
    std::string last_write_error_;
    bool write_failure_reported_ = false;
    // Set when a bad file could not be moved aside: writing would destroy it, so this run stays in memory.
    bool writes_blocked_ = false;
    struct Claim;
    std::shared_ptr<Claim> claim_;  // this run's hold on the data folder; null while another copy has it
    std::string blocked_reason_;
};

}  // namespace rv
