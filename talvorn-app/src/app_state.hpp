// The application state: the one record that holds everything the running program knows, read
// and changed on the user-interface thread by every command, panel and window.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_session.hpp"
#include "jobs/jobs.hpp"
#include "oskelde/textures.hpp"
#include "oskelde/theme.hpp"
#include "platform/environment.hpp"
#include "platform/frame.hpp"
#include "platform/platform.hpp"
#include "preferences/preferences.hpp"
#include "capture/rect_points.hpp"
#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/modal.hpp"
#include "talvorn/core/solver/recovery.hpp"
#include "talvorn/core/solver/study.hpp"
#include "talvorn/core/wireframe_merge.hpp"
#include "viewport/camera.hpp"
#include "viewport/render/gl_renderer_slot.hpp"
#include "viewport/picking.hpp"
#include "viewport/render/renderer.hpp"
#include "viewport/render/scene_cache.hpp"
#include "viewport/view_state.hpp"
#include "viewport/viewport_state.hpp"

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

/// The last modal result.
struct ModalState {
  /// A mode shape is displayed.
  bool mode_shown = false;
  /// Index of the mode displayed.
  std::size_t selected_mode = 0;
  ModalResults results;
  /// Name of the supports case, or the free-free label.
  std::string case_label;
  /// Revision of the model copy the modes were computed from.
  std::uint64_t revision = 0;
};

/// Where closing the program stands: the question about unsaved changes, and a save it started.
struct ClosingState {
  /// The question (save, don't save, cancel) is on screen.
  bool question_open = false;
  /// A save started by the question runs: close once it is written, stay open if it fails.
  bool save_then_close = false;
  /// Set by the save dialog that the question opened when it is cancelled (on the dialog's
  /// thread).
  std::shared_ptr<std::atomic<bool>> dialog_cancelled;
  /// Model revision of the project save in flight; it becomes `saved_revision` once written.
  std::uint64_t save_revision = 0;
  /// Close the window at the end of this frame.
  bool close_now = false;
};

struct AppState {
  /// Builds the state before the first frame: preferences, fonts and theme, the project of the
  /// command line or a new project, the view, the status line and the start-up automation.
  static std::unique_ptr<AppState> create(const CreationContext& context);

  /// The per-frame update, called by the GUI shell on the user-interface thread; `frame` carries
  /// the window's input and takes back the requests for screenshots, repaints and the end of the
  /// run.
  void update(ImGuiContext* ctx, Frame& frame);
  /// The colour the window is cleared to before each frame, premultiplied RGBA (8, 8, 8, 180).
  static oskelde::Color32 clear_color();

  /// The program's environment, as `main` read it at start-up.
  ProgramEnvironment environment;
  Model model;
  /// Project file the model was opened from or last saved to.
  std::optional<std::filesystem::path> project_path;
  /// Cached mesh; rebuilt when missing or older than the model.
  std::optional<FeMesh> mesh;
  std::optional<StaticResults> results;
  /// Revision of the model copy that `results` were computed from.
  std::uint64_t results_revision = 0;
  ViewState view;
  /// Load case whose supports the modal analysis uses; none: free-free.
  std::optional<Id> modal_case;
  ViewportState viewport_state;
  std::optional<SceneCache> scene_cache;
  /// Shared with the OpenGL paint callback.
  SharedGlRenderer gl_renderer = make_gl_renderer_slot();
  /// The scene renderer's paint functions, from the shell.
  ScenePainters painters;
  /// Paint callback records of the frames not yet painted.
  ScenePaintRecords paint_records;
  /// Oldest first, at most 50.
  std::vector<Model> undo_stack;
  std::vector<Model> redo_stack;
  std::string status;
  /// Present exactly while a job of that kind runs.
  std::optional<JobReceiver<StaticJobMessage>> solve_rx;
  std::optional<JobReceiver<StudyResults>> study_rx;
  std::optional<JobReceiver<ModalJobMessage>> modal_rx;
  std::optional<ImportReport> import_report;
  /// Text of the Error window.
  std::optional<std::string> error_message;
  Preferences prefs;
  std::optional<oskelde::TextureHandle> logo_texture;
  std::optional<ModalState> modal;
  /// Overlapping segments awaiting arbitration after an import.
  std::vector<std::pair<Id, Id>> overlap_pairs;
  bool splash_open = true;
  bool licenses_open = false;
  bool splash_dont_show = false;
  /// Progress record of the most recently started job.
  SharedJobProgress progress;
  std::optional<CaptureSession> capture;
  std::optional<StudyResults> study_results;
  /// When the running study started.
  std::optional<std::chrono::steady_clock::time_point> study_started;
  OrbitCamera camera;
  std::uint64_t scene_generation = 0;
  /// The viewport's picking index of the model at the revision it records; dropped with the model
  /// when another one replaces it.
  std::optional<PickIndex> pick_index;
  /// The result tooltip's index of the deformed shape it reads, with what it was built from.
  std::optional<DeformedPickCache> deformed_pick;
  std::size_t section_library_index = 0;
  std::size_t material_library_index = 0;
  std::uint32_t modal_mode_count = 8;
  /// Raised each time modal results are stored.
  std::uint64_t modal_generation = 0;
  /// Screen rectangle of the 3D view, points.
  RectPoints viewport_rect;
  bool gpu_renderer_active = false;
  bool prefs_open = false;
  bool about_open = false;
  /// The Quit entry asked for the main window to close.
  bool quit_requested = false;
  /// Revision of the model when it was last opened, created or saved: the project has unsaved
  /// changes while the model's revision differs.
  std::uint64_t saved_revision = 0;
  ClosingState closing;
  /// An automation variable drives this run: closing never waits for an answer.
  bool automated = false;
  bool modal_open = false;
  bool sparse_modal = false;
  bool study_summary_open = false;
  bool tradeoff_open = false;
  std::uint8_t tradeoff_metric = 0;
  bool sensor_readings_open = false;

  /// The platform's dialogs, clipboard, file opening and repaint requests.
  std::shared_ptr<PlatformServices> platform;
  /// The analyses the jobs run.
  JobAnalyses analyses = default_job_analyses();
  /// The job threads; last, so that they are joined before anything else of the state goes.
  JobThreads job_threads;
};

/// The cached mesh, rebuilt first when it is missing or older than the model.
const FeMesh& refresh_mesh(AppState& app);
/// The static results exist and were computed from the model as it is.
bool results_current(const AppState& app);
/// The static results are current and hold at least one solved case: a results view has
/// something to show.
bool results_to_show(const AppState& app);
/// The modal results exist and were computed from the model as it is.
bool modal_current(const AppState& app);

/// Drops from the segment and joint selections, the hidden segments and the armed tool's chosen
/// point the ids the model no longer holds (after a deletion, an undo or a redo). The commands act
/// on those sets, and a record created later may take one of the freed ids again (an undo gives
/// back the id counter too).
void forget_missing_ids(AppState& app);

/// The ready text of the status line, in the current language.
std::string ready_status_text();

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
