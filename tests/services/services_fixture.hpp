#pragma once
// A game run over the services fixture (tests/services/fixtures: a boot scene with the container, empty
// menu and gameplay scenes, a config with known values) in a fresh data directory, with every console
// and trace line captured.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/runtime.hpp"
#include "services/ads/simulated_ads.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "services/game_container.hpp"
#include "services/game_services.hpp"

namespace rvtest {

namespace fs = std::filesystem;

struct LogLine {
    rv::LogLevel level;
    std::string text;
};

inline fs::path fixture_assets() {
    return RV_SERVICES_FIXTURES;
}

class Capture {
  public:
    Capture() {
        rv::set_log_sink([](rv::LogLevel, std::string_view) {});
        rv::set_log_observer([this](rv::LogLevel l, std::string_view m) {
            logs.push_back({l, std::string(m)});
        });
        rv::set_trace_observer([this](std::string_view t) { traces.emplace_back(t); });
    }
    ~Capture() {
        rv::set_log_observer({});
        rv::set_trace_observer({});
        rv::set_log_sink({});
    }
    std::vector<std::string> take_traces() { return std::exchange(traces, {}); }
    std::vector<std::string> take_logs() {
        std::vector<std::string> out;
        for (auto& l : logs) out.push_back(l.text);
        logs.clear();
        return out;
    }
    std::vector<LogLine> logs;
    std::vector<std::string> traces;
};

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "rv-services-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

class GameTest : public ::testing::Test {
  protected:
    void TearDown() override { runtime.reset(); }

    // Builds the run (and boots it unless told not to).
    rv::Runtime& start(bool boot = true, fs::path assets = fixture_assets()) {
        rv::RuntimeOptions o;
        o.data_dir = data.path();
        o.assets_dir = std::move(assets);
        runtime = std::make_unique<rv::Runtime>(o);
        if (boot) EXPECT_TRUE(runtime->boot());
        return *runtime;
    }
    // Boots and runs the container's start-up: the menu scene is then active.
    void start_in_menu() {
        start();
        frames(1);
        cap.take_traces();
        cap.take_logs();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) runtime->engine().frame();
    }
    rv::Engine& engine() { return runtime->engine(); }
    rv::GameContainer& container() {
        auto all = engine().find_all<rv::GameContainer>();
        EXPECT_EQ(all.size(), 1u);
        return *all.front();
    }
    std::string field(const char* name) {
        rv::GameContainer& c = container();
        const rv::FieldInfo* f = c.type()->find_field(name);
        EXPECT_NE(f, nullptr) << name;
        rv::Value v = f->get(c.type()->self(&c));
        switch (v.type) {
            case rv::Value::Type::Bool:
                return v.b ? "true" : "false";
            case rv::Value::Type::Int:
                return std::to_string(v.i);
            case rv::Value::Type::Text:
                return v.s;
            default:
                return "?";
        }
    }
    void call(const char* op) {
        rv::GameContainer& c = container();
        const rv::OpInfo* o = c.type()->find_op(op);
        ASSERT_NE(o, nullptr) << op;
        EXPECT_EQ(o->invoke(c.type()->self(&c), {}), "");
    }
    rv::ads::SimulatedAds& ads() { return runtime->game_services().ads; }
    // "#N" of the k-th direct ad created after `base` (see ads().last_ad_number()).
    static std::string ad(int base, int k) { return "#" + std::to_string(base + k); }

    Capture cap;
    TempDir data;
    std::unique_ptr<rv::Runtime> runtime;
};

}  // namespace rvtest
