/*
 * Checks how the data folder is picked and how it is created on disk. The picking depends on HOME
 * and XDG_DATA_HOME, so the tests replace both through a scope guard that puts the old values
 * back. The environment belongs to the whole process, so these tests must not share it with
 * threads that read or change it. Folder creation runs inside a scratch directory and is checked
 * for its result and its error text.
 */
#include "engine/data_dir.hpp"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "prefs_test_support.hpp"

namespace rv::testing {
namespace {

namespace fs = std::filesystem;

// Sets or unsets an environment variable for one scope, restoring what was there.
class EnvOverride {
  public:
    // The old value is copied before the change, because setenv and unsetenv may invalidate the
    // pointer getenv returned. No value means unset, which differs from an empty string. Only the
    // pointer to the name is kept, so the name must outlive the object, as the literals passed
    // here do.
    EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvOverride() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ResolveDataDir, FlagThenXdgThenHome) {
    struct Case {
        const char* name;
        std::optional<fs::path> flag;
        std::optional<std::string> xdg;
        fs::path want;
    };
    const Case cases[] = {
        {"flag wins", fs::path("/tmp/run-7"), "/xdg", "/tmp/run-7"},
        {"relative flag kept as given", fs::path("data"), "/xdg", "data"},
        {"xdg when no flag", std::nullopt, "/xdg", "/xdg/roadvane"},
        {"empty flag counts as none", fs::path(""), "/xdg", "/xdg/roadvane"},
        {"home when xdg unset", std::nullopt, std::nullopt, "/home/player/.local/share/roadvane"},
        {"home when xdg empty", std::nullopt, "", "/home/player/.local/share/roadvane"},
        {"home when xdg relative", std::nullopt, "share", "/home/player/.local/share/roadvane"},
    };
    EnvOverride home("HOME", "/home/player");
    for (const auto& c : cases) {
        // Made anew for each case and undone at the end of the pass, so no case sees the value of
        // the one before.
        EnvOverride xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(resolve_data_dir(c.flag), c.want) << c.name;
    }
}

TEST(ResolveDataDir, WithoutHomeUsesTheUserDatabase) {
    EnvOverride home("HOME", std::nullopt);
    EnvOverride xdg("XDG_DATA_HOME", std::nullopt);
    const passwd* pw = ::getpwuid(::getuid());
    if (!pw || !pw->pw_dir || !*pw->pw_dir) GTEST_SKIP() << "no user database entry";
    EXPECT_EQ(resolve_data_dir(std::nullopt), fs::path(pw->pw_dir) / ".local/share/roadvane");
}

TEST(EnsureDir, CreatesNestedFoldersAndRejectsFiles) {
    ScratchDir scratch;
    std::string error;
    const auto nested = scratch.path() / "a" / "b" / "roadvane";
    EXPECT_TRUE(ensure_dir(nested, &error)) << error;
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_TRUE(ensure_dir(nested, &error)) << "an existing folder is fine";

    const auto file = scratch.path() / "plain";
    std::ofstream(file) << "x";
    struct Case {
        const char* name;
        fs::path dir;
    };
    // A plain file blocks the path either as the folder itself or as its parent; both times the
    // error must name the requested path on a single line.
    for (const Case& c : {Case{"is a file", file}, Case{"under a file", file / "roadvane"}}) {
        error.clear();
        EXPECT_FALSE(ensure_dir(c.dir, &error)) << c.name;
        EXPECT_NE(error.find(c.dir.string()), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

}  // namespace
}  // namespace rv::testing
