/*
 * Drives the application from automation variables instead of user input. apply_startup_automation
 * performs the one-off actions in a fixed order, from import, mirror and export to selections and
 * analyses. The hooks then act once their conditions hold: capture_hook starts an animation or a
 * report, tradeoff_hook writes the study page, and screenshot_hook saves a picture and ends the
 * run with an exit code. A FrameHookState remembers what has already fired; callers pass their own
 * or use the one shared by the process. Failed outputs are gathered in app.scripted_output_failed.
 */
#include "startup/automation.hpp"

#include <cctype>
#include <charconv>
#include <mutex>
#include <system_error>

#include "app_state.hpp"
#include "commands/edit_commands.hpp"
#include "commands/file_commands.hpp"
#include "capture/view_capture.hpp"
#include "jobs/jobs.hpp"
#include "support/log.hpp"
#include "platform/file_io.hpp"
#include "platform/platform.hpp"
#include "talvorn/core/mesh.hpp"
#include "talvorn/core/utf8.hpp"
#include "talvorn/io/nastran_export.hpp"
#include "talvorn/io/step_export.hpp"
#include "talvorn/report/calc_report.hpp"
#include "talvorn/report/study_report.hpp"

namespace talvorn::app {
namespace {

// A fixed ASCII set, which depends on no locale and, unlike std::isspace, accepts negative char
// values.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The result is a view into the caller's text; text of nothing but spaces gives an empty view.
std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Touches only A to Z, so the bytes of multi-byte UTF-8 characters pass through unchanged.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

/// The value when it is valid UTF-8 text; none when unset or not text.
std::optional<std::string> text_of(const std::optional<std::string>& value) {
  if (value && !valid_utf8(*value)) return std::nullopt;
  return value;
}

void automated_import(AppState& app, const std::string& path) {
  auto bytes = read_file_bytes(path, k_cad_read_limit);
  if (!bytes) {
    app.windows.error_message = bytes.error().message;
    return;
  }
  import_cad(app, path, *bytes);
  // Drops whatever report the import left in the document.
  app.doc.import_report.reset();
}

void automated_mirror(AppState& app, const std::string& value) {
  const std::optional<MirrorRequest> request = parse_mirror(value);
  if (!request) return;
  std::set<Id> ids;
  // An absent list means every segment, a present but empty one means none: "xy" selects all,
  // "xy:3,5" those two, and "xy:abc" nothing.
  if (request->ids) {
    ids.insert(request->ids->begin(), request->ids->end());
  } else {
    for (const auto& [id, segment] : app.doc.model.segments) ids.insert(id);
  }
  // mirror_selection is not given the ids, so the selection must be in place before it runs.
  app.viewport.view.selected_segments = ids;
  mirror_selection(app.edit(), request->plane);
  zoom_to_fit(app.viewport.camera, app.doc.model);
}

/// Writes an automation output. A failure is logged and shown in the Error window with the text
/// the menu's export would show ("{path} : {reason}", put into `error_wording` when given), and
/// marks the run's scripted outputs as failed, so that a run that ends by itself says so in its
/// exit code.
void write_output(AppState& app, const std::filesystem::path& path, std::string_view bytes,
                  std::string (*error_wording)(std::string) = nullptr) {
  std::string why;
  if (write_whole_file(path, bytes, &why)) return;
  app_logger()->error("fichier non écrit : {} : {}", path.string(), why);
  std::string message = display_path(path.string()) + " : " + why;
  // The window keeps only the latest failure's text, while the flag below stays set once raised.
  app.windows.error_message = error_wording ? error_wording(std::move(message)) : message;
  app.scripted_output_failed = true;
}

/// The study page's write failure as its menu export words it.
std::string study_page_error(std::string detail) {
  return report::report_error_text(report::ReportError{report::ReportError::Kind::Io,
                                                       std::move(detail)});
}

void automated_export(AppState& app, const std::string& folder) {
  const std::filesystem::path dir(folder);
  (void)create_folders(dir);
  // The result of creating the folder is ignored: if it is still missing, this write fails and
  // reports the reason.
  write_output(app, dir / "modele.stp",
               io::write_step_wireframe(app.doc.model, "modele.stp", iso_timestamp()));
  const FeMesh& mesh = refresh_mesh(app.doc);
  // One deck per set of active segments, named as an export under "modele.bdf" would be.
  const std::vector<io::NastranDeck> decks =
      io::write_nastran(app.doc.model, mesh, "modele");
  // Asked for with the number of decks, because names[i] is the file name of decks[i].
  const std::vector<std::string> names = io::nastran_deck_names("modele.bdf", decks.size());
  for (std::size_t i = 0; i < decks.size(); ++i) write_output(app, dir / names[i], decks[i].text);
}

// An id that cannot be read or is not in the model falls back to the model's first node, so a node
// ends up selected unless the model has none.
void select_node(AppState& app, const std::string& value) {
  if (app.doc.model.nodes.empty()) return;
  const std::optional<Id> id = parse_id(value);
  if (id && app.doc.model.nodes.contains(*id)) {
    app.viewport.view.selected_nodes = {*id};
  } else {
    app.viewport.view.selected_nodes = {app.doc.model.nodes.begin()->first};
  }
}

}  // namespace

// The whole piece must be a number that fits an Id: " +12 " gives 12, while "12a", an empty piece
// or an overflowing number gives none. Spaces and the plus sign are removed first because
// from_chars accepts neither.
std::optional<Id> parse_id(std::string_view piece) {
  piece = trim(piece);
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  Id id = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), id);
  if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
  return id;
}

