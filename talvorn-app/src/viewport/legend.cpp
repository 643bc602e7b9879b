/*
 * Draws the colour strip and its values, edits the strip's bounds, lists the solved cases and
 * labels mode shapes. Each frame color_legend_ui takes the automatic range of the displayed case,
 * lets a pinned range replace it, draws the strip, then handles the double-click and the editor
 * window. The pinned range and the editor's open flag live in the view state; the range is stored
 * in model units, multiplied by scale_editor_factor for editing and divided by it in
 * finish_scale_editor. The strip and the mode swatch both get their position from legend_place.
 */
#include "viewport/legend.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "viewport/viewport_scope.hpp"
#include "oskelde/fonts.hpp"
#include "oskelde/text.hpp"
#include "oskelde/theme.hpp"
#include "support/units.hpp"
#include "support/result_notes.hpp"
#include "viewport/render/color_ramp.hpp"
#include "viewport/render/scene.hpp"
#include "viewport/viewport.hpp"

namespace talvorn::app {
namespace {

unsigned decimals(double value) {
  const double a = std::fabs(value);
  if (a < 1.0) return 3;
  if (a < 100.0) return 2;
  return 0;
}

/// Size of a text in the legend's 11-point font; zero when the font is missing.
ImVec2 text_size(std::string_view text) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  ImFont* font = oskelde::font(ctx, {11.0F, oskelde::FontFamily::Proportional});
  if (font == nullptr) return ImVec2(0, 0);
  const float size = oskelde::font_pixels(ctx, 11.0F);
  const std::string t = oskelde::bmp_text(text);
  return font->CalcTextSizeA(size, FLT_MAX, 0.0F, t.data(), t.data() + t.size());
}

// With `centre_y`, `pos.y` is the middle of the line instead of its top. Nothing is drawn when the
// font is missing.
void text_at(ImDrawList* draw, ImVec2 pos, ImU32 color, std::string_view text, bool centre_y) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  ImFont* font = oskelde::font(ctx, {11.0F, oskelde::FontFamily::Proportional});
  if (font == nullptr) return;
  const float size = oskelde::font_pixels(ctx, 11.0F);
  const std::string t = oskelde::bmp_text(text);
  if (centre_y) pos.y -= text_size(text).y / 2;
  draw->AddText(font, size, pos, color, t.data(), t.data() + t.size());
}

/// Opaque, each component truncated to a byte.
ImU32 opaque_bytes(const Rgba& c) {
  // Clamping comes before packing because a value above 255 would spill into the neighbouring
  // channel. A component of 0.5 becomes 127, and NaN becomes 0 through the order of the max
  // arguments.
  const auto byte = [](float v) {
    return static_cast<int>(std::min(255.0F, std::max(0.0F, 255.0F * v)));
  };
  return IM_COL32(byte(c[0]), byte(c[1]), byte(c[2]), 255);
}

/// Light grey reads on the dark views; on a light palette it would vanish into the view's
/// background, so the palette's own text colour is used there.
ImU32 legend_text_color() {
  return palette_is_dark() ? IM_COL32(225, 225, 225, 255)
                           : oskelde::to_imgui(oskelde::current_palette()[oskelde::Role::Text]);
}

}  // namespace

LegendQuantity legend_quantity(ColorMode mode) {
  switch (mode) {
    case ColorMode::VonMises: return {std::string(tr("σ von Mises", "von Mises σ")), "MPa"};
    case ColorMode::SafetyFactor:
      return {std::string(tr("Coefficient de sécurité", "Safety factor")), ""};
    case ColorMode::Displacement:
      return {std::string(tr("Déplacement |u|", "Displacement |u|")), std::string(unit_label())};
    case ColorMode::StrainEnergy:
      return {std::string(tr("Énergie de déformation", "Strain energy")), "N·mm"};
    default: return {};
  }
}

std::string legend_tick(ColorMode mode, double value) {
  // Two decimals at any size: 0.5 reads 0.50 here, where the magnitude rule would give 0.500.
  if (mode == ColorMode::SafetyFactor) return fmt::format("{:.2f}", value);
  if (mode == ColorMode::Displacement) return format_length(value, decimals(value));
  return fmt::format("{:.{}f}", value, decimals(value));
}

std::array<std::string, 5> legend_ticks(ColorMode mode, double lo, double hi) {
  std::array<std::string, 5> ticks;
  // Each tick picks its own decimals: a stress range from 0 to 200 reads 0.000, 50.00, 100, 150,
  // 200.
  for (int k = 0; k <= 4; ++k) ticks[k] = legend_tick(mode, lo + (hi - lo) * (k / 4.0));
  return ticks;
}

