/*
 * Draws an interactive scatter chart with ImGui and returns the index of the point under the
 * mouse, if there is one. The visible data ranges are kept between frames in a map keyed by chart
 * id, fitted when a chart first appears and then changed by dragging, the wheel or a double-click.
 * Each frame applies the input first, then draws grid, lines and markers, and finally looks for a
 * hit. Drawing and hit testing share one mapping from data to pixels, so they agree on where a
 * point lies. The map has no lock, so charts must be drawn from one thread.
 */
#include "panels/scatter_chart.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <cstdint>
#include <map>
#include <unordered_set>

#include "oskelde/text.hpp"
#include "oskelde/widgets.hpp"

namespace talvorn::app {
namespace {

// The data ranges visible on the two axes. Both need a non-zero span, because to_screen divides by
// it.
struct View {
  ScatterRange x;
  ScatterRange y;
};

// Charts with the same id share one view. Inserting into a std::map doesn't move its entries, so a
// reference to a view stays valid until the map is cleared.
std::map<std::string, View>& views() {
  static std::map<std::string, View> stored;
  return stored;
}

// Fits both axes to the points. With `use_default_y` a default range given by the chart replaces
// the fitted y, widened by 5 % of its span at each end: 0..2 becomes -0.1..2.1.
View fitted_view(const ScatterChart& chart, bool use_default_y) {
  std::vector<double> xs;
  std::vector<double> ys;
  for (const ScatterPoint& p : chart.points) {
    xs.push_back(p.x);
    ys.push_back(p.y);
  }
  View view{fitted_range(xs), fitted_range(ys)};
  if (use_default_y && chart.default_y) {
    const double span = chart.default_y->max - chart.default_y->min;
    view.y = {chart.default_y->min - 0.05 * span, chart.default_y->max + 0.05 * span};
  }
  return view;
}

// Maps linearly without clamping, so values out of range land outside the plot. `flip` serves the
// y axis, as screen y grows downwards: 2 in 0..10 over 200 pixels from 100 gives 140, or 260
// flipped.
float to_screen(double value, ScatterRange range, float start, float length, bool flip) {
  const double t = (value - range.min) / (range.max - range.min);
  return flip ? start + length * static_cast<float>(1.0 - t) : start + length * static_cast<float>(t);
}

// Inverse of to_screen for the same arguments: pixel 260 in that flipped example gives 2 again.
double from_screen(float pixel, ScatterRange range, float start, float length, bool flip) {
  double t = (pixel - start) / length;
  if (flip) t = 1.0 - t;
  return range.min + t * (range.max - range.min);
}

/// The markers to paint, in order: those inside the plot, each drawn once when several land on
/// the same pixel with the same look.
std::vector<const ScatterPoint*> markers_to_draw(const std::vector<ScatterPoint>& points,
                                                 const View& view, ImVec2 lo, ImVec2 hi) {
  std::vector<const ScatterPoint*> shown;
  std::unordered_set<std::uint64_t> taken;
  const float width = hi.x - lo.x;
  const float height = hi.y - lo.y;
  for (const ScatterPoint& p : points) {
    const float x = to_screen(p.x, view.x, lo.x, width, false);
    const float y = to_screen(p.y, view.y, lo.y, height, true);
    // The extra 4 pixels cover the highlight ring, whose outer edge lies 3.25 pixels beyond the
    // marker.
    const float reach = p.radius + (p.highlight ? 4.0F : 0.0F);
    // Written as a negated test so that a point with a NaN coordinate, for which every comparison
    // is false, is skipped too.
    if (!(x + reach >= lo.x && x - reach <= hi.x && y + reach >= lo.y && y - reach <= hi.y)) {
      continue;
    }
    // Highlighted points bypass the duplicate check, so one is still painted when a plain marker
    // shares its pixel.
    if (p.highlight) {
      shown.push_back(&p);
      continue;
    }
    // Pixel position (the plot is a few hundred pixels wide), size and colour.
    const auto px = static_cast<std::uint64_t>(std::lround(x - lo.x + 64.0F)) & 0xFFFU;
    // The offset of 64 keeps the number positive for markers centred slightly outside the plot;
    // the mask keeps 12 bits.
    const auto py = static_cast<std::uint64_t>(std::lround(y - lo.y + 64.0F)) & 0xFFFU;
    // Quarter-pixel steps in 8 bits, so radii up to 63.75 stay distinct.
    const auto radius = static_cast<std::uint64_t>(std::lround(p.radius * 4.0F)) & 0xFFU;
    const std::uint64_t color = (std::uint64_t{p.color.r} << 24) | (std::uint64_t{p.color.g} << 16) |
                                (std::uint64_t{p.color.b} << 8) | p.color.a;
    // Packs 12 bits of x, 12 of y, 8 of radius and 32 of colour into 64 without overlap. A wider
    // field would spill into its neighbour and merge markers that differ.
    const std::uint64_t key = (px << 52) | (py << 40) | (radius << 32) | color;
    if (taken.insert(key).second) shown.push_back(&p);
  }
  return shown;
}

// Six significant digits hide rounding noise, so 0.30000000000000004 reads "0.3". Values under
// 1e-12 in size read "0".
std::string tick_text(double value) {
  std::string text = fmt::format("{:.6g}", std::abs(value) < 1e-12 ? 0.0 : value);
  return text;
}

}  // namespace

// Adds a tenth of the span at each end: 0..10 becomes -1..11. No values give -1..1, and equal
// values get one unit on each side, which avoids a zero span.
ScatterRange fitted_range(const std::vector<double>& values) {
  if (values.empty()) return {-1.0, 1.0};
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  const double span = *hi - *lo;
  if (!(span > 1e-12)) return {*lo - 1.0, *hi + 1.0};
  return {*lo - 0.1 * span, *hi + 0.1 * span};
}

// Places ticks at multiples of 1, 2 or 5 times a power of ten, using the smallest such step that
// is at least span / count. For -1..11 and a count of 5 the raw step is 2.4, the step becomes 5
// and the ticks are 0, 5 and 10.
std::vector<double> scatter_ticks(ScatterRange range, int count) {
  std::vector<double> ticks;
  const double span = range.max - range.min;
  // A zero, negative, infinite or NaN span would break the logarithm or the loop below, so it
  // yields no ticks.
  if (!(span > 0) || !std::isfinite(span) || count < 1) return ticks;
  const double raw = span / count;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = magnitude;
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * magnitude;
    if (step >= raw) break;
  }
  // The small tolerance keeps a last tick that repeated addition has pushed just past the maximum.
  for (double v = std::ceil(range.min / step) * step; v <= range.max + step * 1e-9; v += step) {
    // Turns a tiny remainder or a negative zero into plain 0.
    ticks.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
  }
  return ticks;
}

