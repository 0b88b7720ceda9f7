// The game started on a data directory holding what a damaged disk, a user or a tool can leave there:
// numbers no double holds, nesting that would run a recursive reader off the stack, values of the
// wrong kind, and things that are not files at all. Every start must reach the menu, say once what was
// wrong with which file, and (for the game's own files) move the file aside so the next start is clean.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "app/harness/script.hpp"
#include "app/harness/script_runner.hpp"
#include "app/type_list.hpp"
#include "engine/atomic_file.hpp"
#include "engine/log.hpp"

namespace rvtest {
namespace {
namespace fs = std::filesystem;

std::string deep(int levels) {
    return std::string(size_t(levels), '[') + std::string(size_t(levels), ']');
}

struct DataCase {
    const char* name;
    const char* file;
    std::function<void(const fs::path&)> make;
    bool set_aside;  // the game's own files are moved away; the user's override only warned about
};

void write(const fs::path& p, const std::string& text) {
    ASSERT_EQ(rv::write_file_atomic(p, text), "");
}

const DataCase kCases[] = {
    {"progress with a huge number", "prefs.json",
     [](const fs::path& p) { write(p, R"({"format": 1, "values": {"a": {"int": 1e999}}})"); }, true},
    {"options with a huge number", "options.json",
     [](const fs::path& p) { write(p, R"({"version": 1, "master_volume": 1e999})"); }, true},
    {"key bindings with a huge number", "input.json",
     [](const fs::path& p) { write(p, R"({"version": 1e999, "actions": {}})"); }, true},
    {"override with a huge number", "config.json",
     [](const fs::path& p) { write(p, R"({"ads_simulation": {"fill_rate": -1e999}})"); }, false},
    {"progress nested deep", "prefs.json", [](const fs::path& p) { write(p, deep(200000)); }, true},
    {"options nested deep", "options.json", [](const fs::path& p) { write(p, deep(200000)); }, true},
    {"override nested deep", "config.json",
     [](const fs::path& p) { write(p, R"({"ads_simulation": {"fill_rate": )" + deep(200000) + "}}"); }, false},
    {"override holding a deep value", "config.json",
     [](const fs::path& p) { write(p, R"({"menu_store_link": )" + deep(100) + "}"); }, false},
    {"key bindings of the wrong kind", "input.json",
     [](const fs::path& p) { write(p, R"({"version": 1, "actions": {"steer_left": [1, 2]}})"); }, true},
    {"progress as a FIFO", "prefs.json", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
     true},
    {"options as a FIFO", "options.json", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
     true},
    {"override as a FIFO", "config.json", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
     true},
    {"key bindings linked to an endless device", "input.json",
     [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, true},
    {"options linked to an endless device", "options.json",
     [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, true},
    {"override linked to an endless device", "config.json",
     [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, true},
};

class DamagedDataDir : public ::testing::TestWithParam<DataCase> {
  protected:
    static void SetUpTestSuite() { rv::register_all_types(); }
    void SetUp() override {
        char tmpl[] = "/tmp/damaged-data-XXXXXX";
        dir_ = mkdtemp(tmpl);
        rv::set_log_sink([this](rv::LogLevel level, std::string_view m) {
            if (level != rv::LogLevel::Info) lines_.emplace_back(m);
        });
    }
    void TearDown() override {
        rv::set_log_sink({});
        fs::remove_all(dir_);
    }

    // Starts the game on the data directory, runs a few frames and quits; the run's exit status.
    int start() {
        lines_.clear();
        rv::script::Script script;
        rv::script::ParseError pe;
        EXPECT_TRUE(rv::script::parse_script("frames 3\nquit\n", "t.rvs", script, &pe)) << pe.message;
        rv::script::ScriptRunner runner(script, rv::script::RunnerOptions{dir_, ROADVANE_SOURCE_ASSETS});
        return runner.run();
    }
    std::vector<std::string> lines_about(const fs::path& file) const {
        std::vector<std::string> out;
        for (auto& l : lines_)
            if (l.find(file.string()) != std::string::npos) out.push_back(l);
        return out;
    }

    fs::path dir_;
    std::vector<std::string> lines_;
};

TEST_P(DamagedDataDir, StartsSaysOnceWhatIsWrongAndStartsCleanNextTime) {
    const DataCase& c = GetParam();
    const fs::path file = dir_ / c.file;
    c.make(file);
    ASSERT_EQ(start(), 0) << c.name;
    auto lines = lines_about(file);
    ASSERT_EQ(lines.size(), 1u) << c.name << ": " << ::testing::PrintToString(lines_);

    std::error_code ec;
    const bool still_there = fs::exists(fs::symlink_status(file, ec)) && !fs::is_regular_file(file, ec);
    if (c.set_aside) {
        EXPECT_FALSE(still_there) << c.name << ": " << lines[0];
        bool aside = false;
        for (auto& e : fs::directory_iterator(dir_))
            aside = aside || e.path().filename().string().rfind(std::string(c.file) + ".bad", 0) == 0;
        EXPECT_TRUE(aside) << c.name << ": " << lines[0];
        ASSERT_EQ(start(), 0) << c.name;
        EXPECT_TRUE(lines_about(file).empty()) << c.name << ": " << ::testing::PrintToString(lines_);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedDataDir, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DataCase>& info) {
                             std::string n;
                             for (char ch : std::string(info.param.name)) n += std::isalnum((unsigned char)ch) ? ch : '_';
                             return n;
                         });

}  // namespace
}  // namespace rvtest