std::vector<LegendTick> legend_tick_marks(ColorMode mode, double lo, double hi) {
  const std::array<std::string, 5> ticks = legend_ticks(mode, lo, hi);
  // The written texts are compared, not the numbers: a stress range from 120.1 to 120.4 reads 120
  // five times and so collapses to one mark.
  if (std::all_of(ticks.begin(), ticks.end(), [&](const std::string& t) { return t == ticks[0]; }))
    return {{0.5, ticks[0]}};
  std::vector<LegendTick> marks;
  for (int k = 0; k <= 4; ++k) marks.push_back({k / 4.0, ticks[k]});
  return marks;
}

LegendPlace legend_place(float view_left, float view_bottom, bool pinned,
                         float pinned_text_height) {
  constexpr float k_margin = 14.0F;
  constexpr float k_pinned_gap = 4.0F;
  LegendPlace place;
  place.left = view_left + k_margin;
  place.right = place.left + 18.0F;
  place.bottom = view_bottom - k_margin;
  // For a view bottom of 800 the strip ends at 786. Pinned with a text 12 high, it ends at 770 and
  // the line runs from 774 to 786.
  if (pinned) {
    place.bottom -= k_pinned_gap + pinned_text_height;
    place.pinned_top = place.bottom + k_pinned_gap;
  }
  // Computed after the pinned shift, so the strip keeps its height in both cases. The drawing code
  // repeats the 190 and must change with it.
  place.top = place.bottom - 190.0F;
  return place;
}

double scale_editor_factor(ColorMode mode) {
  return mode == ColorMode::Displacement ? display_factor() : 1.0;
}

// Edits the bounds in place and only raises flags in `actions`, never clears them, so the caller
// passes a fresh struct each frame and applies the outcome with finish_scale_editor.
void color_scale_editor(ColorMode mode, double& lower, double& upper, double auto_min,
                        double auto_max, ScaleEditorActions& actions) {
  const std::string unit = legend_quantity(mode).unit;
  const std::string format = "%.4f " + (unit.empty() ? std::string() : unit);
  // One hundredth of the automatic span: 0 to 200 gives a speed of 2. The floor keeps the speed
  // above zero for a constant field.
  const auto speed = static_cast<float>(0.01 * std::max(std::fabs(auto_max - auto_min), 1e-9));
  if (ImGui::BeginTable("scale_edit", 2, ImGuiTableFlags_SizingFixedFit)) {
    // The name is both the visible label and, after "##", the field's hidden identifier, so the
    // rows need different names.
    const auto row = [&](const char* name, double& value) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      // On the baseline of the field beside it.
      ImGui::AlignTextToFramePadding();
      oskelde::label(name);
      ImGui::TableNextColumn();
      ImGui::SetNextItemWidth(150.0F);
      oskelde::drag_double(fmt::format("##{}", name), value, speed, 0.0, 0.0, format.c_str());
    };
    row("Maximum", upper);
    row("Minimum", lower);
    ImGui::EndTable();
  }
  oskelde::label(fmt::format("{} {:.4f} … {:.4f}", tr("Automatique :", "Automatic:"), auto_min,
                             auto_max));
  if (oskelde::button(tr("Revenir à l'automatique", "Back to automatic")))
    actions.back_to_automatic = true;
  oskelde::item_tooltip(tr("L'échelle suit de nouveau les extrêmes du cas affiché",
                           "The scale follows the displayed case's extremes again"));
  ImGui::SameLine();
  if (oskelde::button(tr("Fermer", "Close"))) actions.closed = true;
}

void finish_scale_editor(ViewState& view, ColorMode mode, double lower, double upper,
                         const ScaleEditorActions& actions) {
  // Handled first and left at once; otherwise the bounds still shown in the editor would be pinned
  // again in the same frame.
  if (actions.back_to_automatic) {
    view.pinned_range.reset();
    view.scale_editor_open = false;
    return;
  }
  // A typed "inf" or "nan" is refused like a minimum above the maximum.
  if (std::isfinite(lower) && std::isfinite(upper) && upper > lower) {
    // With a factor of 0.001, shown bounds of 0.002 and 0.005 are stored as 2 and 5.
    const double f = scale_editor_factor(mode);
    view.pinned_range = std::pair{lower / f, upper / f};
  }
  // Closing comes after the pinning, so bounds changed in the closing frame are kept.
  if (actions.closed) view.scale_editor_open = false;
}

