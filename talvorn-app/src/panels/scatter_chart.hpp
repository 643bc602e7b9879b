// A small scatter chart drawn with the toolkit's painter: axes with ticks and titles, reference
// lines, one marker per point, hover text, a pan and zoom view kept per chart identifier and a
// double-click that fits the view to every point.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "oskelde/theme.hpp"

namespace talvorn::app {

struct ScatterPoint {
  std::string name;
  double x = 0.0;
  double y = 0.0;
  oskelde::Color32 color;
  float radius = 4.0F;
  /// Drawn with a ring around it.
  bool highlight = false;
};

/// A line across the whole plot at a constant x (vertical) or y (horizontal).
struct ScatterLine {
  bool vertical = false;
  double at = 0.0;
  oskelde::Color32 color;
  float width = 1.0F;
};

struct ScatterRange {
  double min = 0.0;
  double max = 1.0;
  friend bool operator==(const ScatterRange&, const ScatterRange&) = default;
};

struct ScatterChart {
  /// Keeps the chart's view from frame to frame.
  std::string id;
  float width = 330.0F;
  float height = 200.0F;
  std::string x_title;
  std::string y_title;
  /// Vertical range of a fresh view; the horizontal range always fits the points at first.
  std::optional<ScatterRange> default_y;
  std::vector<ScatterLine> lines;
  std::vector<ScatterPoint> points;
  /// The hover text from the hovered point's name (none off the points) and the plot position.
  std::function<std::string(const std::string* name, double x, double y)> hover_text;
};

/// The range of the values widened by 10 % on each side (1 on each side around a single value).
ScatterRange fitted_range(const std::vector<double>& values);
/// Round tick values ("1, 2, 5 × 10^n" steps) inside the range, at most about `count` of them.
std::vector<double> scatter_ticks(ScatterRange range, int count);
/// The point under the pointer (within its radius plus 3 pixels), the nearest when several.
std::optional<std::size_t> scatter_hit(const std::vector<ScatterPoint>& points, ScatterRange x,
                                       ScatterRange y, float left, float top, float width,
                                       float height, float mouse_x, float mouse_y);

/// Draws the chart at the cursor; the index of the hovered point, if any.
std::optional<std::size_t> scatter_chart(const ScatterChart& chart);
/// Forgets every chart's view (the next frame fits them again).
void reset_scatter_views();

}  // namespace talvorn::app
