// The application state: everything the running program knows, read and changed on the
// user-interface thread. It is made of records kept with the code that changes them (the document
// in commands/, the viewport's in viewport/, the windows', the panels' and the jobs'); a command,
// panel or view takes the records it reaches (the scopes below), the frame loop the whole state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_session.hpp"
#include "commands/document.hpp"
#include "commands/edit_scope.hpp"
#include "jobs/jobs.hpp"
#include "oskelde/textures.hpp"
#include "oskelde/theme.hpp"
#include "panels/panel_scope.hpp"
#include "panels/panels_record.hpp"
#include "platform/environment.hpp"
#include "platform/frame.hpp"
#include "platform/platform.hpp"
#include "preferences/preferences.hpp"
#include "talvorn/core/model.hpp"
#include "viewport/viewport_record.hpp"
#include "viewport/viewport_scope.hpp"
#include "windows/windows_record.hpp"

struct ImGuiContext;

namespace talvorn::app {

/// The GPU-API renderer's state (device, queue, target format, shared callback resources),
/// opaque here; the renderer defines it.
struct GpuRenderState;

/// What the GUI shell hands to `AppState::create`.
struct CreationContext {
  ImGuiContext* gui = nullptr;
  /// The real services in the program, fakes in the tests; required.
  std::shared_ptr<PlatformServices> platform;
  /// The command line, program path first.
  std::vector<std::string> args;
  /// The program's environment, read once in `main`; the tests fill what they need.
  ProgramEnvironment environment;
  /// Present when the GPU-API renderer runs.
  GpuRenderState* gpu = nullptr;
  /// Creates the viewport's GPU-API pipelines in `gpu` (colour format of the window, 32-bit float
  /// depth, one sample), with a damaged vertex stage when the flag is set
  /// (`ProgramEnvironment::test_broken_shader`); called only when `gpu` is present.
  std::function<void(GpuRenderState&, bool broken_shader)> create_gpu_scene_renderer;
  /// The paint functions of the scene renderer; none draws no scene.
  ScenePainters painters;
  /// How the renderer makes textures; none leaves the context's image loaders as they are.
  std::optional<oskelde::TextureBackend> textures;
};

struct AppState {
  /// Builds the state before the first frame: preferences, fonts and theme, the project of the
  /// command line or a new project, the view and the status line. The application creator then
  /// applies the start-up automation (`apply_startup_automation`) to it.
  static std::unique_ptr<AppState> create(const CreationContext& context);

  /// The per-frame update, called by the GUI shell on the user-interface thread; `frame` carries
  /// the window's input and takes back the requests for screenshots, repaints and the end of the
  /// run.
  void update(ImGuiContext* ctx, Frame& frame);
  /// The colour the window is cleared to before each frame, premultiplied RGBA (8, 8, 8, 180).
  static oskelde::Color32 clear_color();

  /// What the editing commands reach.
  EditScope edit() { return EditScope{doc, viewport, status}; }
  /// What starting a background job reaches.
  JobScope job_scope() { return JobScope{doc, jobs, status}; }
  /// What the panels, the menu bar, the band and the status bar reach.
  PanelScope panel_scope() { return PanelScope{{doc, viewport, status}, panels, windows, jobs}; }
  /// What the 3D view reaches.
  ViewportScope viewport_scope() {
    ViewportScope scope{{doc, viewport, status}, prefs, platform.get(), capture.has_value(),
                        windows.modal_open, environment.fake_pointer};
    return scope;
  }

  /// The program's environment, as `main` read it at start-up.
  ProgramEnvironment environment;
  /// The model, its file, mesh, results and undo history.
  DocumentRecord doc;
  /// The view, the camera, the scene and the picking indexes.
  ViewportRecord viewport;
  /// The secondary windows, what they show, and the closing of the program.
  WindowsRecord windows;
  /// What the side panels keep between frames.
  PanelsRecord panels;
  /// The status line.
  std::string status;
  Preferences prefs;
  std::optional<CaptureSession> capture;
  /// The run ends by itself (TALVORN_SCREENSHOT): nobody is there to answer the close question,
  /// so closing never waits for it. Any other run may have a person at the window, whatever
  /// variables started it.
  bool automated = false;
  /// An output of the automation variables (the start-up export, a scripted capture, the study
  /// page) could not be written: a run that ends by its screenshot then exits with
  /// `k_scripted_output_failed`.
  bool scripted_output_failed = false;
  /// The project named on the command line, when it could not be read: the start-up automation
  /// variables then leave the new project alone, and a run that ends by its screenshot exits with
  /// `k_project_unreadable`.
  std::optional<std::string> unreadable_project;
  /// The platform's dialogs, clipboard, file opening and repaint requests.
  std::shared_ptr<PlatformServices> platform;
  /// The background jobs; last, so that their threads are joined before anything else of the
  /// state goes.
  JobsRecord jobs;
};

/// The ready text of the status line, in the current language.
std::string ready_status_text();

/// What the `System` theme reads the desktop's dark or light preference from: GTK_THEME,
/// XDG_CONFIG_HOME and HOME as the environment record holds them.
oskelde::DesktopSources desktop_sources(const ProgramEnvironment& environment);
/// How often the `System` theme reads the desktop's settings files again while the program runs.
inline constexpr std::chrono::milliseconds k_desktop_check_interval{2000};

/// The model of a new project: default settings, the library's "Acier S355" (id 1), its tube
/// 42.4 × 2.5 (id 2), then the preference defaults.
Model new_project_model(const Preferences& prefs);
/// Gives the model the meshing rule and the default material of the preferences.
void apply_preference_defaults(const Preferences& prefs, Model& model);
/// The same, under the name the panels and the Preferences window use.
inline void apply_preferences_to_model(const Preferences& prefs, Model& model) {
  apply_preference_defaults(prefs, model);
}

/// "YYYYMMDD.hhmmss" of a UTC instant given in seconds since 1970 (negative counts as 0).
std::string utc_text_from_seconds(std::int64_t seconds);
/// The current UTC time as "20261214.140530".
std::string utc_now_text();
/// The current UTC time as "2026-12-14T14:05:30".
std::string iso_timestamp();
/// "2026-12-14T14:05:30" from a "20261214.140530" text.
std::string iso_from_utc_text(const std::string& utc_text);

}  // namespace talvorn::app
