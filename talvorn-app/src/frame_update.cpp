// The per-frame update of the application state: job results, dialog outcomes, shortcuts, the
// shell panels, the automation hooks, the secondary windows and the splash.
#include <algorithm>
#include <cfloat>
#include <chrono>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app_state.hpp"
#include "startup/automation.hpp"
#include "windows/close_question.hpp"
#include "windows/dialog_hold.hpp"
#include "commands/edit_commands.hpp"
#include "commands/file_commands.hpp"
#include "frame_update.hpp"
#include "jobs/jobs.hpp"
#include "support/escape_popups.hpp"
#include "support/frame_recovery.hpp"
#include "support/log.hpp"
#include "support/memory_shortage.hpp"
#include "panels/menus.hpp"
#include "windows/message_windows.hpp"
#include "windows/modal_window.hpp"
#include "oskelde/allocation.hpp"
#include "oskelde/modal.hpp"
#include "oskelde/panels.hpp"
#include "oskelde/theme.hpp"
#include "panels/chrome.hpp"
#include "panels/inspector.hpp"
#include "panels/left.hpp"
#include "panels/study.hpp"
#include "commands/study_exports.hpp"
#include "platform/frame.hpp"
#include "preferences/preferences_window.hpp"
#include "windows/splash.hpp"
#include "talvorn/core/topology_edit.hpp"
#include "commands/undo.hpp"
#include "support/units.hpp"
#include "support/version.hpp"
#include "capture/view_capture.hpp"
#include "viewport/viewport.hpp"

namespace talvorn::app {
namespace {

/// The title in the current language with an identifier that does not change with it.
std::string window_title(std::string_view fr, std::string_view en, std::string_view id) {
  return std::string(tr(fr, en)) + "###" + std::string(id);
}

/// Ctrl and the key pressed in this frame; the key is then marked as held so that no widget
/// sees the press as well.
bool take_shortcut(int key) {
  ImGuiIO& io = ImGui::GetIO();
  if (!io.KeyCtrl || key < 0 || !ImGui::IsKeyPressed(key, false)) return false;
  io.KeysDownDuration[key] = 1e-6F;
  return true;
}

void centre_next_window() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5F, 0.5F));
}

constexpr ImGuiWindowFlags k_fixed = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                     ImGuiWindowFlags_AlwaysAutoResize |
                                     ImGuiWindowFlags_NoCollapse;

void error_window(AppState& app) {
  if (!app.windows.error_message) return;
  centre_next_window();
  const std::string title = window_title("Erreur", "Error", "talvorn_error");
  if (ImGui::Begin(title.c_str(), nullptr, k_fixed)) {
    const std::string message = *app.windows.error_message;
    error_window_ui(message, app.windows.error_message);
  }
  ImGui::End();
}

void import_report_window(AppState& app) {
  if (!app.doc.import_report) return;
  centre_next_window();
  const std::string title = window_title("Rapport d'import", "Import report", "talvorn_import");
  bool close = false;
  if (ImGui::Begin(title.c_str(), nullptr,
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                       ImGuiWindowFlags_AlwaysAutoResize)) {
    import_report_window_ui(*app.doc.import_report, close);
  }
  ImGui::End();
  if (close) app.doc.import_report.reset();
}

void overlap_window(AppState& app) {
  const auto alive = [&](const std::pair<Id, Id>& p) {
    return app.doc.model.segments.contains(p.first) && app.doc.model.segments.contains(p.second);
  };
  const auto first =
      std::find_if(app.doc.overlap_pairs.begin(), app.doc.overlap_pairs.end(), alive);
  if (first == app.doc.overlap_pairs.end()) return;
  const auto [a, b] = *first;
  const auto live = static_cast<std::size_t>(
      std::count_if(app.doc.overlap_pairs.begin(), app.doc.overlap_pairs.end(), alive));
  const double length_a = segment_length(app.doc.model, app.doc.model.segments.at(a));
  const double length_b = segment_length(app.doc.model, app.doc.model.segments.at(b));

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5F, viewport->Pos.y + 60),
                          ImGuiCond_Always, ImVec2(0.5F, 0.0F));
  const std::string title =
      window_title("Segments superposés", "Overlapping segments", "talvorn_overlap");
  std::optional<OverlapChoice> choice;
  bool close = false;
  if (ImGui::Begin(title.c_str(), nullptr, k_fixed)) {
    overlap_window_ui(live, a, length_a, b, length_b, choice, close);
  }
  ImGui::End();
  apply_overlap_outcome(app, a, b, choice, close);
}

