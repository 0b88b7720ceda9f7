/*
 * Gives each test its own directory and log list, and undoes both when the fixture is destroyed.
 * The log sink is shared by the whole process, so only one capture can be active at a time.
 */
#pragma once
// Shared set-up of the preferences tests: a scratch directory removed afterwards and a capture of
// every console line written while a test runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/atomic_file.hpp"
#include "engine/log.hpp"

namespace rv::testing {

struct LoggedLine {
    LogLevel level;
    std::string text;
};

class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "rv-prefs-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer.
        char* made = ::mkdtemp(pattern.data());
        if (made) path_ = made;
    }
    // A test may leave the directory read-only, which would stop the removal, so owner rights are
    // added first. The error_code overloads keep the destructor from throwing.
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the directory while the other object still used it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

class LogCapture {
  public:
    LogCapture() {
        set_log_sink([this](LogLevel level, std::string_view m) {
            lines.push_back({level, std::string(m)});
        });
    }
    ~LogCapture() { set_log_sink({}); }
    std::vector<LoggedLine> lines;
};

// A test fixture with a scratch data directory and the console captured.
class PrefsTest : public ::testing::Test {
  protected:
    std::filesystem::path prefs_file() const { return dir_.path() / "prefs.json"; }
    std::string file_bytes(const std::filesystem::path& p) const {
        // The marker makes a comparison fail with a readable message when the file cannot be read.
        return read_file(p).value_or("<unreadable>");
    }
    std::vector<std::string> dir_listing() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchDir dir_;
    LogCapture log_;
};

}  // namespace rv::testing
