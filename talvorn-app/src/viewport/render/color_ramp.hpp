// The colours of the segments: the result range of the quantity on display, the ramp that turns
// a value into a colour between two bounds, and the categorical and fixed colours.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <utility>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/section.hpp"
#include "talvorn/core/solver/recovery.hpp"
#include "viewport/view_state.hpp"

namespace talvorn::app {

struct SceneInputs;

/// RGBA, components 0 to 1.
using Rgba = std::array<float, 4>;

/// A colour for dark palettes and one for light palettes.
struct ColorPair {
  Rgba dark{};
  Rgba light{};
};
/// The member of the pair for a dark (`dark`) or light palette.
constexpr const Rgba& palette_color(const ColorPair& pair, bool dark) {
  return dark ? pair.dark : pair.light;
}

/// Whether the interface's current palette is dark (Night, Oscilloscope).
bool palette_is_dark();

/// The colour of bytes (alpha 1).
Rgba rgba_from_bytes(const Rgb& rgb);
/// The `auto_color_table` entry of an id.
Rgba auto_color(Id id);

/// Per-segment values of the quantity on display and their extremes.
struct ResultRange {
  /// Segment id → value (MPa, safety factor, mm or N·mm); only segments that have one.
  std::map<Id, double> values;
  double min = 0.0;
  double max = 0.0;
};

/// The range of the scene's colour mode over its mesh and case result; none for a preparation
/// colouring, without mesh or result, or when no segment has a value. Values that are not finite
/// numbers are left out, so one broken element cannot stretch the scale.
std::optional<ResultRange> result_range(const SceneInputs& inputs);
/// The same from its parts (`mesh` and `case_result` may be null).
std::optional<ResultRange> result_range(ColorMode mode, const FeMesh* mesh,
                                        const CaseResult* case_result);

/// Bounds of the colour scale: the pinned range when set, else the range's extremes, else (0, 1).
std::pair<double, double> color_bounds(const ViewState& view,
                                       const std::optional<ResultRange>& range);

/// Blue through green, yellow and orange to red as `value` goes from `lo` to `hi` (reversed for
/// the safety factor, so that small factors are warm); values outside the bounds take the end
/// colours, equal bounds the middle one. A value that is not a number takes the cold end.
Rgba result_color_ramp(double value, double lo, double hi, ColorMode mode);

/// The section's own colour, else its automatic one; the default unassigned colour when the model
/// has no such section.
Rgba section_color(const Model& model, Id section, bool dark = palette_is_dark());
/// The automatic colour of a material id.
Rgba material_color(Id material);
/// The colour of the uniform colouring.
Rgba neutral_segment_color(bool dark = palette_is_dark());
/// The preferences' colour of unassigned segments when set, else the default one.
Rgba unassigned_segment_color(const std::optional<Rgb>& preference, bool dark = palette_is_dark());

}  // namespace talvorn::app
