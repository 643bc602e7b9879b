// The colour legend in the bottom-left corner of the 3D view while the segments show a result:
// the quantity and its unit, the colour strip and five values. A double-click pins the scale and
// opens the editor window of its bounds.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/recovery.hpp"

#include "viewport/view_state.hpp"

struct ImDrawList;

namespace talvorn::app {

struct ViewportScope;
struct RectPoints;

/// Title and unit of a result colouring's legend; both empty for a preparation colouring.
struct LegendQuantity {
  std::string title;
  /// Empty for the safety factor, which has none.
  std::string unit;
};
LegendQuantity legend_quantity(ColorMode mode);
/// A tick value without unit: lengths in the display unit, decimals by magnitude.
std::string legend_tick(ColorMode mode, double value);
/// The five ticks from `lo` (bottom) to `hi` (top).
std::array<std::string, 5> legend_ticks(ColorMode mode, double lo, double hi);

/// A value written beside the strip, at `fraction` of its height from the bottom.
struct LegendTick {
  double fraction = 0;
  std::string text;
  friend bool operator==(const LegendTick&, const LegendTick&) = default;
};
/// The values beside the strip: the five ticks, or the value once at mid-height when the five
/// would read alike (a field that is constant, to the decimals shown), where the ramp puts its
/// colour.
std::vector<LegendTick> legend_tick_marks(ColorMode mode, double lo, double hi);

/// Where the legend stands in a 3D view, in screen points.
struct LegendPlace {
  float left = 0, top = 0, right = 0, bottom = 0;  ///< the colour strip
  /// Top of the "pinned scale" line under the strip, when the scale is pinned.
  std::optional<float> pinned_top;
};
/// The strip 18 × 190 points, 14 points from the view's left and bottom edges; when the scale is
/// pinned the strip rises so that the line under it (`pinned_text_height` high, 4 points below
/// the strip) keeps the same 14-point margin from the bottom edge.
LegendPlace legend_place(float view_left, float view_bottom, bool pinned,
                         float pinned_text_height);

/// Factor from the quantity's model unit to the unit the editor shows (metres for a displacement
/// while lengths show in metres).
double scale_editor_factor(ColorMode mode);

/// What the user did in the editor window this frame.
struct ScaleEditorActions {
  bool back_to_automatic = false;
  /// "Close" or the window's close button.
  bool closed = false;
};

/// Contents of the editor window: the bounds in the shown unit, the automatic extremes in the same
/// unit for the drag speed and the reminder line.
void color_scale_editor(ColorMode mode, double& lower, double& upper, double auto_min,
                        double auto_max, ScaleEditorActions& actions);
/// Takes the editor's frame into the view: back to automatic unpins and closes; otherwise bounds
/// in the shown unit are pinned when both are finite numbers and the upper exceeds the lower (the
/// last valid bounds stay otherwise); closing keeps the pinned bounds.
void finish_scale_editor(ViewState& view, ColorMode mode, double lower, double upper,
                         const ScaleEditorActions& actions);

/// Contents of the case chip: the list of the solved cases (`solved`, in that order) under the
/// text `choice`, which sets `active_case`, and a summary of `result` when given.
void case_chip_ui(const std::vector<Id>& solved, const Model& model,
                  std::optional<Id>& active_case, const CaseResult* result,
                  std::string_view choice);

/// Draws the legend of the displayed case in the view rectangle `view` and runs the editor
/// window; nothing without a range.
void color_legend_ui(const ViewportScope& scope, const RectPoints& view, ImDrawList* draw);

/// "Mode 7 — 42.18 Hz" for index 6; below 0.5 Hz four decimals and the rigid-body remark.
std::string mode_text(std::size_t index, double frequency);

/// What the legend's corner says while the view draws a mode shape, whose colour explains no
/// field: the mode's number and frequency. None while no mode shape is drawn.
std::optional<std::string> mode_caption(const ViewportScope& scope);

/// Draws, in the legend's place, a swatch of the colour of mode shapes and `mode_caption`; nothing
/// while no mode shape is drawn.
void mode_legend_ui(const ViewportScope& scope, const RectPoints& view, ImDrawList* draw);

}  // namespace talvorn::app
