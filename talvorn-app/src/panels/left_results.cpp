/*
 * Draws the results pane in ImGui's immediate mode and works out the rows, texts and colours it
 * shows. left_panel_results runs the sections in order: case cards first, then, for an active case
 * whose results still match the model, sensors, critical segments and reactions. The sections
 * share state through scope.viewport.view, where a clicked card sets the active case that the
 * sections below it read in the same frame. Sensor and segment clicks change the selection there
 * instead. Each list holds its click in a local optional and applies it after its loop.
 */
#include "panels/left_results.hpp"

#include <algorithm>
#include <compare>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "panels/panel_scope.hpp"
#include "oskelde/layout.hpp"
#include "oskelde/text.hpp"
#include "oskelde/widgets.hpp"
#include "panels/left_items.hpp"
#include "support/result_notes.hpp"
#include "talvorn/core/solver/sensors.hpp"
#include "support/units.hpp"

namespace talvorn::app {
namespace {

using oskelde::FontId;
using oskelde::Role;

// Only the colours vary between cards; margins, stroke width and corner radius are fixed, so a
// card keeps its geometry when it becomes active.
oskelde::Frame card(oskelde::Color32 fill, oskelde::Color32 stroke) {
  oskelde::Frame frame;
  frame.margin_left = 12;
  frame.margin_right = 12;
  frame.margin_top = 10;
  frame.margin_bottom = 10;
  frame.fill = fill;
  frame.stroke_width = 1;
  frame.stroke = stroke;
  frame.corner_radius = 6;
  return frame;
}

// Dereferences scope.doc.results, so the caller must have checked that there are results. The
// cards are drawn for outdated results too, with the note above them and the safety factors faded.
void solved_cases(const PanelScope& scope, const oskelde::Palette& palette) {
  oskelde::section_title(tr("Cas résolus", "Solved cases"));
  const bool current = results_current(scope.doc);
  if (!current) {
    // The figures below are those of a model that no longer exists: say so before them.
    oskelde::label_wrapped(stale_results_note(), palette[Role::Warning]);
    note_left_panel_item("stale");
    oskelde::space(3);
  }
  // Applied only after the loop, so that all cards of one pass are compared with the same active
  // case. Changing it at once would leave no card highlighted for a frame whenever the clicked
  // card comes before the active one.
  std::optional<Id> clicked;
  for (const auto& [case_id, result] : scope.doc.results->cases) {
    const bool active = scope.viewport.view.active_case == case_id;
    // The model can have changed since the solve, so a solved case may no longer have a record;
    // its card then shows the id in place of the name.
    const LoadCase* load_case = find_record(scope.doc.model.cases, case_id);
    const std::string name = load_case ? load_case->name : std::to_string(case_id);
    const std::string warning = case_warning_tag(result);
    const oskelde::Frame frame = active ? card(palette[Role::AccentFill], palette[Role::Accent])
                                        : card(palette[Role::PanelFill], palette[Role::Border]);
    // The frame is keyed by the case id rather than the name, so two cases that share a name stay
    // separate widgets.
    const oskelde::Response r =
        oskelde::clickable_frame(frame, fmt::format("case{}", case_id), [&] {
          oskelde::row([&] {
            if (active) {
              oskelde::label(name, FontId{12.5F}, palette[Role::Accent]);
            } else {
              oskelde::label(name, FontId{12.5F});
            }
            oskelde::right_to_left([&] {
              oskelde::label(fmt::format("SF {:.2f}", result.min_safety_factor), FontId{12.0F},
                             case_card_safety_color(palette, result, current));
              oskelde::label(fmt::format("{:.0f} MPa", result.max_von_mises), FontId{11.5F},
                             oskelde::text_color_alpha(palette, 140));
            });
          });
          if (!warning.empty()) {
            oskelde::label(warning, FontId{11.0F}, palette[Role::Warning]);
            note_left_panel_item(fmt::format("case_warning:{}", case_id));
          }
        });
    note_left_panel_item(fmt::format("case:{}", case_id), r.min, r.max);
    if (r.hovered) {
      // The stale note comes first, then the warnings, with a newline only between entries: a
      // stale result with two warnings gives three entries, while a current one without warnings
      // leaves the tip empty and opens no tooltip.
      std::string tip;
      if (!current) tip = std::string(stale_results_note());
      for (const std::string& text : case_warning_texts(result)) {
        if (!tip.empty()) tip += '\n';
        tip += text;
      }
      if (!tip.empty()) oskelde::tooltip(tip);
    }
    if (r.clicked) clicked = case_id;
    oskelde::space(3);
  }
  if (clicked) scope.viewport.view.active_case = clicked;
}

/// The checked cases that the solve left unsolved, each with the solver's reason (French, as the
/// analysis words it). They have no results to show: their cards are not selectable.
void unsolved_cases(const PanelScope& scope, const oskelde::Palette& palette) {
  const std::map<Id, std::string>& unsolved = scope.doc.results->unsolved;
  if (unsolved.empty()) return;
  oskelde::section_title(tr("Cas non résolus", "Unsolved cases"));
  for (const auto& [case_id, reason] : unsolved) {
    // As for the solved cases, the id replaces the name when the case has since left the model.
    const LoadCase* load_case = find_record(scope.doc.model.cases, case_id);
    const std::string name = load_case ? load_case->name : std::to_string(case_id);
    const oskelde::Response r =
        oskelde::show_frame(card(palette[Role::PanelFill], palette[Role::Border]), [&] {
          oskelde::row([&] {
            oskelde::label(name, FontId{12.5F}, oskelde::text_color_alpha(palette, 140));
            oskelde::right_to_left([&] {
              oskelde::label(unsolved_case_tag(), FontId{11.5F}, palette[Role::Danger]);
            });
          });
          oskelde::label_wrapped(reason, oskelde::text_color_alpha(palette, 140));
        });
    note_left_panel_item(fmt::format("unsolved:{}", case_id), r.min, r.max);
    oskelde::space(3);
  }
}

// The group turns value and caption into a single ImGui item, so a SameLine after the call puts
// the next block beside the whole pair and not beside the caption. The vertical item spacing is
// zero only inside the group, to hold the caption directly under its value; the horizontal spacing
// is kept.
void value_block(std::string_view value, std::string_view caption, oskelde::Color32 color,
                 const oskelde::Palette& palette) {
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  oskelde::label(value, FontId{12.5F, oskelde::FontFamily::GeistMedium}, color);
  oskelde::label(caption, FontId{10.0F}, oskelde::text_color_alpha(palette, 105));
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

// Dereferences scope.doc.mesh, which the caller must have checked. Draws nothing, not even the
// separator, when no readings come back.
void sensor_readings(const PanelScope& scope, const CaseResult& result,
                     const oskelde::Palette& palette) {
  const std::vector<SensorReading> readings =
      collect_sensor_readings(scope.doc.model, *scope.doc.mesh, result);
  if (readings.empty()) return;
  oskelde::section_separator();
  oskelde::row([&] {
    oskelde::section_title(tr("Capteurs", "Sensors"));
    oskelde::right_to_left([&] {
      if (oskelde::hyperlink(tr("tous les cas", "all cases"), FontId{11.0F})) {
        scope.windows.sensor_readings_open = true;
      }
      note_left_panel_item("all_cases");
      oskelde::item_tooltip(tr("Ouvrir le tableau des relevés, cas par cas",
                               "Open the table of readings, case by case"));
    });
  });
  std::optional<Id> clicked;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    const SensorReading& reading = readings[i];
    // The index keys the card, since two readings could carry the same name or node and would then
    // share a widget.
    const oskelde::Response r = oskelde::clickable_frame(
        card(palette[Role::WindowFill], palette[Role::Border]), fmt::format("sensor{}", i), [&] {
          oskelde::row([&] {
            oskelde::label(reading.name, FontId{12.5F});
            oskelde::right_to_left([&] {
              oskelde::label(std::to_string(reading.node), FontId{10.5F},
                             oskelde::text_color_alpha(palette, 95));
            });
          });
          // Such a reading has no figures to show. The return leaves only this lambda, so the card
          // is still completed, noted and clickable, and a click still selects its node.
          if (reading.no_element) {
            oskelde::label(tr("aucun élément actif sur ce nœud", "no active element at this joint"),
                           FontId{11.0F}, oskelde::text_color_alpha(palette, 115));
            return;
          }
          const oskelde::Color32 text = palette[Role::Text];
          value_block(format_length_with_unit(reading.displacement, 3), "|u|", text, palette);
          // An offset of 0 continues right after the previous group, and 10 is the gap in pixels.
          ImGui::SameLine(0, 10);
          value_block(fmt::format("{:.1f} MPa", reading.max_von_mises), "σvm", text, palette);
          ImGui::SameLine(0, 10);
          value_block(fmt::format("{:.2f}", reading.min_safety_factor), "SF",
                      safety_factor_color(palette, reading.min_safety_factor), palette);
        });
    note_left_panel_item(fmt::format("sensor:{}", i), r.min, r.max);
    if (r.clicked) clicked = reading.node;
    oskelde::space(3);
  }
  // The node replaces the former node selection and the segment selection is emptied, so the
  // clicked sensor's node is all that remains of the two.
  if (clicked) {
    scope.viewport.view.selected_nodes = {*clicked};
    scope.viewport.view.selected_segments.clear();
  }
}

// Dereferences scope.doc.mesh, which the caller must have checked. No limit is passed to
// critical_segments, so the default of k_critical_rows applies and at most six rows appear.
void critical_list(const PanelScope& scope, const CaseResult& result,
                   const oskelde::Palette& palette) {
  const std::vector<CriticalSegment> rows = critical_segments(*scope.doc.mesh, result);
  if (rows.empty()) return;
  oskelde::section_separator();
  oskelde::section_title(tr("Segments critiques", "Critical segments"));
  // The warning belongs to the whole case, so it is looked up once and then decides the colour
  // function for every row, as case_card_safety_color does for the card.
  const bool warned = !case_warning_tag(result).empty();
  std::optional<Id> clicked;
  for (const CriticalSegment& row : rows) {
    const oskelde::Color32 sf_color = warned
                                          ? warned_safety_color(palette, row.min_safety_factor)
                                          : safety_factor_color(palette, row.min_safety_factor);
    oskelde::row([&] {
      oskelde::color_strip(sf_color);
      const bool selected = scope.viewport.view.selected_segments.contains(row.segment);
      // Pushed before the text is measured, because CalcTextSize uses the current font and the box
      // must fit the text as the selectable draws it.
      oskelde::push_font(FontId{12.0F});
      const std::string text = fmt::format("Segment {}", row.segment);
      // As tall as the strip beside it, the text centred in it.
      ImVec2 size = ImGui::CalcTextSize(oskelde::display_text(text).c_str());
      // The 16 is in points while CalcTextSize answers in pixels: at 2 pixels per point the box is
      // at least 32 pixels high.
      size.y = std::max(size.y, 16.0F * oskelde::pixels_per_point(ImGui::GetCurrentContext()));
      ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0F, 0.5F));
      // A selectable takes half the item spacing above and below its box, which the row would
      // centre with it and so draw the text higher than the values beside it.
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                          ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0F));
      // ImGui hides what follows the ## but uses it in the widget's id, so segment 7 reads
      // "Segment 7" and is still kept apart from other widgets with that text.
      if (oskelde::selectable(fmt::format("{}##critical{}", text, row.segment), selected, 0, size)) {
        clicked = row.segment;
      }
      // Takes off both the text alignment and the item spacing; the count must follow the number
      // of pushes above.
      ImGui::PopStyleVar(2);
      oskelde::pop_font();
      note_left_panel_item(fmt::format("critical:{}", row.segment));
      oskelde::right_to_left([&] {
        oskelde::label(fmt::format("{:.2f}", row.min_safety_factor), FontId{11.5F}, sf_color);
        note_left_panel_item(fmt::format("critical:sf:{}", row.segment));
        oskelde::label(fmt::format("{:.0f} MPa", row.max_von_mises), FontId{11.5F},
                       oskelde::text_color_alpha(palette, 140));
      });
    });
  }
  // Replaces the selected segments with the clicked one rather than adding to them.
  if (clicked) scope.viewport.view.selected_segments = {*clicked};
}

