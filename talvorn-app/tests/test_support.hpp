// Shared pieces of the application tests: a private preferences folder, and the application state
// created on a bare Dear ImGui context with an environment of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "app_state.hpp"
#include "jobs/jobs.hpp"
#include "platform/fake_platform.hpp"
#include "support/units.hpp"

namespace talvorn::app::testing {

/// Moves the pointer to `at`, then presses and releases the primary button, drawing one frame in
/// each state with `frame()` (Ctrl held throughout when `ctrl`).
template <class DrawFrame>
void click_at(ImVec2 at, DrawFrame&& frame, bool ctrl = false) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = at;
  io.KeyCtrl = ctrl;
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
  io.KeyCtrl = false;
}

/// Ctrl and `key` pressed over one frame drawn with `frame()`, released over the next.
template <class DrawFrame>
void ctrl_chord(int key, DrawFrame&& frame) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = true;
  io.KeysDown[key] = true;
  frame();
  io.KeysDown[key] = false;
  io.KeyCtrl = false;
  frame();
}

/// What `add_cantilever` made: its load case and its one segment.
struct Cantilever {
  Id load_case = 0;
  Id segment = 0;
};

/// A cantilever along x of `length` mm in the new project's steel tube, clamped at its first end
/// in the case `name`, with `tip_force` N along z at its other end (none when 0).
inline Cantilever add_cantilever(Model& m, const std::string& name, double length = 1000.0,
                                 double tip_force = -100.0) {
  const Id a = add_node(m, {0, 0, 0});
  const Id b = add_node(m, {length, 0, 0});
  const Id s = add_segment(m, a, b);
  m.segments.at(s).section = 2;
  m.segments.at(s).material = 1;
  LoadCase lc;
  lc.name = name;
  Support fixed;
  fixed.node = a;
  for (auto& d : fixed.dof) d = 0.0;
  lc.supports.push_back(fixed);
  if (tip_force != 0.0) lc.loads.push_back(NodalForce{b, {0, 0, tip_force}});
  return {add_load_case(m, lc), s};
}

/// A fresh empty folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("talvorn-app-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Keeps the process-wide language and unit flags as they were.
class ScopedFlags {
 public:
  ScopedFlags() : lang_(language_flag()), unit_(display_unit_flag()) {}
  ~ScopedFlags() {
    set_language_flag(lang_);
    set_display_unit_flag(unit_);
  }
  ScopedFlags(const ScopedFlags&) = delete;
  ScopedFlags& operator=(const ScopedFlags&) = delete;

 private:
  std::uint8_t lang_;
  std::uint8_t unit_;
};

/// An environment with nothing set but the preferences folder's base, `folder`.
inline ProgramEnvironment preferences_in(const std::filesystem::path& folder) {
  ProgramEnvironment environment;
  environment.user_folders.local_app_data = folder.string();
  return environment;
}

/// The application state on a bare Dear ImGui context (no window, no renderer), with its
/// preferences in a private folder and fake platform services.
class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 800);
    io.DeltaTime = 1.0F / 60.0F;
    (void)take_platform_events();
  }
  void TearDown() override {
    app.reset();
    set_repaint_context(nullptr);
    (void)take_platform_events();
    ImGui::DestroyContext(ctx);
  }

  /// Folder of the preferences file of this test.
  std::filesystem::path prefs_file() const {
    return local.path() / "Talvorn" / "preferences.json";
  }

  AppState& create(std::vector<std::string> args = {"talvorn"}) {
    CreationContext context;
    context.gui = ctx;
    context.platform = platform;
    context.args = std::move(args);
    context.environment = environment;
    app = AppState::create(context);
    return *app;
  }

  /// Drives the job intake as the frame loop does until no job runs (or a time limit passes).
  bool run_jobs(std::chrono::seconds limit = std::chrono::seconds{60}) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (job_running(app->jobs)) {
      if (std::chrono::steady_clock::now() > end) return false;
      collect_job_results(*app);
      std::this_thread::sleep_for(std::chrono::milliseconds{2});
    }
    return true;
  }

  TempDir local;
  /// The environment `create` hands to the state: the preferences in `local`, nothing else set.
  ProgramEnvironment environment = preferences_in(local.path());
  ScopedFlags flags;
  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
  ImGuiContext* ctx = nullptr;
  std::unique_ptr<AppState> app;
};

}  // namespace talvorn::app::testing