// Unreadable pieces are skipped, while order and repeats are kept: "4,x,,1,4" gives 4, 1, 4.
std::vector<Id> parse_id_list(std::string_view text) {
  std::vector<Id> ids;
  for (;;) {
    const std::size_t comma = text.find(',');
    // Without a further comma, `comma` is npos and substr takes all the remaining text as the last
    // piece.
    if (auto id = parse_id(text.substr(0, comma))) ids.push_back(*id);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return ids;
}

// "XZ:4,7" gives plane Xz with ids 4 and 7. Both "xz" and "xz:" leave `ids` unset, which
// automated_mirror reads as every segment. An unknown plane gives none.
std::optional<MirrorRequest> parse_mirror(std::string_view value) {
  const std::size_t colon = value.find(':');
  const std::string plane = lower_ascii(value.substr(0, colon));
  MirrorRequest request;
  if (plane == "xy") {
    request.plane = MirrorPlane::Xy;
  } else if (plane == "xz") {
    request.plane = MirrorPlane::Xz;
  } else if (plane == "yz") {
    request.plane = MirrorPlane::Yz;
  } else {
    return std::nullopt;
  }
  if (colon != std::string_view::npos && colon + 1 < value.size()) {
    request.ids = parse_id_list(value.substr(colon + 1));
  }
  return request;
}

// The delay in seconds, or 1.0 when the value is unset, empty or not a number to its last
// character: "2.5" gives 2.5, "+3" gives 3, "2s" gives 1.0. In "+-3" the plus sign is kept, so
// that text is refused too.
double screenshot_delay(const std::optional<std::string>& value) {
  if (!value || value->empty()) return 1.0;
  double seconds = 0;
  const char* first = value->data();
  const char* last = first + value->size();
  // from_chars takes no leading "+", which a decimal number may carry.
  if (*first == '+' && value->size() > 1 && first[1] != '-') ++first;
  const auto [end, ec] = std::from_chars(first, last, seconds);
  if (ec != std::errc{} || end != last) return 1.0;
  return seconds;
}

// Writes a binary PPM: a text header, then three bytes per pixel with the alpha byte dropped. A 2
// by 1 picture takes 8 bytes of input and yields 6 after the header. Both dimensions must be
// positive, as a negative one would become huge in the cast; screenshot_hook checks this first.
std::string ppm_bytes(const WindowPicture& picture) {
  std::string out =
      "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
  const std::size_t pixels =
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  out.reserve(out.size() + pixels * 3);
  // The second condition ends the loop when `rgba` holds fewer pixels than the dimensions
  // announce.
  for (std::size_t i = 0; i < pixels && i * 4 + 2 < picture.rgba.size(); ++i) {
    out.push_back(static_cast<char>(picture.rgba[i * 4]));
    out.push_back(static_cast<char>(picture.rgba[i * 4 + 1]));
    out.push_back(static_cast<char>(picture.rgba[i * 4 + 2]));
  }
  return out;
}

// Returns true on success; `why` is written only on failure, so a caller must not read it
// otherwise.
bool write_whole_file(const std::filesystem::path& path, std::string_view bytes, std::string* why) {
  const std::optional<std::string> error =
      write_file_bytes(path.string(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  if (error && why != nullptr) *why = *error;
  return !error;
}

// The match is exact and case-sensitive: "GIF" gives Other.
CaptureRequest parse_capture_request(std::string_view value) {
  if (value == "gif") return CaptureRequest::Gif;
  if (value == "avi") return CaptureRequest::Avi;
  if (value == "report") return CaptureRequest::Report;
  return CaptureRequest::Other;
}

// The order matters: the import fills the model that the mirror extends, the export then writes
// that result, and the selections can name segments made by either. Flags and unrecognised values
// do not stop the actions after them.
void apply_startup_automation(AppState& app, const AutomationVariables& vars) {
  // A run given a project it cannot read has failed: an export of the empty model, or a solve of
  // its nothing, would pass for the project's. The Error window says why.
  if (app.unreadable_project) {
    // The log line appears only if at least one variable is set; the return below applies either
    // way.
    if (vars != AutomationVariables{}) {
      app_logger()->error("projet non lu : {} : les variables d'automatisation n'agissent pas",
                          *app.unreadable_project);
    }
    return;
  }
  if (auto path = text_of(vars.import_path)) automated_import(app, *path);
  if (auto value = text_of(vars.mirror)) automated_mirror(app, *value);
  if (auto folder = text_of(vars.export_folder)) automated_export(app, *folder);
  if (vars.sensors) app.windows.sensor_readings_open = true;
  if (vars.study) {
    // Set before `main_tab` is read, so that an explicitly requested tab wins over the study's.
    app.viewport.view.main_tab = 3;
    run_study(app.job_scope());
  }
  // Test-only: the side pane's tab (0 to 3) to show, for screenshots of each tab.
  if (auto value = text_of(vars.main_tab)) {
    // Exactly one digit from 0 to 3 is accepted; "10" or "7" leaves the tab as it was.
    if (value->size() == 1 && (*value)[0] >= '0' && (*value)[0] <= '3') {
      app.viewport.view.main_tab = static_cast<std::uint8_t>((*value)[0] - '0');
    }
  }
  if (auto value = text_of(vars.select_node)) select_node(app, *value);
  if (auto value = text_of(vars.select_segments)) {
    for (Id id : parse_id_list(*value)) {
      // Adds to the current selection instead of replacing it, so what a mirror left selected
      // stays. Ids not in the model are skipped.
      if (app.doc.model.segments.contains(id)) app.viewport.view.selected_segments.insert(id);
    }
  }
  if (vars.edit_scale) app.viewport.view.scale_editor_open = true;
  if (vars.licenses) app.windows.licenses_open = true;
  if (auto value = text_of(vars.hide)) {
    for (Id id : parse_id_list(*value)) app.viewport.view.hidden_segments.insert(id);
  }
  if (vars.prefs) app.windows.prefs_open = true;
  // Any set value opens the window and runs the analysis. "free" runs it without a load case;
  // other values take the model's first case, or none if there are no cases. "sparse" differs from
  // these only by the extra flag.
  if (const auto& value = vars.modal) {
    app.windows.modal_open = true;
    if (*value == "free") {
      app.doc.modal_case.reset();
    } else {
      app.doc.modal_case = app.doc.model.cases.empty()
                               ? std::nullopt
                               : std::optional<Id>(app.doc.model.cases.begin()->first);
      if (*value == "sparse") app.jobs.sparse_modal = true;
    }
    run_modal_analysis(app.job_scope());
  }
  if (vars.wireframe) app.viewport.view.wireframe = true;
  // Any set value starts the solve; "energy" merely picks another colouring of the results.
  if (const auto& value = vars.autosolve) {
    const std::vector<Id> ids = checked_case_ids(app.doc.model);
    app.viewport.view.color_mode =
        *value == "energy" ? ColorMode::StrainEnergy : ColorMode::VonMises;
    solve_checked_cases(app.job_scope(), ids);
  }
}

// Works as steps spread over frames: wait for a running capture, let the delay pass, let the
// interface settle, request the picture, then write it in the later frame that carries it. Returns
// true only in a frame where it has also requested the exit.
bool screenshot_hook(Frame& frame, FrameHookState& state, const AutomationVariables& vars,
                     bool held_by_capture, bool outputs_failed, bool project_unreadable) {
  const std::optional<std::string>& path = vars.screenshot;
  if (!path) return false;
  if (held_by_capture) {
    // The capture's own pictures pass by; the screenshot shows the window once it is done.
    state.waited_for_capture = true;
    // The hook advances only when a frame is drawn, so it must keep asking for one even without
    // user input.
    frame.request_repaint(std::chrono::milliseconds{200});
    return false;
  }
  // The delay starts afresh when the capture ends: with 1 second and a capture over at 12.0, the
  // picture is requested once the time exceeds 13.0.
  if (state.waited_for_capture) {
    state.waited_for_capture = false;
    state.delay_start = frame.input_time;
  }
  if (!frame.screenshots.empty()) {
    const WindowPicture& picture = frame.screenshots.front();
    if (picture.width <= 0 || picture.height <= 0) {
      app_logger()->error("capture d'écran non écrite : {} : l'image de la fenêtre ne se lit pas",
                          *path);
      frame.request_exit(k_screenshot_write_failed);
      return true;
    }
    std::string why;
    if (write_whole_file(*path, ppm_bytes(picture), &why)) {
      app_logger()->info("capture d'écran écrite : {}", *path);
      // An unreadable project takes precedence over a failed output, and both codes are given only
      // if the picture was written. A failed picture has its own code, whatever else went wrong.
      int code = 0;
      if (project_unreadable) {
        code = k_project_unreadable;
        app_logger()->error("fin avec le code {} : le projet de la ligne de commande n'est pas lu",
                            code);
      } else if (outputs_failed) {
        code = k_scripted_output_failed;
        app_logger()->error("fin avec le code {} : un fichier de l'automatisation n'est pas écrit",
                            code);
      }
      frame.request_exit(code);
    } else {
      app_logger()->error("capture d'écran non écrite : {} : {}", *path, why);
      frame.request_exit(k_screenshot_write_failed);
    }
    return true;
  }
  const double delay = screenshot_delay(text_of(vars.screenshot_delay));
  // `unsettled_frames` rises only past the delay and on frames that are not settled, since ||
  // skips the increment otherwise. Once it exceeds k_screenshot_settle_frames, the picture is
  // requested regardless.
  if (frame.input_time - state.delay_start > delay && !state.screenshot_requested) {
    // A popup, a new row or a column measured in the last frame shows only once the interface
    // has settled: the picture waits for that, a few frames at most.
    if (frame.settled || ++state.unsettled_frames > k_screenshot_settle_frames) {
      // Remembers the request, so that frames drawn before the picture arrives do not ask again.
      state.screenshot_requested = true;
      frame.request_screenshot();
    }
  }
  frame.request_repaint(std::chrono::milliseconds{200});
  return false;
}

bool screenshot_hook(Frame& frame, const AutomationVariables& vars, bool held_by_capture,
                     bool outputs_failed, bool project_unreadable) {
  return screenshot_hook(frame, process_hook_state(), vars, held_by_capture, outputs_failed,
                         project_unreadable);
}

bool capture_pending(const AppState& app, const FrameHookState& state,
                     const AutomationVariables& vars) {
  // Any capture, started by the hook or from the menus: its pictures are its own.
  if (app.capture) return true;
  // These tests mirror the start conditions of capture_hook and must change with them; otherwise a
  // screenshot could wait for a capture that will not start.
  if (!text_of(vars.capture) || !text_of(vars.export_folder)) return false;
  if (state.capture_done) return false;
  // Before the hook fires: while a solve may still bring the results it waits for, or when they
  // are there (it fires later in this frame).
  const bool ready = results_to_show(app.doc);
  // If the solve ends without results this becomes false, so the screenshot is not held back for
  // good.
  return job_running(app.jobs) || ready;
}

bool capture_pending(const AppState& app) {
  return capture_pending(app, process_hook_state(), app.environment.automation);
}

void debug_repaint_hook(const Frame& frame, FrameHookState& state, const AutomationVariables& vars,
                        std::chrono::steady_clock::time_point now) {
  if (!vars.debug_repaint) return;
  // Counts each call, logged or not, so the logged number is a running total and not the passes
  // since the last line.
  ++state.passes;
  std::lock_guard lock(state.log_mutex);
  // The first call is due at once, later ones when more than 2 seconds have gone by. The lock
  // spans this test and the update of `last_log`, so two threads cannot both find the same line
  // due.
  const bool due =
      !state.last_log || std::chrono::duration<float>(now - *state.last_log).count() > 2.0F;
  if (!due) return;
  const auto logger = app_logger();
  // Checked first to avoid building the causes text for a line the logger would discard.
  if (logger->should_log(spdlog::level::info)) {
    logger->info("ui passes: {}, causes: {}", state.passes, repaint_causes_text(frame.last_causes));
  }
  state.last_log = now;
}

void debug_repaint_hook(const Frame& frame, const AutomationVariables& vars) {
  debug_repaint_hook(frame, process_hook_state(), vars, std::chrono::steady_clock::now());
}

// Does nothing until study results exist, then acts once per state: it swaps the summary for the
// trade-off window and, if an export folder is given, writes the study page.
void tradeoff_hook(AppState& app, FrameHookState& state, const AutomationVariables& vars) {
  if (!vars.tradeoff || !app.doc.study_results || state.tradeoff_done) return;
  state.tradeoff_done = true;
  app.windows.study_summary_open = false;
  app.windows.tradeoff_open = true;
  if (auto folder = text_of(vars.export_folder)) {
    const std::filesystem::path dir(*folder);
    (void)create_folders(dir);
    // Title and time are constants, so the page does not vary with the moment of the run.
    write_output(app, dir / "etude.html",
                 report::write_study_report(*app.doc.study_results, "banc", "2026-08-10T00:00:00",
                                            false),
                 &study_page_error);
  }
}

void tradeoff_hook(AppState& app) {
  tradeoff_hook(app, process_hook_state(), app.environment.automation);
}

void capture_hook(AppState& app, FrameHookState& state, const AutomationVariables& vars) {
  const std::optional<std::string> kind = text_of(vars.capture);
  const std::optional<std::string> folder = text_of(vars.export_folder);
  if (!kind || !folder || state.capture_done) return;
  if (!results_to_show(app.doc) || app.capture) return;
  // Set before the capture starts, so a capture that fails or ends is not begun again on the next
  // frame.
  state.capture_done = true;
  const std::filesystem::path dir(*folder);
  (void)create_folders(dir);
  app.viewport.view.deformed = true;
  switch (parse_capture_request(*kind)) {
    case CaptureRequest::Gif:
      capture_animation(app, CaptureRequest::Gif, dir / "animation.gif");
      break;
    case CaptureRequest::Avi:
      capture_animation(app, CaptureRequest::Avi, dir / "animation.avi");
      break;
    case CaptureRequest::Report:
      capture_report(app, dir / "rapport.html");
      break;
    // Nothing starts for an unknown kind, but `capture_done` is already set, so capture_pending
    // stops waiting for it.
    case CaptureRequest::Other:
      break;
  }
}

void capture_hook(AppState& app) {
  capture_hook(app, process_hook_state(), app.environment.automation);
}

// One state for the whole process, created on the first call. The shorter overloads all use it, so
// they see each other's progress; passing another state to the longer ones keeps a sequence
// separate.
FrameHookState& process_hook_state() {
  static FrameHookState state;
  return state;
}

}  // namespace talvorn::app