void reactions(const CaseResult& result, const oskelde::Palette& palette) {
  oskelde::section_separator();
  oskelde::section_title(tr("Réactions", "Reactions"));
  const oskelde::Color32 faded = oskelde::text_color_alpha(palette, 115);
  // Pushed and popped outside the if, so the style stack stays balanced when BeginTable returns
  // false. EndTable, by contrast, may be called only when BeginTable returned true.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 1.5F));
  if (ImGui::BeginTable("reactions", 4)) {
    ImGui::TableNextRow();
    const std::string_view joint = tr("nœud", "joint");
    for (const std::string_view head : {joint, std::string_view("Fx [N]"),
                                        std::string_view("Fy [N]"), std::string_view("Fz [N]")}) {
      ImGui::TableNextColumn();
      oskelde::label(head, FontId{10.5F}, faded);
    }
    for (const auto& cells : reaction_rows(result)) {
      ImGui::TableNextRow();
      for (const std::string& cell : cells) {
        ImGui::TableNextColumn();
        oskelde::label(cell, FontId{11.5F});
      }
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  if (const auto more = reaction_overflow(result)) oskelde::label(*more, FontId{10.5F}, faded);
}

}  // namespace

// Forces are rounded to whole newtons and always signed: 1234.6 becomes "+1235" and -0.4 becomes
// "-0". Fewer reactions than k_reaction_rows give as many rows as there are reactions, and none
// give an empty list.
std::vector<std::array<std::string, 4>> reaction_rows(const CaseResult& result) {
  std::vector<std::array<std::string, 4>> rows;
  const std::size_t n = std::min(result.reactions.size(), k_reaction_rows);
  for (std::size_t i = 0; i < n; ++i) {
    const Reaction& r = result.reactions[i];
    auto force = [](double v) { return fmt::format("{:+.0f}", v); };
    rows.push_back({std::to_string(r.node), force(r.values[0]), force(r.values[1]),
                    force(r.values[2])});
  }
  return rows;
}

// The comparison comes before the subtraction because the sizes are unsigned and would wrap below
// zero. Exactly 12 reactions all fit and give nullopt; 15 give "… 3 more" in English.
std::optional<std::string> reaction_overflow(const CaseResult& result) {
  if (result.reactions.size() <= k_reaction_rows) return std::nullopt;
  return fmt::format("… {} {}", result.reactions.size() - k_reaction_rows, tr("autres", "more"));
}

// The order of the tests sets the priority: an outdated result is faded even when it also carries
// a warning, and the plain bands are reached only by a current result without one.
oskelde::Color32 case_card_safety_color(const oskelde::Palette& palette, const CaseResult& result,
                                        bool current) {
  if (!current) return oskelde::text_color_alpha(palette, 140);
  if (!case_warning_tag(result).empty()) {
    return warned_safety_color(palette, result.min_safety_factor);
  }
  return safety_factor_color(palette, result.min_safety_factor);
}

// The limits belong to the better band: exactly 1.0 gives the warning colour and exactly 2.0 the
// success colour. Infinity, the starting value in CriticalSegment, also gives success.
oskelde::Color32 safety_factor_color(const oskelde::Palette& palette, double value) {
  if (value < 1.0) return palette[Role::Danger];
  if (value < 2.0) return palette[Role::Warning];
  return palette[Role::Success];
}

// Folds all stations of a segment's elements into one row. The highest stress and the lowest
// safety factor are tracked separately, so they may come from different stations: 120 MPa at
// factor 2.5 and 90 MPa at factor 1.8 give 120 and 1.8.
std::vector<CriticalSegment> critical_segments(const FeMesh& mesh, const CaseResult& result,
                                               std::size_t limit) {
  std::vector<CriticalSegment> rows;
  for (const auto& [segment, elements] : mesh.segment_elements) {
    CriticalSegment row;
    row.segment = segment;
    for (const std::size_t e : elements) {
      // The element numbers of the mesh index the result's list, where an entry can be missing or
      // empty. The bounds test must stay first, as it guards the indexing after it.
      if (e >= result.elements.size() || !result.elements[e]) continue;
      for (const Station& station : result.elements[e]->stations) {
        row.max_von_mises = std::max(row.max_von_mises, station.sigma_vm);
        row.min_safety_factor = std::min(row.min_safety_factor, station.safety_factor);
      }
    }
    // Also drops segments for which no station was read: their stress is still 0 and their safety
    // factor still infinite.
    if (row.max_von_mises > 0.0) rows.push_back(row);
  }
  // Largest stress first; equal stresses stay in ascending id order.
  std::stable_sort(rows.begin(), rows.end(), [](const CriticalSegment& a, const CriticalSegment& b) {
    // True when a has the larger stress, so 120 goes before 80. Equal stresses answer false both
    // ways, which lets the stable sort keep them in the order the loop added them.
    return std::strong_order(a.max_von_mises, b.max_von_mises) > 0;
  });
  // Cut only after sorting, so that the rows kept are the most stressed ones and not the first
  // ones met.
  if (rows.size() > limit) rows.resize(limit);
  return rows;
}

void left_panel_results(const PanelScope& scope) {
  if (!scope.doc.results) return;
  const oskelde::Palette& palette = oskelde::current_palette();
  solved_cases(scope, palette);
  unsolved_cases(scope, palette);
  // Tested after solved_cases has run, so a card clicked in this frame already counts. Outdated
  // results stop here: their cards are shown but no detail is.
  if (!results_current(scope.doc) || !scope.viewport.view.active_case) return;
  const auto it = scope.doc.results->cases.find(*scope.viewport.view.active_case);
  // The active case may have no solved result, for instance when it is among the unsolved ones;
  // then only the cards are drawn.
  if (it == scope.doc.results->cases.end()) return;
  const CaseResult& result = it->second;
  // The mesh test here and on the critical list protects the dereferences inside those functions;
  // the reactions need only the case result.
  if (scope.doc.mesh && !scope.doc.model.sensors.empty()) sensor_readings(scope, result, palette);
  if (scope.doc.mesh) critical_list(scope, result, palette);
  if (!result.reactions.empty()) reactions(result, palette);
}

}  // namespace talvorn::app