void case_chip_ui(const std::vector<Id>& solved, const Model& model,
                  std::optional<Id>& active_case, const CaseResult* result,
                  std::string_view choice) {
  ImGui::SetNextItemWidth(150.0F);
  oskelde::push_font(oskelde::FontId{12.0F, oskelde::FontFamily::Proportional});
  const bool open = oskelde::begin_combo("##result_case", choice);
  oskelde::pop_font();
  if (open) {
    for (const Id id : solved) {
      const auto it = model.cases.find(id);
      // A solved case that the model no longer holds is listed by its id.
      const std::string name = it != model.cases.end() ? it->second.name : fmt::format("{}", id);
      // Cases may share a name, so the id keeps their buttons apart.
      ImGui::PushID(static_cast<int>(id));
      if (oskelde::button(name)) {
        active_case = id;
        // A plain button does not close the popup it sits in, so the list is closed by hand.
        ImGui::CloseCurrentPopup();
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (result == nullptr) return;
  ImGui::Dummy(ImVec2(0.0F, 2.0F));
  const oskelde::Palette& palette = oskelde::current_palette();
  oskelde::Color32 dim = palette[19];
  // The product is formed as an int before the division, so it cannot overflow the byte: 255
  // becomes 170.
  dim.a = static_cast<std::uint8_t>(dim.a * 170 / 255);
  const oskelde::FontId small{11.5F, oskelde::FontFamily::Proportional};
  oskelde::label("|u| " + format_length_with_unit(result->max_displacement, 3), small, dim);
  oskelde::label(fmt::format("σvm {:.1f} MPa", result->max_von_mises), small, dim);
  oskelde::label("U " + format_energy(result->strain_energy), small, dim);
  // Belongs to the energy label just above and has to stay directly after it.
  oskelde::item_tooltip(tr("Énergie de déformation totale du cas actif (N·mm = mJ)",
                           "Total strain energy of the active case (N·mm = mJ)"));
  const double sf = result->min_safety_factor;
  // A case that misses part of its load is never called safe here either.
  const std::string warning = case_warning_tag(*result);
  // A factor below 1 takes entry 29 whatever the warning. A factor of 3.1 takes 33, but 35 when
  // there is a warning.
  const std::size_t tone = sf < 1.0 ? 29 : sf < 2.0 || !warning.empty() ? 35 : 33;
  oskelde::label(fmt::format("SF {:.2f}", sf), oskelde::FontId{12.0F, oskelde::FontFamily::Proportional},
                 palette[tone]);
  if (!warning.empty()) oskelde::label(warning, small, palette[35]);
}

void color_legend_ui(const ViewportScope& scope, const RectPoints& view, ImDrawList* draw) {
  const ColorMode mode = scope.viewport.view.color_mode;
  if (!is_result_color(mode)) {
    // Closing here keeps the editor from reappearing when a result colouring is chosen again. The
    // pinned range is left as it is.
    scope.viewport.view.scale_editor_open = false;
    return;
  }
  const CaseResult* result = nullptr;
  // The results must be current before they are looked into. Otherwise, or when the active case
  // has no entry, `result` stays null and result_range decides whether there is a range. The
  // pointer refers into the document's results and is used within this frame only.
  if (results_current(scope.doc) && scope.viewport.view.active_case) {
    const auto it = scope.doc.results->cases.find(*scope.viewport.view.active_case);
    if (it != scope.doc.results->cases.end()) result = &it->second;
  }
  const std::optional<ResultRange> range =
      result_range(mode, scope.doc.mesh ? &*scope.doc.mesh : nullptr, result);
  if (!range) return;
  const auto [lo, hi] =
      scope.viewport.view.pinned_range.value_or(std::pair{range->min, range->max});

  const std::string_view pinned_text = tr("échelle imposée", "pinned scale");
  const LegendPlace place =
      legend_place(view.left, view.bottom, scope.viewport.view.pinned_range.has_value(),
                   text_size(pinned_text).y);
  const float left = place.left;
  const float bottom = place.bottom;
  const float right = place.right;
  const float top = place.top;
  for (int i = 0; i < 48; ++i) {
    // Each band takes the colour of its middle, so the lowest samples 0.5 / 48, about 0.01, and
    // the highest about 0.99.
    double t = (i + 0.5) / 48.0;
    // A low safety factor is the critical end, so the strip is turned over: its bottom gets the
    // colour a high stress has at the top. It is done here because the ramp below is asked for the
    // stress colours in every mode.
    if (mode == ColorMode::SafetyFactor) t = 1.0 - t;
    const ImU32 color = opaque_bytes(result_color_ramp(t, 0.0, 1.0, ColorMode::VonMises));
    draw->AddRectFilled(ImVec2(left, bottom - 190.0F * static_cast<float>(i + 1) / 48.0F),
                        ImVec2(right, bottom - 190.0F * static_cast<float>(i) / 48.0F), color);
  }
  draw->AddRect(ImVec2(left, top), ImVec2(right, bottom), IM_COL32(200, 200, 200, 255), 2.0F, 0,
                1.0F);
  const LegendQuantity q = legend_quantity(mode);
  const ImU32 text = legend_text_color();
  text_at(draw, ImVec2(left, top - 20.0F), text,
          q.unit.empty() ? q.title : fmt::format("{} [{}]", q.title, q.unit), false);
  for (const LegendTick& tick : legend_tick_marks(mode, lo, hi)) {
    // Screen y grows downwards, so the fraction is subtracted from the bottom: 0.25 lies 47.5
    // points above it.
    text_at(draw, ImVec2(right + 5.0F, bottom - 190.0F * static_cast<float>(tick.fraction)), text,
            tick.text, true);
  }
  if (place.pinned_top) {
    text_at(draw, ImVec2(left, *place.pinned_top), IM_COL32(230, 160, 40, 255), pinned_text,
            false);
  }

  // A capture's picture has the legend alone: no tooltip, no editor window over the view.
  if (scope.capturing) return;

  // The legend's hit area: the strip grown by 46 points left and right, 24 up and down.
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  // The strip went through the draw list and left the layout cursor alone; the button moves it, so
  // it is put back afterwards for whatever is laid out next.
  ImGui::SetCursorScreenPos(ImVec2(left - 46.0F, top - 24.0F));
  ImGui::InvisibleButton("color_legend", ImVec2(right - left + 92.0F, bottom - top + 48.0F));
  if (ImGui::IsItemHovered()) {
    oskelde::tooltip(tr("Double-clic : imposer les bornes de l'échelle",
                        "Double-click: pin the scale bounds"));
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      // Pins the bounds in use at this moment, automatic or already pinned, so opening the editor
      // changes no colour.
      scope.viewport.view.pinned_range = std::pair{lo, hi};
      scope.viewport.view.scale_editor_open = true;
    }
  }
  ImGui::SetCursorScreenPos(cursor);

  if (!scope.viewport.view.scale_editor_open) return;
  const double f = scale_editor_factor(mode);
  // Read again rather than reusing `lo` and `hi`, as the double-click above may just have set the
  // pinned range.
  const auto [pin_lo, pin_hi] =
      scope.viewport.view.pinned_range.value_or(std::pair{range->min, range->max});
  double lower = pin_lo * f;
  double upper = pin_hi * f;
  ScaleEditorActions actions;
  bool open = true;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The pivot puts the window's lower left corner at this point, so it grows upwards with its
  // contents. The position is set every frame, so the window cannot be dragged away.
  ImGui::SetNextWindowPos(ImVec2(40.0F, display.y - 180.0F), ImGuiCond_Always, ImVec2(0.0F, 1.0F));
  if (oskelde::begin_window(tr("Échelle des couleurs", "Color scale"), &open,
                            ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse,
                            "color_scale_editor")) {
    color_scale_editor(mode, lower, upper, range->min * f, range->max * f, actions);
  }
  // The toolkit wants End after every Begin, even when the window is collapsed and its contents
  // are skipped.
  ImGui::End();
  // The title bar's close button clears `open`; from here on it counts as "Close", which keeps the
  // bounds.
  if (!open) actions.closed = true;
  finish_scale_editor(scope.viewport.view, mode, lower, upper, actions);
}

std::string mode_text(std::size_t index, double frequency) {
  // Near zero, two decimals would hide the value: 0.0012 Hz would read 0.00.
  if (frequency < 0.5) {
    return fmt::format("{} {} — {:.4f} Hz ({})", "Mode", index + 1, frequency,
                       tr("corps rigide ?", "rigid body?"));
  }
  return fmt::format("{} {} — {:.2f} Hz", "Mode", index + 1, frequency);
}

std::optional<std::string> mode_caption(const ViewportScope& scope) {
  const std::optional<std::size_t> mode = displayed_mode(scope);
  if (!mode) return std::nullopt;
  // Relies on displayed_mode giving a mode only while modal results exist, since `modal` is
  // dereferenced unchecked.
  const std::vector<double>& frequencies = scope.doc.modal->results.frequencies;
  // An index past the computed frequencies gives no caption, and so no swatch either.
  if (*mode >= frequencies.size()) return std::nullopt;
  return mode_text(*mode, frequencies[*mode]);
}

void mode_legend_ui(const ViewportScope& scope, const RectPoints& view, ImDrawList* draw) {
  const std::optional<std::string> caption = mode_caption(scope);
  if (!caption) return;
  // A swatch as wide as the colour strip, on the strip's lower corner.
  const LegendPlace place = legend_place(view.left, view.bottom, false, 0.0F);
  // A square of 18 points: for a view bottom of 800 it runs from 768 to 786, with the caption
  // centred on 777.
  const ImVec2 min(place.left, place.bottom - 18.0F);
  const ImVec2 max(place.right, place.bottom);
  draw->AddRectFilled(min, max, opaque_bytes(selection_color(palette_is_dark())));
  draw->AddRect(min, max, IM_COL32(200, 200, 200, 255), 2.0F, 0, 1.0F);
  text_at(draw, ImVec2(max.x + 6.0F, (min.y + max.y) / 2), legend_text_color(), *caption, true);
}

}  // namespace talvorn::app