// Picks the point whose centre is nearest to the mouse, among those within their radius plus 3
// pixels. On equal distance the earlier index wins. It searches all points, including ones left
// undrawn as duplicates.
std::optional<std::size_t> scatter_hit(const std::vector<ScatterPoint>& points, ScatterRange x,
                                       ScatterRange y, float left, float top, float width,
                                       float height, float mouse_x, float mouse_y) {
  std::optional<std::size_t> best;
  float best_distance = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const float px = to_screen(points[i].x, x, left, width, false);
    const float py = to_screen(points[i].y, y, top, height, true);
    const float d = std::hypot(px - mouse_x, py - mouse_y);
    if (d <= points[i].radius + 3.0F && (!best || d < best_distance)) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

// Forgets pans and zooms, so each chart is fitted afresh when next drawn. Must not run while
// scatter_chart holds a reference to its view.
void reset_scatter_views() { views().clear(); }

std::optional<std::size_t> scatter_chart(const ScatterChart& chart) {
  ImGui::PushID(chart.id.c_str());
  const ImVec2 size(chart.width, chart.height);
  // A region of its own gives the chart its own draw list: thousands of markers in several charts
  // would otherwise pass the 65536 vertices a draw list can index with 16 bits when the renderer
  // cannot offset its vertices.
  ImGui::BeginChild("region", size, false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("plot", size);
  // This and the IsItemActive test further down refer to the last submitted item, so no widget may
  // be added between the button and those tests.
  const bool hovered = ImGui::IsItemHovered();
  // The fitted view is computed on each call but stored only for a new id, so changed points don't
  // move a view the user has set.
  auto [found, inserted] = views().try_emplace(chart.id, fitted_view(chart, true));
  View& view = found->second;
  // A double-click fits the data itself and ignores the chart's default y range.
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    view = fitted_view(chart, false);
  }

  const float line_height = ImGui::GetTextLineHeight();
  // The margins leave room on the left for the y labels, one text line above for the y title and
  // two below for tick labels and x title. A width of 300 gives a plot of 250; the minimum of 10
  // keeps later divisions away from zero.
  const float left = origin.x + 44.0F;
  const float top = origin.y + line_height + 4.0F;
  const float width = std::max(10.0F, size.x - 50.0F);
  const float height = std::max(10.0F, size.y - 3.0F * line_height - 12.0F);
  if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0F)) {
    const ImVec2 delta = ImGui::GetIO().MouseDelta;
    // Converts the movement to data units so that the content follows the mouse: 25 pixels right
    // on a 250 pixel plot showing 0..10 gives -1..9. For y the sign is reversed because the axis
    // is flipped.
    const double dx = delta.x / width * (view.x.max - view.x.min);
    const double dy = delta.y / height * (view.y.max - view.y.min);
    view.x = {view.x.min - dx, view.x.max - dx};
    view.y = {view.y.min + dy, view.y.max + dy};
  }
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  if (hovered && ImGui::GetIO().MouseWheel != 0.0F) {
    // One wheel step up scales the ranges by 0.9 around the value under the cursor, which stays in
    // place: 0..10 with the cursor at 4 becomes 0.4..9.4.
    const double factor = std::pow(0.9, ImGui::GetIO().MouseWheel);
    const double cx = from_screen(mouse.x, view.x, left, width, false);
    const double cy = from_screen(mouse.y, view.y, top, height, true);
    view.x = {cx + (view.x.min - cx) * factor, cx + (view.x.max - cx) * factor};
    view.y = {cy + (view.y.min - cy) * factor, cy + (view.y.max - cy) * factor};
  }

  const oskelde::Palette& palette = oskelde::current_palette();
  const ImU32 frame = oskelde::to_imgui(palette[oskelde::Role::Border]);
  const ImU32 grid = oskelde::to_imgui(oskelde::text_color_alpha(palette, 30));
  const ImU32 text = oskelde::to_imgui(oskelde::text_color_alpha(palette, 170));
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 lo(left, top);
  const ImVec2 hi(left + width, top + height);
  draw->AddRectFilled(lo, hi, oskelde::to_imgui(palette[oskelde::Role::FieldFill]));
  for (double t : scatter_ticks(view.x, 5)) {
    const float px = to_screen(t, view.x, left, width, false);
    draw->AddLine(ImVec2(px, top), ImVec2(px, top + height), grid);
    const std::string label = oskelde::display_text(tick_text(t));
    const float w = ImGui::CalcTextSize(label.c_str()).x;
    draw->AddText(ImVec2(px - w / 2, top + height + 2), text, label.c_str());
  }
  for (double t : scatter_ticks(view.y, 5)) {
    const float py = to_screen(t, view.y, top, height, true);
    draw->AddLine(ImVec2(left, py), ImVec2(left + width, py), grid);
    const std::string label = oskelde::display_text(tick_text(t));
    const float w = ImGui::CalcTextSize(label.c_str()).x;
    draw->AddText(ImVec2(left - w - 4, py - line_height / 2), text, label.c_str());
  }
  // Reference lines and markers may reach past the plot, so they are clipped to it. The tick
  // labels above and the titles below lie outside and must be drawn without this clip.
  draw->PushClipRect(lo, hi, true);
  for (const ScatterLine& line : chart.lines) {
    const ImU32 color = oskelde::to_imgui(line.color);
    if (line.vertical) {
      const float px = to_screen(line.at, view.x, left, width, false);
      draw->AddLine(ImVec2(px, top), ImVec2(px, top + height), color, line.width);
    } else {
      const float py = to_screen(line.at, view.y, top, height, true);
      draw->AddLine(ImVec2(left, py), ImVec2(left + width, py), color, line.width);
    }
  }
  for (const ScatterPoint* p : markers_to_draw(chart.points, view, lo, hi)) {
    const ImVec2 at(to_screen(p->x, view.x, left, width, false),
                    to_screen(p->y, view.y, top, height, true));
    // Past a thousand markers a hexagon is drawn for each, which looks the same at this size
    // and keeps the chart's vertices within what one draw list indexes.
    const int segments = chart.points.size() > 1000 ? 6 : 0;
    draw->AddCircleFilled(at, p->radius, oskelde::to_imgui(p->color), segments);
    if (p->highlight) draw->AddCircle(at, p->radius + 2.5F, oskelde::to_imgui(p->color), 0, 1.5F);
  }
  draw->PopClipRect();
  draw->AddRect(lo, hi, frame);
  const std::string x_title = oskelde::display_text(chart.x_title);
  const float xw = ImGui::CalcTextSize(x_title.c_str()).x;
  draw->AddText(ImVec2(left + (width - xw) / 2, top + height + line_height + 4), text,
                x_title.c_str());
  const std::string y_title = oskelde::display_text(chart.y_title);
  draw->AddText(origin, text, y_title.c_str());

  std::optional<std::size_t> hit;
  // The button also covers the margins, so hovering alone is not enough: hits and tooltips are
  // limited to the plot area.
  const bool inside = mouse.x >= left && mouse.x <= left + width && mouse.y >= top &&
                      mouse.y <= top + height;
  if (hovered && inside) {
    hit = scatter_hit(chart.points, view.x, view.y, left, top, width, height, mouse.x, mouse.y);
    if (chart.hover_text) {
      // Without a hit the tooltip callback gets a null name and the data position of the cursor;
      // with one it gets the point's own name and values.
      const double x = from_screen(mouse.x, view.x, left, width, false);
      const double y = from_screen(mouse.y, view.y, top, height, true);
      oskelde::tooltip(hit ? chart.hover_text(&chart.points[*hit].name, chart.points[*hit].x,
                                              chart.points[*hit].y)
                           : chart.hover_text(nullptr, x, y));
    }
  }
  // ImGui requires EndChild whatever BeginChild returned, so nothing between the two may return
  // early.
  ImGui::EndChild();
  ImGui::PopID();
  return hit;
}

}  // namespace talvorn::app
