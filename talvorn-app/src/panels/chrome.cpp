/*
 * Draws the band above the viewport and the status line below it, from the document, the view and
 * the job record. The texts, colours and enabled states come from small functions without drawing
 * calls, which the drawing functions call again on each frame, so nothing is cached here. Clicks
 * either change the view, which decides what the band shows, or start a solve or a report. Labels
 * and buttons are also recorded with their rectangles for the tests.
 */
#include "panels/chrome.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include <fmt/format.h>
#include <imgui.h>

#include "jobs/jobs.hpp"
#include "oskelde/fonts.hpp"
#include "oskelde/layout.hpp"
#include "oskelde/text.hpp"
#include "oskelde/theme.hpp"
#include "oskelde/widgets.hpp"
#include "panels/panel_scope.hpp"
#include "support/result_notes.hpp"
#include "talvorn/core/utf8.hpp"
#include "support/units.hpp"

namespace talvorn::app {
namespace {

/// A text button of the band, recorded for the tests.
oskelde::Response band_button(std::string_view text, oskelde::ButtonKind kind,
                              std::optional<int> salt = std::nullopt) {
  const oskelde::Response r = oskelde::text_button(text, kind, salt);
  // A Disabled button is recorded as not enabled, but its response is returned all the same, so
  // callers that use this kind test their own condition before acting on a click.
  note_drawn_entry(text, {}, kind != oskelde::ButtonKind::Disabled,
                   kind == oskelde::ButtonKind::Selected, r.min, r.max);
  return r;
}

oskelde::FontId points(float size) { return oskelde::FontId{size, oskelde::FontFamily::Proportional}; }

std::size_t checked_count(const Model& model) {
  return static_cast<std::size_t>(std::count_if(model.cases.begin(), model.cases.end(),
                                                [](const auto& c) { return c.second.enabled; }));
}

/// Keeps a horizontal item spacing for the rest of the enclosing scope.
class ItemSpacing {
 public:
  explicit ItemSpacing(float x) {
    // The vertical spacing is read back from the current style, so only the horizontal one
    // changes.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(x, ImGui::GetStyle().ItemSpacing.y));
  }
  ~ItemSpacing() { ImGui::PopStyleVar(); }
  // A copy would pop ImGui's style stack a second time for a single push.
  ItemSpacing(const ItemSpacing&) = delete;
  ItemSpacing& operator=(const ItemSpacing&) = delete;
};

void main_tabs(const PanelScope& scope) {
  // Kept in a named string because the labels array only views it; a temporary would be gone
  // before the buttons are drawn.
  const std::string cases = cases_tab_label(scope);
  const std::string_view labels[4] = {tr("Modèle", "Model"), tr("Bibliothèque", "Library"),
                                      cases, tr("Étude", "Study")};
  for (std::uint8_t tab = 0; tab < 4; ++tab) {
    if (tab > 0) oskelde::chevron_right();
    const auto kind = scope.viewport.view.main_tab == tab ? oskelde::ButtonKind::Selected
                                                          : oskelde::ButtonKind::Quiet;
    // The salt keeps the Cases button the same while its count changes.
    if (band_button(labels[tab], kind, 100 + tab).clicked) scope.viewport.view.main_tab = tab;
  }
}

void result_path(const PanelScope& scope, const MenuCommands& commands) {
  if (band_button(tr("Préparation", "Preparation"), oskelde::ButtonKind::Quiet).clicked) {
    leave_results_view(scope.viewport.view);
  }
  oskelde::chevron_right();
  (void)band_button(tr("Résultats", "Results"), oskelde::ButtonKind::Selected, 1);
  oskelde::chevron_right();
  const oskelde::Response report =
      band_button(tr("Rapport", "Report"), oskelde::ButtonKind::Quiet);
  if (report.hovered) {
    oskelde::tooltip(
        tr("Écrire le rapport HTML du calcul courant", "Write the HTML report of the current solve"));
  }
  if (report.clicked) commands.export_html_report();
}

/// A text of the bars, recorded for the tests (as a disabled entry).
void note_label(std::string_view text) {
  // The rectangle is that of ImGui's last item, so this must be called right after the label,
  // before anything else is drawn.
  note_drawn_entry(text, {}, false, false, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

}  // namespace

bool result_view(const PanelScope& scope) {
  return scope.viewport.view.deformed || is_result_color(scope.viewport.view.color_mode);
}

bool solve_enabled(const PanelScope& scope) {
  return !job_running(scope.jobs) && checked_count(scope.doc.model) > 0;
}

oskelde::Color32 checked_count_color(const PanelScope& scope) {
  const oskelde::Palette& palette = oskelde::current_palette();
  return checked_count(scope.doc.model) == 0 ? palette[oskelde::Role::Warning]
                                             : oskelde::text_color_alpha(palette, 150);
}

// Takes 12 points off but never goes below 40: 200 points give a bar of 188, and 45 give 40 rather
// than 33.
float job_bar_width(float available) { return std::max(available - 12.0F, 40.0F); }

std::string cases_tab_label(const PanelScope& scope) {
  const std::string_view label = tr("Cas", "Cases");
  if (scope.doc.model.cases.empty()) return std::string(label);
  return fmt::format("{} ({})", label, scope.doc.model.cases.size());
}

// No cases at all and none checked read differently: an empty model gives "no cases", three
// unchecked cases give "0 cases checked". One checked case has its own singular text.
std::string checked_count_label(const PanelScope& scope) {
  if (scope.doc.model.cases.empty()) return std::string(tr("aucun cas", "no cases"));
  const std::size_t n = checked_count(scope.doc.model);
  if (n == 1) return std::string(tr("1 cas coché", "1 case checked"));
  return fmt::format("{} {}", n, tr("cas cochés", "cases checked"));
}

std::string project_name_text(const PanelScope& scope) {
  if (scope.doc.project_path) {
    const std::string name = scope.doc.project_path->filename().string();
    // A path ending in a separator has an empty file name, and a file name on disk may hold bytes
    // that are not UTF-8, which ImGui expects; both fall back to the unsaved-project text.
    if (!name.empty() && valid_utf8(name)) return name;
  }
  return std::string(tr("projet non enregistré", "unsaved project"));
}

std::string equilibrium_text(const PanelScope& scope) {
  // An empty text tells units_and_equilibrium_note to leave the check out: the results are missing
  // or outdated, no case is active, or the active case has no result.
  if (!results_current(scope.doc) || !scope.viewport.view.active_case) return {};
  const auto found = scope.doc.results->cases.find(*scope.viewport.view.active_case);
  if (found == scope.doc.results->cases.end()) return {};
  const Vec3& f = found->second.residual_force;
  // The length of the residual force vector: (3, 4, 0) is shown as 5.00 N.
  const double norm = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  return fmt::format("{} |ΣF| = {:.2f} N", tr("Équilibre", "Equilibrium"), norm);
}

void band_contents(const PanelScope& scope, const MenuCommands& commands) {
  oskelde::row([&] { main_tab_bar(scope, commands); });
  if (!job_running(scope.jobs)) return;
  ProgressSnapshot copy;
  // The message and the fraction drawn below both come from this one copy; without a progress
  // record the default snapshot is used.
  if (scope.jobs.progress) copy = read_progress(*scope.jobs.progress);
  // NaN compares false with every number, so an ordinary range check could let it through; the bar
  // shows 0 instead.
  if (std::isnan(copy.fraction)) copy.fraction = 0.0F;
  oskelde::row([&] { job_progress_line(copy.message, copy.fraction); });
  oskelde::space(2);
}

void main_tab_bar(const PanelScope& scope, const MenuCommands& commands) {
  oskelde::space(4);
  const ItemSpacing spacing(2);
  if (result_view(scope)) {
    result_path(scope, commands);
  } else {
    main_tabs(scope);
  }
  oskelde::right_to_left([&] {
    oskelde::space(4);
    // Nested in the 2-point spacing above: it is popped first, when the lambda ends, which keeps
    // the style stack in order.
    const ItemSpacing group_spacing(8);
    solve_group_ui(scope);
  });
}

void solve_group_ui(const PanelScope& scope) {
  // One value drives both the button's look and the click test, so the two agree within a frame.
  // Placement runs leftwards from the right edge, so Solve, drawn first, is the rightmost.
  const bool can_solve = solve_enabled(scope);
  if (band_button(tr("▶ Calculer", "▶ Solve"),
                           can_solve ? oskelde::ButtonKind::Primary : oskelde::ButtonKind::Disabled)
          .clicked &&
      can_solve) {
    solve_checked_cases(scope.job_scope(), checked_case_ids(scope.doc.model));
  }
  // In the result view the path on the left already has a Results entry, so this button is drawn
  // only outside it.
  if (!result_view(scope)) {
    const bool current = results_to_show(scope.doc);
    const oskelde::Response results = band_button(
        tr("Résultats", "Results"),
        current ? oskelde::ButtonKind::Quiet : oskelde::ButtonKind::Disabled, 2);
    if (results.hovered) {
      oskelde::tooltip(tr("Afficher la déformée et les couleurs de résultats",
                          "Show the deformed shape and result colors"));
    }
    if (results.clicked && current) enter_results_view(scope.viewport.view);
  }
  const bool none_checked = checked_count(scope.doc.model) == 0;
  const std::string count = checked_count_label(scope);
  oskelde::label(count, points(11.5F), checked_count_color(scope));
  note_drawn_entry(count, {}, none_checked, false, ImGui::GetItemRectMin(),
                   ImGui::GetItemRectMax());
  // The count acts as a link only when nothing is checked: it opens tab 2, the Cases tab in
  // main_tabs. The click test concerns the label, ImGui's last item, so no other item may be drawn
  // in between.
  if (none_checked && ImGui::IsItemClicked()) scope.viewport.view.main_tab = 2;
}

void job_progress_line(std::string_view message, float fraction) {
  const oskelde::Color32 accent = oskelde::current_palette()[oskelde::Role::Accent];
  oskelde::space(6);
  const std::string_view text = message.empty() ? tr("Calcul en cours…", "Solving…") : message;
  oskelde::label(text, points(10.5F), accent);
  note_label(text);
  // Measured once the message is drawn, so a longer message leaves a shorter bar.
  const float available = ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x;
  oskelde::space(2);
  oskelde::progress_bar(accent, fraction, job_bar_width(available), 4);
}

void status_line(const PanelScope& scope) {
  const ItemSpacing spacing(4);
  oskelde::row([&] { status_caption(scope); });
}

StatusShown shown_status(const PanelScope& scope) {
  const DocumentRecord& doc = scope.doc;
  // The status line is taken for a solve's report only when it equals the stored one; any other
  // message passes unchanged in the ordinary colour. The empty-report test keeps an empty status
  // from matching an empty report.
  if (!doc.results || doc.solve_report.empty() || scope.status != doc.solve_report) {
    return {scope.status, false};
  }
  // The report describes results the model has left, so the stale note replaces it, whatever
  // warnings the cases carry.
  if (!results_current(doc)) return {std::string(stale_results_note()), true};
  // A case left unsolved is as much a warning as a solved one that misses part of its load.
  const bool warned = !doc.results->unsolved.empty() ||
                      std::any_of(doc.results->cases.begin(), doc.results->cases.end(),
                                  [](const auto& c) { return !case_warning_tag(c.second).empty(); });
  return {scope.status, warned};
}

bool stale_note_beside_status(const PanelScope& scope) {
  const DocumentRecord& doc = scope.doc;
  if (!doc.results || results_current(doc) || !scope.viewport.view.active_case ||
      !doc.results->cases.contains(*scope.viewport.view.active_case)) {
    return false;
  }
  // If another message has replaced the solve's report, shown_status returns that message and the
  // note is needed at the right end. If the report is still there, shown_status has already turned
  // it into the same note, which would otherwise appear twice.
  return shown_status(scope).text != stale_results_note();
}

void status_caption(const PanelScope& scope) {
  const oskelde::Palette& palette = oskelde::current_palette();
  oskelde::space(6);
  const StatusShown status = shown_status(scope);
  oskelde::label(status.text, points(12),
                 palette[status.warning ? oskelde::Role::Warning : oskelde::Role::TextSecondary]);
  note_label(status.text);
  oskelde::right_to_left([&] { units_and_equilibrium_note(scope); });
}

void units_and_equilibrium_note(const PanelScope& scope) {
  const oskelde::Color32 weak = oskelde::current_palette()[oskelde::Role::TextWeak];
  oskelde::space(6);
  oskelde::label("mm · N · MPa", points(11), weak);
  note_label("mm · N · MPa");
  oskelde::item_tooltip(tr(
      "Le modèle et les fichiers sont en mm / N / MPa, quelle que soit l'unité d'affichage choisie",
      "The model and its files are in mm / N / MPa, whatever the display unit"));
  const std::string equilibrium = equilibrium_text(scope);
  if (equilibrium.empty()) {
    // The check of results that the model has left would mislead: it gives way to the note that
    // says so, unless the status line already does.
    if (stale_note_beside_status(scope)) {
      const std::string_view note = stale_results_note();
      oskelde::label(note, points(11), oskelde::current_palette()[oskelde::Role::Warning]);
      note_label(note);
    }
    return;
  }
  // Reached only with current results that include the active case.
  oskelde::label(equilibrium, points(11), weak);
  note_label(equilibrium);
  oskelde::item_tooltip(tr(
      "Somme des réactions et des charges appliquées : elle doit rester au niveau de l'erreur "
      "d'arrondi",
      "Sum of reactions and applied loads: it must stay at round-off level"));
}

void project_name_label(const PanelScope& scope) {
  // Worked out on each draw, so a new project path or language shows without any notification.
  const std::string name = project_name_text(scope);
  oskelde::label(name, points(12), oskelde::current_palette()[oskelde::Role::TextWeak]);
  note_label(name);
}

}  // namespace talvorn::app
