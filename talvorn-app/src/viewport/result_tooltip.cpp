/*
 * Turns the mouse position over the viewport into a box describing the result there: displacement,
 * stress and safety factor. `draw_result_tooltip` gets text and a marker from `result_tooltip`,
 * which tries the deformed shape first when it is displayed and otherwise, or on a miss, picks on
 * the undeformed model. Picking and refreshing share one gate, `tooltip_result`, and one scale,
 * `deformation_factor`. `refresh_tooltip_pick_index` fills the index cached in the viewport, and
 * its key ties it to a mesh, results, case and scale, so a stale index is passed over for a direct
 * search.
 */
#include "viewport/result_tooltip.hpp"

#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "viewport/viewport_scope.hpp"
#include "support/units.hpp"
#include "viewport/input.hpp"
#include "viewport/paint.hpp"
#include "viewport/picking.hpp"
#include "viewport/tools.hpp"

namespace talvorn::app {
namespace {

/// The automatic factor of the deformed shape unless one is set.
double deformation_factor(const ViewportScope& scope, const CaseResult& r) {
  if (scope.viewport.view.deformation_scale) return *scope.viewport.view.deformation_scale;
  double a = 100.0;
  if (const std::optional<Bounds> b = model_bounds(scope.doc.model)) {
    const double dx = b->max[0] - b->min[0];
    const double dy = b->max[1] - b->min[1];
    const double dz = b->max[2] - b->min[2];
    // The largest displacement is drawn at a tenth of the model's diagonal: a diagonal of 5000
    // gives 500, and a maximum displacement of 2 then gives a factor of 250. Without bounds the
    // target stays 100.
    a = 0.1 * std::max(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0);
  }
  // NaN has to be replaced here, because `std::max` with NaN as its first argument returns NaN.
  // The floor below keeps an unloaded model from dividing by zero.
  const double max_u = std::isnan(r.max_displacement) ? 1e-12 : r.max_displacement;
  return a / std::max(max_u, 1e-12);
}

/// The result the tooltip reads, when it is shown at all.
const CaseResult* tooltip_result(const ViewportScope& scope) {
  if (tool_kind(scope.viewport.view.tool) != ToolKind::Select) return nullptr;
  // The callers dereference the mesh and the active case without checking again, so both tests
  // must stay ahead of any non-null return.
  if (!results_current(scope.doc) || !scope.viewport.view.active_case || !scope.doc.mesh)
    return nullptr;
  const auto found = scope.doc.results->cases.find(*scope.viewport.view.active_case);
  return found == scope.doc.results->cases.end() ? nullptr : &found->second;
}

// Needs a mesh and an active case. The scale is compared by its bits, so the slightest change in
// it makes a different key.
DeformedPickKey deformed_pick_key(const ViewportScope& scope, double scale) {
  return {scope.doc.mesh->revision, scope.doc.results_revision, *scope.viewport.view.active_case,
          std::bit_cast<std::uint64_t>(scale)};
}

Vec3 lerp3(const Vec3& a, const Vec3& b, double t) {
  return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
}

}  // namespace

// Interpolates components `first` up to but not including `last`, capped at six; 0 and 3 give the
// three translations.
std::vector<double> lerp_dof(const std::array<double, 6>& a, const std::array<double, 6>& b,
                             double t, std::size_t first, std::size_t last) {
  std::vector<double> out;
  for (std::size_t i = first; i < last && i < 6; ++i) out.push_back(a[i] + t * (b[i] - a[i]));
  return out;
}

std::optional<ResultTooltip> result_tooltip(const ViewportScope& scope, const RectPoints& rect,
                                            const ScreenPoint& hover) {
  const CaseResult* found = tooltip_result(scope);
  if (found == nullptr) return std::nullopt;
  const CaseResult& r = *found;
  const FeMesh& mesh = *scope.doc.mesh;

  const PickRay ray = viewport_ray(scope.viewport.camera, rect, hover);
  const double height = rect.bottom - rect.top;
  const double k = deformation_factor(scope, r);
  std::optional<std::size_t> element;
  double t = 0.0;
  bool deformed_pick = false;
  if (scope.viewport.view.deformed) {
    // The index has the scale built in, so it only serves while its key equals the one computed
    // from the current `k`.
    const bool indexed = scope.viewport.deformed_pick &&
                         scope.viewport.deformed_pick->key == deformed_pick_key(scope, k);
    const std::optional<ElementHit> hit =
        indexed ? scope.viewport.deformed_pick->index.pick(scope.viewport.view.hidden_segments, ray,
                                                           scope.viewport.camera.fov, height)
                : pick_deformed_element(mesh, r, scope.viewport.view.hidden_segments, ray, k,
                                        scope.viewport.camera.fov, height);
    if (hit) {
      element = hit->element;
      t = hit->s;
      deformed_pick = true;
    }
  }
  // Also reached when the deformed shape is shown but the ray misses it; the marker then stays on
  // the undeformed element.
  if (!element) {
    const PickIndex* index = current_pick_index(scope);
    const std::optional<SegmentHit> hit =
        index != nullptr ? index->pick_segment(ray, scope.viewport.view.hidden_segments,
                                               scope.viewport.camera.fov, height)
                         : pick_segment(scope.doc.model, ray, scope.viewport.view.hidden_segments,
                                        scope.viewport.camera.fov, height);
    if (!hit) return std::nullopt;
    const auto list = mesh.segment_elements.find(hit->id);
    if (list == mesh.segment_elements.end() || list->second.empty()) return std::nullopt;
    // The last element is the default, for a hit that rounding puts past every end. Otherwise the
    // first element whose `t1` reaches the hit wins, which relies on the list running in order
    // along the segment.
    std::size_t e = list->second.back();
    for (const std::size_t candidate : list->second) {
      if (hit->s <= mesh.elements[candidate].t1 + 1e-9) {
        e = candidate;
        break;
      }
    }
    const MeshElement& el = mesh.elements[e];
    // Converts the position along the segment into one along the element: with `t0` 0.25, `t1` 0.5
    // and a hit at 0.4, `t` is 0.6. The floor avoids a division by zero for an element without
    // length.
    t = std::clamp((hit->s - el.t0) / std::max(el.t1 - el.t0, 1e-12), 0.0, 1.0);
    element = e;
  }
  if (*element >= mesh.elements.size()) return std::nullopt;
  const MeshElement& el = mesh.elements[*element];

  ResultTooltip tip;
  const bool has_nodes = el.n1 < r.displacements.size() && el.n2 < r.displacements.size() &&
                         el.n1 < mesh.nodes.size() && el.n2 < mesh.nodes.size();
  if (!has_nodes) return std::nullopt;
  Vec3 p1 = mesh.nodes[el.n1];
  Vec3 p2 = mesh.nodes[el.n2];
  const std::array<double, 6>& d1 = r.displacements[el.n1];
  const std::array<double, 6>& d2 = r.displacements[el.n2];
  // Moves the ends by the same factor as the pick, so that the marker lies on the deformed shape.
  // The displacements in the text stay unscaled.
  if (deformed_pick) {
    for (std::size_t i = 0; i < 3; ++i) {
      p1[i] += k * d1[i];
      p2[i] += k * d2[i];
    }
  }
  tip.marker = lerp3(p1, p2, t);

  const bool active = *element < r.elements.size() && r.elements[*element].has_value();
  if (!active) {
    tip.text = fmt::format(fmt::runtime(tr("Segment {} — désactivé dans ce cas",
                                           "Segment {} — deactivated in this case")),
                           el.segment);
    return tip;
  }
  const std::vector<double> u = lerp_dof(d1, d2, t, 0, 3);
  const double magnitude = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  const auto& stations = r.elements[*element]->stations;
  // Stress and safety factor come from the nearest station, not interpolated as the displacement
  // is. With stations at 0, 500 and 1000, `t` = 0.6 gives 600 and picks 500; a tie keeps the
  // earlier station.
  const double x = t * stations.back().x;
  std::size_t nearest = 0;
  for (std::size_t i = 1; i < stations.size(); ++i) {
    if (std::abs(stations[i].x - x) < std::abs(stations[nearest].x - x)) nearest = i;
  }
  const Station& st = stations[nearest];
  tip.text = fmt::format("Segment {}\n|u| = {}  ({}, {}, {})\nσvm = {:.1f} MPa\nSF = {:.2f}",
                         el.segment, format_length_with_unit(magnitude, 3),
                         format_length_signed(u[0], 3), format_length_signed(u[1], 3),
                         format_length_signed(u[2], 3), st.sigma_vm, st.safety_factor);
  return tip;
}

// Rebuilds the index only when its key has changed. With the tooltip or deformed view off, the old
// one is left in place.
void refresh_tooltip_pick_index(const ViewportScope& scope) {
  const CaseResult* r = tooltip_result(scope);
  if (r == nullptr || !scope.viewport.view.deformed) return;
  const double k = deformation_factor(scope, *r);
  const DeformedPickKey key = deformed_pick_key(scope, k);
  if (scope.viewport.deformed_pick && scope.viewport.deformed_pick->key == key) return;
  scope.viewport.deformed_pick = DeformedPickCache{key, DeformedPickIndex(*scope.doc.mesh, *r, k)};
}

ScreenPoint tooltip_box_origin(const ScreenPoint& hover, double w, double h,
                               const RectPoints& rect) {
  ScreenPoint o{hover.x + 18.0, hover.y + 18.0};
  // Flips the box to the other side of the pointer when it would cross the edge: pointer at 900,
  // width 200 and right edge 1000 give 682 instead of 918.
  if (o.x + w > rect.right) o.x = hover.x - 18.0 - w;
  if (o.y + h > rect.bottom) o.y = hover.y - 18.0 - h;
  return o;
}

void draw_result_tooltip(ImDrawList* draw, const ViewportScope& scope, const Mat4& m,
                         const RectPoints& rect, const std::optional<ScreenPoint>& hover) {
  if (!hover) return;
  const std::optional<ResultTooltip> tip = result_tooltip(scope, rect, *hover);
  if (!tip) return;
  // Without a screen position for the marker only the circle is dropped; the box is still drawn.
  if (const std::optional<ImVec2> at = on_screen(m, rect, tip->marker)) {
    draw->AddCircle(*at, 6.0F, palette_u32(23), 0, 2.0F);
  }
  const oskelde::FontId font{12.0F, oskelde::FontFamily::Monospace};
  // The wrap width of 420 must match the one given to `paint_text`, or the box would not fit its
  // text. The 18 and 14 added below are twice the 9 and 7 of padding.
  const ImVec2 text = text_size(font, tip->text, 420.0F);
  const double w = text.x + 18.0;
  const double h = text.y + 14.0;
  const ScreenPoint o = tooltip_box_origin(*hover, w, h, rect);
  const ImVec2 min(static_cast<float>(o.x), static_cast<float>(o.y));
  const ImVec2 max(static_cast<float>(o.x + w), static_cast<float>(o.y + h));
  draw->AddRectFilled(min, max, palette_u32(10), 5.0F);
  draw->AddRect(min, max, palette_u32(16), 5.0F, 0, 1.0F);
  paint_text(draw, font, ImVec2(min.x + 9.0F, min.y + 7.0F), palette_u32(19), tip->text,
             Anchor::LeftTop, 420.0F);
}

}  // namespace talvorn::app