void about_window(AppState& app) {
  if (!app.windows.about_open) return;
  centre_next_window();
  ImGui::SetNextWindowSize(ImVec2(540, 0), ImGuiCond_Always);
  const std::string title = window_title("À propos de Talvorn", "About Talvorn", "talvorn_about");
  bool open = true;
  if (ImGui::Begin(
          title.c_str(), &open,
          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse)) {
    about_window_body(app.windows.logo_texture, app.platform.get());
  }
  ImGui::End();
  app.windows.about_open = open;
}

void preferences_window(AppState& app) {
  if (!app.windows.prefs_open) return;
  centre_next_window();
  const std::string title = window_title("Préférences", "Preferences", "talvorn_prefs");
  bool open = true;
  bool changed = false;
  if (ImGui::Begin(title.c_str(), &open, k_fixed)) preferences_window_ui(app, changed);
  ImGui::End();
  if (changed) apply_changed_preferences(app);
  app.windows.prefs_open = open;
}

void modal_window(AppState& app) {
  if (!app.windows.modal_open) return;
  ImGui::SetNextWindowPos(modal_window_corner(app), ImGuiCond_Always, ImVec2(1.0F, 0.0F));
  const std::string title = window_title("Modes propres", "Natural modes", "talvorn_modal");
  // 340 points wide at first, then as the user sized it; always as high as the list of modes,
  // which grows once the analysis is done.
  const ImGuiWindow* existing = ImGui::FindWindowByName(title.c_str());
  ImGui::SetNextWindowSize(ImVec2(existing != nullptr ? existing->SizeFull.x : 340, 0),
                           ImGuiCond_Always);
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, modal_window_max_height(app)));
  bool open = true;
  if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse)) {
    modal_window_ui(app);
  }
  ImGui::End();
  app.windows.modal_open = open;
}

void sensor_window(AppState& app) {
  if (!app.windows.sensor_readings_open || !app.doc.results || !app.doc.mesh) return;
  const bool stale = !results_current(app.doc);
  const std::vector<std::string> labels = solved_case_labels(app.doc.model, *app.doc.results);
  const std::vector<SensorRow> rows = sensor_rows(app.doc.model);
  const std::vector<std::vector<SensorReading>> readings =
      sensor_readings_per_case(app.doc.model, *app.doc.mesh, *app.doc.results);
  const float width = std::min(170.0F + 230.0F * static_cast<float>(labels.size()), 1250.0F);
  ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_FirstUseEver);
  const std::string title =
      window_title("Relevés aux capteurs", "Sensor readings", "talvorn_sensors");
  bool open = true;
  bool export_csv = false;
  if (ImGui::Begin(title.c_str(), &open)) {
    sensor_readings_window(stale, labels, rows, readings, export_csv);
  }
  ImGui::End();
  app.windows.sensor_readings_open = open;
  if (export_csv) export_sensor_readings(app);
}

void study_window(AppState& app) {
  if (!app.windows.study_summary_open) return;
  if (!app.doc.study_results) {
    app.windows.study_summary_open = false;
    return;
  }
  const StudyResults study = *app.doc.study_results;
  const float screen = ImGui::GetMainViewport()->Size.x;
  const float width =
      std::min(1120.0F + 150.0F * static_cast<float>(study.sensors.size()), 0.95F * screen);
  ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_FirstUseEver);
  const std::string title =
      window_title("Étude des configurations", "Configuration study", "talvorn_study");
  bool open = true;
  bool export_csv = false;
  if (ImGui::Begin(title.c_str(), &open)) summary_table_window(study, export_csv);
  ImGui::End();
  app.windows.study_summary_open = open;
  if (export_csv) export_study_table(app);
}

void tradeoff(AppState& app) {
  if (!app.windows.tradeoff_open) return;
  if (!app.doc.study_results || app.doc.study_results->sensors.empty() ||
      app.doc.study_results->combinations.empty()) {
    app.windows.tradeoff_open = false;
    return;
  }
  const StudyResults study = *app.doc.study_results;
  const ImVec2 screen = ImGui::GetMainViewport()->Size;
  ImGui::SetNextWindowSize(
      ImVec2(std::min(0.8F * screen.x, 1180.0F), std::min(0.8F * screen.y, 760.0F)),
      ImGuiCond_FirstUseEver);
  const std::string title =
      window_title("Compromis masse / capteurs", "Mass / sensor trade-off", "talvorn_tradeoff");
  bool open = true;
  bool export_html = false;
  std::uint8_t metric = app.windows.tradeoff_metric;
  if (ImGui::Begin(title.c_str(), &open)) tradeoff_window(metric, export_html, study);
  ImGui::End();
  app.windows.tradeoff_open = open;
  app.windows.tradeoff_metric = metric;
  if (export_html) export_study_page(app);
}

