/*
 * Draws a structural model as an svg picture from a fixed oblique viewpoint. svg_frame_view
 * projects the segments with project_point and, given a mesh and a case result, adds the deformed
 * elements coloured by their stress relative to yield. All lines are gathered in projected model
 * units first, because the scale depends on their common extent and the drawing order on their
 * depth. Only then are they fitted to the image and written out.
 */
#include "talvorn/report/svg_view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "number_text.hpp"
#include "talvorn/core/numeric.hpp"

namespace talvorn::report {
namespace {

// Azimuth 0.6 rad, elevation 0.45 rad. The values are kept as written so that every drawing
// comes out the same to the last digit on every machine.
constexpr double k_sin_az = 0.5646424733950354;
constexpr double k_cos_az = 0.8253356149096783;
constexpr double k_sin_el = 0.43496553411123023;
constexpr double k_cos_el = 0.900447102352677;
// Products of the four values above, used by project_point. A change of view angle means replacing
// all eight constants together, otherwise the projection is skewed.
constexpr double k_cos_az_sin_el = 0.35899254656020885;
constexpr double k_sin_az_sin_el = 0.24560001502215767;
constexpr double k_cos_az_cos_el = 0.7431710629138847;
constexpr double k_sin_az_cos_el = 0.508430679033808;

constexpr double k_margin = 24.0;
constexpr double k_tiny = 1e-9;
/// Yield stress assumed for an element whose segment names no material, MPa.
constexpr double k_default_fy = 355.0;

// Coordinates are in projected model units with y upwards; pixels appear only at output. width is
// a view, so it has to refer to text that outlives the line, such as a literal.
struct FrameLine {
  std::string color;
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
  double depth = 0.0;
  std::string_view width;  // written as is: "2.2", "1.2", "2.6"
};

// Takes the highest ratio of stress to yield over the stations, skipping NaN, and limits it to 1.
// With fy = 355, stresses of 71 and 177.5 give 0.5; an element without stations gives 0.
double element_utilisation(const ElementResult& element, double fy) {
  double u = 0.0;
  for (const Station& s : element.stations) {
    const double q = s.sigma_vm / fy;
    if (!std::isnan(q) && q > u) u = q;
  }
  return std::clamp(u, 0.0, 1.0);
}

// Falls back to the default yield stress when the segment or its material cannot be found, so that
// the element can still be coloured.
double element_fy(const Model& model, Id segment_id) {
  const Segment* segment = find_record(model.segments, segment_id);
  if (!segment) return k_default_fy;
  const Material* material = find_record(model.materials, segment->material);
  return material ? material->fy : k_default_fy;
}

// Adds the first three components of the displacement, times the magnification k; the other three
// do not affect the drawing.
Vec3 moved(const Vec3& p, const std::array<double, 6>& u, double k) {
  return {p[0] + k * u[0], p[1] + k * u[1], p[2] + k * u[2]};
}

}  // namespace

// A rotation without perspective: parallel members stay parallel, and a vertical one stays
// vertical since z does not enter the first coordinate.
Projected project_point(const Vec3& p) {
  const auto [x, y, z] = p;
  return {k_sin_az * x + k_cos_az * y,
          -k_cos_az_sin_el * x + k_sin_az_sin_el * y + k_cos_el * z,
          -k_cos_az_cos_el * x + k_sin_az_cos_el * y - k_sin_el * z};
}

// Blends in two halves that meet at 0.5: (40, 170, 220) at 0, (220, 170, 40) at 0.5 and (245, 40,
// 20) at 1. NaN is treated as 0 before the clamp.
std::array<int, 3> utilisation_rgb(double u) {
  u = std::clamp(std::isnan(u) ? 0.0 : u, 0.0, 1.0);
  if (u < 0.5) {
    return {saturating_cast<int>(40.0 + 360.0 * u), 170, saturating_cast<int>(220.0 - 360.0 * u)};
  }
  const double t = 2.0 * u - 1.0;
  return {saturating_cast<int>(220.0 + 25.0 * t), saturating_cast<int>(170.0 - 130.0 * t),
          saturating_cast<int>(40.0 - 20.0 * t)};
}

std::string svg_frame_view(const Model& model, const FeMesh* mesh, const CaseResult* result,
                           std::uint32_t width, std::uint32_t height) {
  // Results need the mesh that gives their positions, so with only one of the two the plain model
  // is drawn.
  const bool case_view = mesh != nullptr && result != nullptr;
  std::vector<FrameLine> lines;

  for (const auto& [id, segment] : model.segments) {
    const Node* a = find_record(model.nodes, segment.a);
    const Node* b = find_record(model.nodes, segment.b);
    if (!a || !b) continue;
    const Projected pa = project_point(a->pos);
    const Projected pb = project_point(b->pos);
    lines.push_back({case_view ? "#c8ccd4" : "#5a6472", pa.px, pa.py, pb.px, pb.py,
                     (pa.depth + pb.depth) / 2.0, case_view ? "1.2" : "2.2"});
  }

  if (case_view) {
    // The largest displacement is drawn as 8 % of the diagonal of the model. A diagonal of 10000
    // and a maximum of 4 give k = 800 / 4 = 200. The 80 serves when there are no bounds.
    double size = 80.0;
    if (const auto bounds = model_bounds(model)) {
      const double dx = bounds->max[0] - bounds->min[0];
      const double dy = bounds->max[1] - bounds->min[1];
      const double dz = bounds->max[2] - bounds->min[2];
      size = 0.08 * std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // fmax also turns a NaN extreme into the floor.
    const double k = size / std::fmax(result->max_displacement, k_tiny);
    for (std::size_t i = 0; i < mesh->elements.size() && i < result->elements.size(); ++i) {
      const auto& element = result->elements[i];
      if (!element) continue;
      const MeshElement& me = mesh->elements[i];
      // Results of another mesh would index outside it: such an element is left out.
      const std::size_t nodes = std::min(mesh->nodes.size(), result->displacements.size());
      if (me.n1 >= nodes || me.n2 >= nodes) continue;
      const auto rgb = utilisation_rgb(element_utilisation(*element, element_fy(model, me.segment)));
      const Projected p1 = project_point(moved(mesh->nodes[me.n1], result->displacements[me.n1], k));
      const Projected p2 = project_point(moved(mesh->nodes[me.n2], result->displacements[me.n2], k));
      // The added 1.0 makes a deformed element sort after an undeformed line of equal depth, so it
      // is painted over it.
      lines.push_back({"rgb(" + std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," +
                           std::to_string(rgb[2]) + ")",
                       p1.px, p1.py, p2.px, p2.py, (p1.depth + p2.depth) / 2.0 + 1.0, "2.6"});
    }
  }

  const std::string w = std::to_string(width);
  const std::string h = std::to_string(height);
  // Returning here keeps the infinite starting limits below from reaching the scale.
  if (lines.empty()) return "<svg width=\"" + w + "\" height=\"" + h + "\"></svg>";

  double minx = std::numeric_limits<double>::infinity(), maxx = -minx;
  double miny = minx, maxy = -minx;
  for (const FrameLine& l : lines) {
    minx = std::min({minx, l.x1, l.x2});
    maxx = std::max({maxx, l.x1, l.x2});
    miny = std::min({miny, l.y1, l.y2});
    maxy = std::max({maxy, l.y1, l.y2});
  }
  // The smaller ratio is used for both axes, which preserves proportions. In 800 × 600, an extent
  // of 4000 × 1000 gives min(752 / 4000, 552 / 1000) = 0.188. The floor avoids dividing by zero
  // when all lines share one x or y.
  const double scale = std::min((width - 2.0 * k_margin) / std::max(maxx - minx, k_tiny),
                                (height - 2.0 * k_margin) / std::max(maxy - miny, k_tiny));
  const auto fit_x = [&](double px) { return detail::fixed(k_margin + scale * (px - minx), 1); };
  // Measured from the bottom margin upwards, because svg counts y downwards.
  const auto fit_y = [&](double py) {
    return detail::fixed((height - k_margin) - scale * (py - miny), 1);
  };

  // Later lines cover earlier ones. A stable sort keeps lines of equal depth in insertion order,
  // so the same input gives the same text.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const FrameLine& l, const FrameLine& r) { return l.depth < r.depth; });

  std::string out;
  out.reserve(200 + lines.size() * 110);
  out += "<svg width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
         "\" xmlns=\"http://www.w3.org/2000/svg\" "
         "style=\"background:#fafbfc;border:1px solid #e0e3e8;border-radius:6px\">";
  for (const FrameLine& l : lines) {
    out += "<line x1=\"" + fit_x(l.x1) + "\" y1=\"" + fit_y(l.y1) + "\" x2=\"" + fit_x(l.x2) +
           "\" y2=\"" + fit_y(l.y2) + "\" stroke=\"" + l.color + "\" stroke-width=\"";
    out += l.width;
    out += "\" stroke-linecap=\"round\"/>";
  }
  out += "</svg>";
  return out;
}

}  // namespace talvorn::report
