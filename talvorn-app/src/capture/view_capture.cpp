// The capture engine over the application state.
#include "capture/view_capture.hpp"

#include <filesystem>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <imgui.h>

#include "app_state.hpp"
#include "startup/automation.hpp"
#include "commands/file_commands.hpp"
#include "platform/platform.hpp"
#include "talvorn/report/calc_report.hpp"
#include "support/result_notes.hpp"
#include "support/units.hpp"

namespace talvorn::app {
namespace {

/// The view's display settings back as they were when the capture started.
void restore_view(ViewState& view, const CaptureSession& session) {
  view.deformed = session.saved_deformed;
  view.animate = session.saved_animate;
  view.color_mode = session.saved_color_mode;
  view.forced_phase = session.saved_phase;
}

// Leaves the animate switch alone, since start_capture has turned it off; a step without a phase
// clears the forced one.
void apply_step(ViewState& view, const CaptureStep& step) {
  view.color_mode = step.color_mode;
  view.deformed = step.deformed;
  view.forced_phase = step.phase;
}

/// Hands the finished file to the file writer: no dialog, opened afterwards unless the capture
/// is scripted, and the status line names the frames and the path once written. False when the
/// file could not be written (its failure is queued for the Error window).
bool write_capture(AppState& app, const CaptureSession& session, Bytes bytes,
                   const std::string& path, FileKind kind) {
  SaveRequest request;
  request.bytes = std::move(bytes);
  request.file_name = std::filesystem::path(path).filename().string();
  request.path = path;
  // Nobody may be there to look at a scripted capture: no other program is started for it.
  request.open_after = !session.scripted;
  request.kind = kind;
  // Only the frame count is filled in here. The doubled braces come out as a literal {path}, as in
  // "Export finished (3 frames) : {path}", which stays in the request's status text as a
  // placeholder.
  request.status = fmt::format(fmt::runtime(tr("Export terminé ({} images) : {{path}}",
                                               "Export finished ({} frames) : {{path}}")),
                               session.images.size());
  // Without a platform nothing is written and the capture counts as successful.
  return !app.platform || write_file_at_path(*app.platform, request);
}

// Each check or encoding step that fails sets the Error window's text and returns false before a
// file is handed over.
bool finish_report(AppState& app, const CaptureSession& session, const CaptureReport& target) {
  if (!app.doc.results) {
    app.windows.error_message = std::string(tr("Aucun résultat.", "No results."));
    return false;
  }
  // The pictures and the report's tables must show the model as it is now.
  if (!results_current(app.doc) || app.doc.model.revision != session.model_revision) {
    app.windows.error_message = std::string(stale_results_note());
    return false;
  }
  std::vector<report::ReportRender> renders;
  renders.reserve(session.images.size());
  // The pictures keep the order of the capture steps, and one that cannot be encoded gives up the
  // whole report.
  for (const CapturedFrame& image : session.images) {
    auto png = encode_png(image.width, image.height, image.rgb);
    if (!png) {
      app.windows.error_message = png.error();
      return false;
    }
    // Each picture is embedded in the HTML as a data URI, so the report is a single file with no
    // images beside it.
    renders.push_back({image.caption, "data:image/png;base64," + base64_encode(*png)});
  }
  // Titled with the project's own name, not with the name chosen for the report's file.
  auto html = report::write_calc_report(app.doc.model, *app.doc.results, project_name(app),
                                        english(), std::move(renders));
  if (!html) {
    app.windows.error_message = report::report_error_text(html.error());
    return false;
  }
  return write_capture(app, session, Bytes(html->begin(), html->end()), target.path,
                       FileKind::HtmlReport);
}

/// Writes what the capture made; false when nothing was written (the Error window says why).
bool finish(AppState& app, const CaptureSession& session) {
  // Done before any check or encoding, so the view gets its settings back whether or not the file
  // can be made.
  restore_view(app.viewport.view, session);
  // The lambda is compiled once for each kind of target, and the constexpr branches keep only the
  // code that fits it.
  return std::visit(
      [&](const auto& target) {
        using T = std::decay_t<decltype(target)>;
        if constexpr (std::is_same_v<T, CaptureReport>) {
          return finish_report(app, session, target);
        } else {
          // An animation needs only an unchanged model here; the report path additionally requires
          // current results.
          if (app.doc.model.revision != session.model_revision) {
            app.windows.error_message = std::string(stale_results_note());
            return false;
          }
          constexpr bool gif = std::is_same_v<T, CaptureGif>;
          // Both encoders return the same type, so the error handling and the writing below are
          // shared by the two formats.
          auto file = [&] {
            if constexpr (gif) {
              return write_gif(session.images, target.delay);
            } else {
              return write_avi_mjpeg(session.images, target.fps);
            }
          }();
          if (!file) {
            app.windows.error_message = file.error();
            return false;
          }
          return write_capture(app, session, std::move(*file), target.path,
                               gif ? FileKind::AnimationGif : FileKind::AnimationAvi);
        }
      },
      session.target);
}

}  // namespace

void start_capture(AppState& app, std::vector<CaptureStep> frames, CaptureTarget target) {
  // Refusing an empty list keeps the rule that a session always has a frame, and refusing a second
  // capture protects the settings saved by the first.
  if (frames.empty() || app.capture) return;
  CaptureSession session;
  // The settings are saved before anything on the view changes; animate in particular is switched
  // off at the end of this function.
  session.saved_deformed = app.viewport.view.deformed;
  session.saved_animate = app.viewport.view.animate;
  session.saved_color_mode = app.viewport.view.color_mode;
  session.saved_phase = app.viewport.view.forced_phase;
  session.frames = std::move(frames);
  session.target = std::move(target);
  // finish compares this with the model's revision at the end, to notice a change made during the
  // capture.
  session.model_revision = app.doc.model.revision;
  app.capture = std::move(session);
  // With the running animation off, the phase of each picture comes from its step alone.
  app.viewport.view.animate = false;
}

std::vector<CaptureStep> animation_frames(std::size_t steps, ColorMode color_mode) {
  std::vector<CaptureStep> frames;
  frames.reserve(steps);
  for (std::size_t i = 0; i < steps; ++i) {
    // Four steps give the phases 0, 0.25, 0.5 and 0.75. Phase 1 is left out because it is the same
    // point of the cycle as 0 and would show twice in a loop. Zero steps give an empty list, with
    // no division.
    frames.push_back({static_cast<double>(i) / static_cast<double>(steps), "t" + std::to_string(i),
                      true, color_mode});
  }
  return frames;
}

void start_animation_capture(AppState& app, const std::string& path, AnimationFormat format) {
  CaptureTarget target = CaptureGif{k_gif_delay, path};
  if (format == AnimationFormat::Avi) target = CaptureAvi{k_avi_fps, path};
  // The colours are those on the view at this moment, fixed for all frames of the animation.
  start_capture(app, animation_frames(k_export_animation_steps, app.viewport.view.color_mode),
                std::move(target));
  app.status = fmt::format(fmt::runtime(tr("Animation : {} images en cours de capture…",
                                           "Animation: {} frames being captured…")),
                           k_export_animation_steps);
}

void start_report_capture(AppState& app, const std::string& path) {
  // The labels become the captions of the report's pictures. The language is chosen now, so a
  // later switch does not change them.
  std::vector<CaptureStep> frames = {
      {std::nullopt,
       std::string(tr("Contraintes de von Mises sur la déformée",
                      "von Mises stresses on the deformed shape")),
       true, ColorMode::VonMises},
      {std::nullopt,
       std::string(
           tr("Déplacements |u| sur la déformée", "Displacements |u| on the deformed shape")),
       true, ColorMode::Displacement},
      {std::nullopt, std::string(tr("Coefficient de sécurité", "Safety factor")), false,
       ColorMode::SafetyFactor},
  };
  start_capture(app, std::move(frames), CaptureReport{path});
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char k_alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The exact final length, four characters for each group of three bytes begun: 4 bytes give 6 /
  // 3 × 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form one 24-bit number, read back as four 6-bit positions in the alphabet: 77,
    // 97, 110 becomes "TWFu". The top group needs no mask, as nothing lies above it.
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 |
                            bytes[i + 2];
    out += k_alphabet[v >> 18];
    out += k_alphabet[(v >> 12) & 63];
    out += k_alphabet[(v >> 6) & 63];
    out += k_alphabet[v & 63];
  }
  // One or two bytes may be left over. Missing bits count as zero and "=" fills the group: the
  // single byte 77 becomes "TQ==", and two bytes end in one "=".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += k_alphabet[v >> 18];
    out += k_alphabet[(v >> 12) & 63];
    out += rest == 2 ? k_alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

CaptureRequests capture_step(AppState& app, std::span<const RgbaView> screenshots,
                             float pixels_per_point) {
  CaptureRequests requests;
  // Called without a capture, it returns the requests in their default state and leaves the
  // application untouched.
  if (!app.capture) return requests;
  CaptureSession& session = *app.capture;

  // 1. The awaited picture: the first one of this frame; any other is dropped.
  if (session.awaiting_screenshot && !screenshots.empty() &&
      session.next_frame < session.frames.size()) {
    // The rectangle is read when the picture arrives, so it is the view's place in the window at
    // that moment.
    CapturedFrame picture =
        crop_even(screenshots.front(), app.viewport.viewport_rect, pixels_per_point);
    picture.caption = session.frames[session.next_frame].label;
    // Each picture is added just before next_frame advances, so the picture at a given position
    // always belongs to the step at the same position.
    session.images.push_back(std::move(picture));
    session.awaiting_screenshot = false;
    ++session.next_frame;
  }

  // 2. The next frame's settings on the view, and its screenshot once the view was drawn with
  // them: the 3D view is laid out before this step, so settings put on it now show only in the
  // next frame.
  requests.repaint = true;
  if (session.next_frame < session.frames.size()) {
    // Applied again on every call while the frame is pending, so a setting changed on the view in
    // the meantime is overwritten.
    apply_step(app.viewport.view, session.frames[session.next_frame]);
    if (!session.awaiting_screenshot) {
      // For the first frame, one call puts the settings on and records it as shown, the next asks
      // for the screenshot, and a later one receives it. That later call already puts on the
      // second frame's settings.
      if (session.shown_frame == session.next_frame) {
        requests.screenshot = true;
        // Keeps the following calls from asking again until the picture has come in.
        session.awaiting_screenshot = true;
      } else {
        session.shown_frame = session.next_frame;
      }
    }
    return requests;
  }

  // 3. Every frame has its picture.
  CaptureSession done = std::move(session);
  // The session was moved out first, because this ends its lifetime and leaves the reference
  // dangling. The application has no capture any more while finish runs, whatever its outcome.
  app.capture.reset();
  if (!finish(app, done) && done.scripted) app.scripted_output_failed = true;
  return requests;
}

void run_capture(AppState& app, Frame& frame) {
  if (!app.capture) return;
  // Only the first picture is tested, as it is the one capture_step would take; an empty list
  // simply means waiting on.
  if (app.capture->awaiting_screenshot && !frame.screenshots.empty() &&
      (frame.screenshots.front().width <= 0 || frame.screenshots.front().height <= 0)) {
    // The window could not be read: waiting for another picture would wait for ever.
    if (app.capture->scripted) app.scripted_output_failed = true;
    // The scripted flag is part of the session, so it is read before the session is dropped.
    app.capture.reset();
    app.windows.error_message =
        std::string(tr("Capture impossible : l'image de la fenêtre ne se lit pas.",
                       "Capture impossible: the window's picture cannot be read."));
    return;
  }
  std::vector<RgbaView> pictures;
  for (const WindowPicture& p : frame.screenshots) {
    // Sizes are signed here and unsigned in RgbaView, so only positive ones may be converted. The
    // views refer to the frame's pixels without owning them.
    if (p.width <= 0 || p.height <= 0) continue;
    pictures.push_back({static_cast<std::uint32_t>(p.width), static_cast<std::uint32_t>(p.height),
                        p.rgba});
  }
  // Points count as pixels when there is no ImGui context or no usable scale. At a scale of 2, an
  // edge at 100 points lies at pixel 200.
  float pixels_per_point = 1.0F;
  if (ImGui::GetCurrentContext() != nullptr) {
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
    if (scale > 0.0F) pixels_per_point = scale;
  }
  const CaptureRequests requests = capture_step(app, pictures, pixels_per_point);
  // capture_step only says what it needs; the window is asked here. The immediate repaint keeps
  // frames coming, without which the capture would stand still until some other event.
  if (requests.screenshot) frame.request_screenshot();
  if (requests.repaint) frame.request_repaint(std::chrono::milliseconds{0});
}

void capture_animation(AppState& app, CaptureRequest kind, const std::filesystem::path& file) {
  CaptureTarget target;
  switch (kind) {
    case CaptureRequest::Gif:
      target = CaptureGif{k_gif_delay, file.string()};
      break;
    case CaptureRequest::Avi:
      target = CaptureAvi{k_avi_fps, file.string()};
      break;
    // These kinds start nothing here; the scripted report has its own function, capture_report.
    case CaptureRequest::Report:
    case CaptureRequest::Other:
      return;
  }
  // Checked here although start_capture refuses as well: otherwise the line at the end would mark
  // a capture already running as scripted.
  if (app.capture) return;
  start_capture(app, animation_frames(k_scripted_animation_steps, app.viewport.view.color_mode),
                std::move(target));
  // Set after the start because start_capture builds a new session; the test covers the case where
  // it started none.
  if (app.capture) app.capture->scripted = true;
}

void capture_report(AppState& app, const std::filesystem::path& file) {
  // As in capture_animation, a capture already under way must not be turned into a scripted one.
  if (app.capture) return;
  start_report_capture(app, file.string());
  if (app.capture) app.capture->scripted = true;
}

}  // namespace talvorn::app