void close_question_window(AppState& app) {
  if (!app.windows.closing.question_open) return;
  const std::string title =
      window_title("Modifications non enregistrées", "Unsaved changes", "talvorn_close");
  ImGui::OpenPopup(title.c_str());
  centre_next_window();
  std::optional<CloseAnswer> answer;
  if (ImGui::BeginPopupModal(title.c_str(), nullptr,
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
    close_question_ui(app.windows.closing.road, answer);
    // Gone in the frame that answers it, like the start-up notice: after "Annuler" the next
    // click reaches the window at once.
    if (answer) oskelde::close_current_modal();
    ImGui::EndPopup();
  }
  if (answer) answer_close_question(app, *answer);
}

void splash_and_licences(AppState& app) {
  if (!app.windows.splash_open) {
    licenses_window(app);
    return;
  }
  bool accepted = false;
  ImGui::OpenPopup("talvorn_splash");
  centre_next_window();
  // The backdrop is drawn when the frame is rendered, so the colour is set on the style itself
  // rather than pushed for this call.
  ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 100.0F / 255.0F);
  if (ImGui::BeginPopupModal("talvorn_splash", nullptr,
                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoMove)) {
    splash_window_ui(app, accepted);
    licenses_window(app);
    // Closed in the frame that accepts it: a pop-up that is merely no longer drawn stays open,
    // and its backdrop keeps the pointer from the window, until the toolkit drops it two frames
    // later; a click or key handed to those frames (seconds, when frames are slow) would reach
    // nothing.
    if (accepted) oskelde::close_current_modal();
    ImGui::EndPopup();
  }
  if (accepted) accept_splash(app);
}

}  // namespace

oskelde::Color32 AppState::clear_color() { return oskelde::Color32{8, 8, 8, 180}; }

MenuCommands shell_menu_commands(AppState& app) {
  return MenuCommands{
      .new_project = [&app] { ask_before(app, ProjectRoad::NewProject); },
      .open_project = [&app] { ask_before(app, ProjectRoad::OpenProject); },
      .save_project_file = [&app](bool save_as) { save_project_file(app, save_as); },
      .choose_cad_file = [&app] { choose_cad_file(app); },
      .export_step = [&app] { export_step(app); },
      .export_nastran = [&app] { export_nastran(app); },
      .export_paraview_results = [&app] { export_paraview_results(app); },
      .export_animation = [&app](bool gif) { export_animation(app, gif); },
      .export_iges = [&app] { export_iges(app); },
      .export_html_report = [&app] { export_html_report(app); },
      .delete_selected_segments = [&app] { delete_selected_segments(app.edit()); },
      .hide_selected_segments = [&app] { hide_selected_segments(app.edit()); },
  };
}

namespace {

/// The part of the update under way, for the message when memory runs short in it.
enum class FrameStep : std::uint8_t { Window, Capture };

void update_steps(AppState& app, ImGuiContext* ctx, Frame& frame, FrameStep& step);

/// Memory ran short during the update. The frame drawn so far is dropped (a draw list may have
/// been left half-grown) and a fresh one shows the Error window with the message; a capture that
/// ran out is abandoned; a close that this frame did not reach is asked again next frame. The
/// project stays as it was, with its unsaved changes and the close question.
void frame_short_of_memory(AppState& app, ImGuiContext& gui, Frame& frame, FrameStep step,
                           const std::bad_alloc& failure) {
  restart_frame(gui);
  try {
    std::string text;
    if (step == FrameStep::Capture) {
      app.capture.reset();
      text = memory_shortage_message("la capture des vues", "for capturing the views", failure);
      text += tr(" La capture est abandonnée.", " The capture is abandoned.");
    } else {
      text = memory_shortage_message("dessiner la fenêtre", "to draw the window", failure);
    }
    app_logger()->error("{}", text);
    app.windows.error_message = std::move(text);
    error_window(app);
  } catch (const oskelde::ToolkitAllocationFailure&) {
    throw;
  } catch (const std::bad_alloc&) {
    restart_frame(gui);
  }
  if (frame.terminate_asked) {
    close_without_question(app);
    stop_jobs(app.jobs);
    frame.request_close();
  } else if (frame.close_asked) {
    app.windows.quit_requested = true;
  }
  // A moment for the memory to come back before the next try (unless even the request finds
  // none: the next event then brings the next frame).
  try {
    frame.request_repaint(std::chrono::milliseconds{100});
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

void AppState::update(ImGuiContext* ctx, Frame& frame) {
  FrameStep step = FrameStep::Window;
  try {
    update_steps(*this, ctx, frame, step);
  } catch (const oskelde::ToolkitAllocationFailure&) {
    throw;  // stopped inside one of its own operations: its frame cannot be drawn or unwound
  } catch (const std::bad_alloc& failure) {
    frame_short_of_memory(*this, *ctx, frame, step, failure);
  }
  // The toolkit drew this frame on its reserve: memory is short, and the user hears of it.
  if (oskelde::take_spent_reserve()) {
    try {
      windows.error_message =
          memory_shortage_message("dessiner la fenêtre", "to draw the window", std::bad_alloc());
      app_logger()->error("Mémoire insuffisante pour dessiner la fenêtre (réserve de l'interface)");
      frame.request_repaint(std::chrono::milliseconds{100});
    } catch (const std::bad_alloc&) {
    }
  }
}

namespace {

void update_steps(AppState& app, ImGuiContext* ctx, Frame& frame, FrameStep& step) {
  // The steps below were written as the state's own method: its fields under their names.
  const ProgramEnvironment& environment = app.environment;
  Preferences& prefs = app.prefs;
  WindowsRecord& windows = app.windows;
  std::string& status = app.status;
  std::optional<CaptureSession>& capture = app.capture;
  const std::shared_ptr<PlatformServices>& platform = app.platform;
  // 1. Theme. `System` follows the desktop: its settings are read again every 2 seconds, and a
  // frame is asked for then even when nothing else happens, so that a change shows by itself.
  if (prefs.appearance.theme == oskelde::Theme::System) {
    oskelde::follow_desktop_scheme(ctx, desktop_sources(environment),
                                   std::chrono::duration<double>(k_desktop_check_interval).count());
    frame.request_repaint(k_desktop_check_interval);
  }
  oskelde::apply_theme_if_changed(ctx, prefs.appearance);
  // 2. Job channels.
  collect_job_results(app);
  if (job_running(app.jobs)) frame.request_repaint(std::chrono::milliseconds{50});
  // 3. Dialog outcomes.
  handle_dialog_result(app);
  // While a file dialog is open, nothing behind it takes input.
  const bool dialog_holds = platform && platform->dialog_open();
  if (dialog_holds) withhold_frame_input(*ctx);
  // 4. Escape closes an open menu, drop-down or pop-up and does nothing else; then the shortcuts,
  // in this order.
  if (!dialog_holds) {
    close_popup_on_escape(*ctx);
    if (take_shortcut(ImGui::GetKeyIndex(ImGuiKey_Z))) undo(app.edit());
    if (take_shortcut(ImGui::GetKeyIndex(ImGuiKey_Y))) redo(app.edit());
    if (take_shortcut('S')) save_project_file(app, false);
    if (take_shortcut('O')) ask_before(app, ProjectRoad::OpenProject);
  }
  // The selections name only what the model holds, whatever changed it since the last frame.
  forget_missing_ids(app.viewport.view, app.doc.model);
  // 5. Shell panels.
  const MenuCommands commands = shell_menu_commands(app);
  oskelde::menu_bar(ctx,
                    [&] { menu_bar_ui(app.panel_scope(), commands, app.capture.has_value()); });
  oskelde::band(ctx, "toolbar", [&] { band_contents(app.panel_scope(), commands); });
  oskelde::status_bar(ctx, [&] { status_line(app.panel_scope()); });
  oskelde::pane(
      ctx, [&] { left_panel_ui(app.panel_scope()); }, 312);
  oskelde::inspector_panel(
      ctx, [&] { inspector_ui(app.edit()); }, 320);
  oskelde::central_area(ctx, [&] { viewport_ui(ctx, app.viewport_scope()); });
  // Closing, from the menu, the window's close button or the desktop: asked before it happens.
  if (std::exchange(windows.quit_requested, false) || frame.close_asked) ask_to_close(app);
  if (frame.terminate_asked) close_without_question(app);
  // 6. Screenshot and repaint hooks; a written screenshot ends the frame and the run.
  if (screenshot_hook(frame, app.environment.automation, capture_pending(app),
                      app.scripted_output_failed, app.unreadable_project.has_value())) {
    app_logger()->info("status line: {}", status);
    return;
  }
  debug_repaint_hook(frame, app.environment.automation);
  // 7. Secondary windows; none while a capture runs, as they would stand in its pictures.
  if (!capture) {
    error_window(app);
    import_report_window(app);
    overlap_window(app);
    about_window(app);
    preferences_window(app);
    modal_window(app);
    sensor_window(app);
    study_window(app);
    tradeoff(app);
  }
  close_question_window(app);
  follow_close_save(app);
  if (std::exchange(windows.closing.close_now, false)) {
    // The window goes at the end of this frame and the jobs are joined with the state: asked to
    // stop now, they end within moments instead of running on unseen.
    stop_jobs(app.jobs);
    frame.request_close();
  }
  // 8. Trade-off and capture hooks.
  tradeoff_hook(app);
  step = FrameStep::Capture;
  capture_hook(app);
  // 9. Capture engine.
  run_capture(app, frame);
  step = FrameStep::Window;
  // 10. Splash and licences.
  splash_and_licences(app);
  // A dialog opened in this frame dims the window at once (not a captured picture, though).
  if (platform && platform->dialog_open() && !capture) dim_for_dialog(*ctx);
  // A capture's pictures hold the 3D view alone: what else is open stays open, out of sight until
  // the capture ends.
  if (capture) oskelde::hide_all_but_panels(ctx);
}

}  // namespace

void apply_overlap_outcome(AppState& app, Id a, Id b, std::optional<OverlapChoice> choice,
                           bool close) {
  const auto remove_pair = [&] { std::erase(app.doc.overlap_pairs, std::pair<Id, Id>{a, b}); };
  if (close) {
    app.doc.overlap_pairs.clear();
    return;
  }
  if (!choice) return;
  switch (*choice) {
    case OverlapChoice::KeepBoth:
      remove_pair();
      return;
    case OverlapChoice::DeleteFirst:
    case OverlapChoice::DeleteSecond: {
      const Id s = *choice == OverlapChoice::DeleteFirst ? a : b;
      push_undo(app.edit());
      const Segment segment = app.doc.model.segments.at(s);
      delete_segment(app.doc.model, s);
      for (Id node : {segment.a, segment.b}) {
        const bool used = std::any_of(
            app.doc.model.segments.begin(), app.doc.model.segments.end(),
            [&](const auto& entry) { return entry.second.a == node || entry.second.b == node; });
        if (!used && app.doc.model.nodes.contains(node)) delete_node(app.doc.model, node);
      }
      app.status =
          fmt::format("{} {} {}", tr("Segment", "Segment"), s,
                      tr("supprimé (superposition résolue).", "deleted (overlap resolved)."));
      remove_pair();
      return;
    }
  }
}

void apply_changed_preferences(AppState& app) {
  apply_preference_defaults(app.prefs, app.doc.model);
  if (const auto saved = save_preferences(app.prefs, app.environment.user_folders); saved) {
    app.status = tr("Préférences enregistrées.", "Preferences saved.");
  } else {
    app.status = std::string(tr("⚠ Préférences non enregistrées : ", "⚠ Preferences not saved: ")) +
                 saved.error();
  }
}

void accept_splash(AppState& app) {
  app.windows.splash_open = false;
  std::optional<std::string> accepted;
  if (app.windows.splash_dont_show) accepted = std::string(k_app_version);
  if (accepted != app.prefs.splash_accepted) {
    app.prefs.splash_accepted = accepted;
    (void)save_preferences(app.prefs, app.environment.user_folders);
  }
}

std::vector<std::string> solved_case_labels(const Model& model, const StaticResults& results) {
  std::vector<std::string> labels;
  for (const auto& [id, result] : results.cases) {
    const auto found = model.cases.find(id);
    labels.push_back(found != model.cases.end() ? found->second.name : std::to_string(id));
  }
  return labels;
}

std::vector<SensorRow> sensor_rows(const Model& model) {
  std::vector<SensorRow> rows;
  for (const Sensor& sensor : model.sensors)
    rows.emplace_back(sensor.name, std::to_string(sensor.node));
  return rows;
}

std::vector<std::vector<SensorReading>> sensor_readings_per_case(const Model& model,
                                                                 const FeMesh& mesh,
                                                                 const StaticResults& results) {
  std::vector<std::vector<SensorReading>> readings;
  for (const auto& [id, result] : results.cases) {
    readings.emplace_back();
    compute_sensor_readings(model.sensors, mesh, result, readings.back());
  }
  return readings;
}

}  // namespace talvorn::app
