/*
 * Turns a model, and where present its mesh, results or mode shape, into three vertex lists:
 * shaded triangles, thin lines and wire lines. build_scene makes a SceneBuilder, whose constructor
 * settles the active case, whether a deformed shape is shown and the colour range; build then
 * reserves the lists and runs the passes, which append through the push_ helpers. The passes share
 * a node table, the section looks and the model size, from which joints, supports and load arrows
 * take their scale. Unknown ids, out-of-range indices and non-finite displacements skip the item
 * concerned instead of stopping the build.
 */
#include "viewport/render/scene.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <variant>

#include "talvorn/core/solver/beam_element.hpp"
#include "viewport/render/color_ramp.hpp"
#include "viewport/vector_math.hpp"

namespace talvorn::app {
namespace {

constexpr double k_pi = std::numbers::pi;

// Scene colours: the first of each pair for a dark palette, the second for a light one.
constexpr ColorPair k_selection{{0.36F, 0.52F, 0.91F, 1}, {0.12F, 0.23F, 0.54F, 1}};
constexpr ColorPair k_ghost{{0.50F, 0.53F, 0.58F, 1}, {0.64F, 0.67F, 0.72F, 1}};
constexpr ColorPair k_inactive{{0.35F, 0.35F, 0.38F, 1}, {0.72F, 0.74F, 0.79F, 1}};
constexpr ColorPair k_rigid{{0.72F, 0.35F, 0.85F, 1}, {0.52F, 0.20F, 0.65F, 1}};
constexpr ColorPair k_overlap_first{{1.00F, 0.55F, 0.06F, 1}, {0.78F, 0.38F, 0.02F, 1}};
constexpr ColorPair k_overlap_second{{0.06F, 0.80F, 0.94F, 1}, {0.03F, 0.45F, 0.55F, 1}};
constexpr ColorPair k_joint{{0.25F, 0.28F, 0.33F, 1}, {0.49F, 0.51F, 0.58F, 1}};
constexpr ColorPair k_mesh_marker{{0.35F, 0.70F, 0.95F, 1}, {0.15F, 0.35F, 0.72F, 1}};
constexpr ColorPair k_support{{0.25F, 0.69F, 0.49F, 1}, {0.07F, 0.48F, 0.31F, 1}};
constexpr ColorPair k_force{{0.91F, 0.32F, 0.28F, 1}, {0.78F, 0.20F, 0.16F, 1}};
constexpr Rgba k_moment{0.90F, 0.40F, 0.10F, 1};
constexpr std::array<Rgba, 3> k_axis_colors{
    {{0.90F, 0.10F, 0.10F, 1}, {0.10F, 0.80F, 0.10F, 1}, {0.15F, 0.35F, 0.95F, 1}}};

// Vertices each primitive appends; the lists are reserved from these before they are filled.
constexpr std::size_t k_cylinder_vertices = 48;
// The counts follow from the push_ functions: a box has 6 faces × 2 triangles × 3 = 36, an
// octahedron 8 × 3 = 24, an arrow 3 lines × 2 = 6, and a support 8 pyramid lines plus 2 cross
// lines, 10 × 2 = 20. Change a count together with its primitive, or the lists may reallocate
// while they are filled.
constexpr std::size_t k_box_vertices = 36;
constexpr std::size_t k_octahedron_vertices = 24;
constexpr std::size_t k_arrow_vertices = 6;
constexpr std::size_t k_support_vertices = 20;

using Vec3f = std::array<float, 3>;
// Lines are drawn unlit, so this normal only fills the vertex layout they share with the
// triangles.
constexpr Vec3f k_line_normal{0.0F, 0.0F, 1.0F};

// Geometry is computed in double and narrowed only here, as a vertex is stored, so rounding does
// not build up along the way.
Vec3f to_float(const Vec3& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

void push_vertex(VertexList& list, const Vec3f& p, const Vec3f& n, const Rgba& c) {
  list.push_back(SceneVertex{p, n, c});
}

void push_line(VertexList& list, const Vec3& a, const Vec3& b, const Rgba& color) {
  push_vertex(list, to_float(a), k_line_normal, color);
  push_vertex(list, to_float(b), k_line_normal, color);
}

void push_triangle(VertexList& list, const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& n0,
                   const Vec3& n1, const Vec3& n2, const Rgba& color) {
  push_vertex(list, to_float(p0), to_float(n0), color);
  push_vertex(list, to_float(p1), to_float(n1), color);
  push_vertex(list, to_float(p2), to_float(n2), color);
}

/// A direction not parallel to `d` (unit), for building a perpendicular.
Vec3 side_hint(const Vec3& d) {
  // With |z| below 0.9 the cross product with the z axis is longer than √(1 − 0.81) ≈ 0.44.
  // Otherwise |x| is at most 0.44, and the cross product with the x axis is at least 0.9 long.
  // Either way the result is far enough from zero to be normalized.
  return std::abs(d[2]) < 0.9 ? Vec3{0.0, 0.0, 1.0} : Vec3{1.0, 0.0, 0.0};
}

/// Cuboid from `a` to `b` over the rectangle [oy − hy, oy + hy] × [oz − hz, oz + hz] of the
/// (ey, ez) plane; flat normals. Nothing for a zero length or an empty rectangle.
void push_box(VertexList& list, const Vec3& a, const Vec3& b, const Vec3& ey, const Vec3& ez,
              double hy, double hz, double oy, double oz, const Rgba& color) {
  const Vec3 ab = vec::sub(b, a);
  const double length = vec::norm(ab);
  // Written as !(hy > 0.0) so that NaN is rejected along with zero and negative sizes.
  if (length < 1e-9 || !(hy > 0.0) || !(hz > 0.0)) return;
  const Vec3 axis = vec::scale(ab, 1.0 / length);
  // Corners of the cross-section, counter-clockwise seen from +axis: (−,−), (+,−), (+,+), (−,+).
  std::array<Vec3, 4> ring;
  const double ys[4] = {oy - hy, oy + hy, oy + hy, oy - hy};
  const double zs[4] = {oz - hz, oz - hz, oz + hz, oz + hz};
  for (std::size_t k = 0; k < 4; ++k) ring[k] = vec::add_scaled(vec::scale(ey, ys[k]), ez, zs[k]);
  std::array<Vec3, 4> pa;
  std::array<Vec3, 4> pb;
  for (std::size_t k = 0; k < 4; ++k) {
    pa[k] = vec::add(a, ring[k]);
    pb[k] = vec::add(b, ring[k]);
  }
  auto quad = [&](const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& n) {
    push_triangle(list, p0, p1, p2, n, n, n, color);
    push_triangle(list, p0, p2, p3, n, n, n, color);
  };
  const Vec3 mey = vec::scale(ey, -1.0);
  const Vec3 mez = vec::scale(ez, -1.0);
  // Long faces: each joins ring edge k → k+1 on both ends; outward normals −ez, +ey, +ez, −ey.
  quad(pa[0], pa[1], pb[1], pb[0], mez);
  quad(pa[1], pa[2], pb[2], pb[1], ey);
  quad(pa[2], pa[3], pb[3], pb[2], ez);
  quad(pa[3], pa[0], pb[0], pb[3], mey);
  // The cap at a runs through the ring backwards, so that it winds counter-clockwise seen from
  // outside, as the cap at b does.
  quad(pa[3], pa[2], pa[1], pa[0], vec::scale(axis, -1.0));
  quad(pb[0], pb[1], pb[2], pb[3], axis);
}

/// Eight-sided open tube of radius `r` from `a` to `b`, smoothly shaded.
void push_cylinder(VertexList& list, const Vec3& a, const Vec3& b, double r, const Rgba& color) {
  const Vec3 ab = vec::sub(b, a);
  const double length = vec::norm(ab);
  if (length < 1e-9) return;
  const Vec3 d = vec::scale(ab, 1.0 / length);
  const Vec3 u = vec::normalized(vec::cross(d, side_hint(d)));
  // d and u are perpendicular unit vectors, so v is already a unit vector; u needed normalizing
  // because side_hint is seldom perpendicular to d.
  const Vec3 v = vec::cross(d, u);
  // cos and sin of jπ/4, computed once.
  static const std::array<std::array<double, 2>, 8> k_turn = [] {
    std::array<std::array<double, 2>, 8> t{};
    for (std::size_t j = 0; j < 8; ++j) {
      const double angle = static_cast<double>(j) * k_pi / 4.0;
      t[j] = {std::cos(angle), std::sin(angle)};
    }
    return t;
  }();
  std::array<Vec3f, 8> normal;
  std::array<Vec3f, 8> at_a;
  std::array<Vec3f, 8> at_b;
  for (std::size_t j = 0; j < 8; ++j) {
    const Vec3 n = vec::add_scaled(vec::scale(u, k_turn[j][0]), v, k_turn[j][1]);
    normal[j] = to_float(n);
    at_a[j] = to_float(vec::add_scaled(a, n, r));
    at_b[j] = to_float(vec::add_scaled(b, n, r));
  }
  // Side j joins directions j and k, and the modulo closes the tube by joining 7 to 0.
  // Neighbouring sides use the same radial normal along their common edge, which hides the facets:
  // 8 sides × 6 vertices = 48.
  for (std::size_t j = 0; j < 8; ++j) {
    const std::size_t k = (j + 1) % 8;
    push_vertex(list, at_a[j], normal[j], color);
    push_vertex(list, at_b[j], normal[j], color);
    push_vertex(list, at_b[k], normal[k], color);
    push_vertex(list, at_a[j], normal[j], color);
    push_vertex(list, at_b[k], normal[k], color);
    push_vertex(list, at_a[k], normal[k], color);
  }
}

/// Marker of half-diagonal `s` centred on `c`: eight flat triangles, one per octant.
void push_octahedron(VertexList& list, const Vec3& c, double s, const Rgba& color) {
  // Scales a normal of components ±1, whose length is √3, to unit length.
  const float inv = static_cast<float>(1.0 / std::sqrt(3.0));
  const Vec3f cf = to_float(c);
  const std::array<Vec3f, 2> x{
      {{static_cast<float>(c[0] + s), cf[1], cf[2]}, {static_cast<float>(c[0] - s), cf[1], cf[2]}}};
  const std::array<Vec3f, 2> y{
      {{cf[0], static_cast<float>(c[1] + s), cf[2]}, {cf[0], static_cast<float>(c[1] - s), cf[2]}}};
  const std::array<Vec3f, 2> z{
      {{cf[0], cf[1], static_cast<float>(c[2] + s)}, {cf[0], cf[1], static_cast<float>(c[2] - s)}}};
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t j = 0; j < 2; ++j)
      for (std::size_t k = 0; k < 2; ++k) {
        const float sx = i == 0 ? 1.0F : -1.0F;
        const float sy = j == 0 ? 1.0F : -1.0F;
        const float sz = k == 0 ? 1.0F : -1.0F;
        const Vec3f n{sx * inv, sy * inv, sz * inv};
        // Counter-clockwise seen from outside whatever the octant's handedness.
        if (sx * sy * sz > 0) {
          push_vertex(list, x[i], n, color);
          push_vertex(list, y[j], n, color);
          push_vertex(list, z[k], n, color);
        } else {
          push_vertex(list, x[i], n, color);
          push_vertex(list, z[k], n, color);
          push_vertex(list, y[j], n, color);
        }
      }
}

/// Shaft of length `length` ending at `tip` along `v`, with a two-stroke head.
void push_arrow(VertexList& list, const Vec3& tip, const Vec3& v, double length,
                const Rgba& color) {
  const double n = vec::norm(v);
  // A zero or non-finite vector has no direction to draw. The size of v is otherwise ignored:
  // callers choose the length, so arrows show direction and not magnitude.
  if (n < 1e-12 || !std::isfinite(n)) return;
  const Vec3 d = vec::scale(v, 1.0 / n);
  push_line(list, vec::add_scaled(tip, d, -length), tip, color);
  // For a length of 100 the two head strokes end 25 behind the tip and 12.5 to either side of the
  // shaft.
  const double h = 0.25 * length;
  const double w = 0.5 * h;
  const Vec3 u = vec::normalized(vec::cross(d, side_hint(d)));
  const Vec3 back = vec::add_scaled(tip, d, -h);
  push_line(list, tip, vec::add_scaled(back, u, w), color);
  push_line(list, tip, vec::add_scaled(back, u, -w), color);
}

/// Vertices `draw_segment_solid` appends at most for a section shape.
std::size_t solid_vertices(const Section* section) {
  if (section == nullptr) return k_cylinder_vertices;
  // The case numbers are positions in the shape variant, so reordering its alternatives means
  // changing them. Each case must cover the number of boxes draw_segment_solid builds for that
  // shape; a RectTube takes 4 × 36 = 144 vertices.
  switch (section->shape.index()) {
    case 2:  // RectTube
      return 4 * k_box_vertices;
    case 3:  // RectBar
      return k_box_vertices;
    case 4:  // IBeam
      return 3 * k_box_vertices;
    default:
      return k_cylinder_vertices;
  }
}

/// The segment from `a` to `b` as a volume of its section's shape.
void draw_segment_solid(VertexList& list, const Section* section,
                        const BeamOrientation& orientation, const Vec3& a, const Vec3& b,
                        const Rgba& color, double default_radius) {
  if (section == nullptr) {
    push_cylinder(list, a, b, default_radius, color);
    return;
  }
  struct Box {
    double hy, hz, oy, oz;
  };
  auto boxes = [&](std::initializer_list<Box> parts) {
    // Tested before the local frame is computed, because coincident ends define no beam axis.
    if (vec::norm(vec::sub(b, a)) < 1e-9) return;
    const Mat3 frame = beam_local_frame(a, b, orientation);
    for (const Box& p : parts)
      push_box(list, a, b, frame[1], frame[2], p.hy, p.hz, p.oy, p.oz, color);
  };
  std::visit(
      [&](const auto& shape) {
        using T = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<T, RoundTube> || std::is_same_v<T, RoundBar>) {
          push_cylinder(list, a, b, shape.d / 2.0, color);
        } else if constexpr (std::is_same_v<T, RectBar>) {
          boxes({{shape.b / 2.0, shape.h / 2.0, 0.0, 0.0}});
        } else if constexpr (std::is_same_v<T, RectTube>) {
          // Two full-width plates at the top and bottom, and two sides filling the height between
          // them so that nothing overlaps. With h = 100, b = 50 and t = 5, the plates cover 45 to
          // 50 and −50 to −45, and the sides −45 to 45. If 2t reaches h, the sides get zero height
          // and push_box drops them.
          const double h = shape.h, w = shape.b, t = shape.t;
          boxes({{w / 2.0, t / 2.0, 0.0, (h - t) / 2.0},
                 {w / 2.0, t / 2.0, 0.0, -(h - t) / 2.0},
                 {t / 2.0, std::max(h - 2.0 * t, 0.0) / 2.0, (w - t) / 2.0, 0.0},
                 {t / 2.0, std::max(h - 2.0 * t, 0.0) / 2.0, -(w - t) / 2.0, 0.0}});
        } else if constexpr (std::is_same_v<T, IBeam>) {
          // Two flanges and a web between them. With h = 200 and tf = 10 the flanges are centred
          // at ±95 and the web has a half-height of 90.
          const double h = shape.h, w = shape.b;
          boxes({{w / 2.0, shape.tf / 2.0, 0.0, (h - shape.tf) / 2.0},
                 {w / 2.0, shape.tf / 2.0, 0.0, -(h - shape.tf) / 2.0},
                 {shape.tw / 2.0, std::max(h - 2.0 * shape.tf, 0.0) / 2.0, 0.0, 0.0}});
        } else {
          push_cylinder(list, a, b, default_radius, color);
        }
      },
      section->shape);
}

/// Radius at which a segment of this section is shown and marked (before the model-size floor).
double section_display_radius(const Section* section, double model_size) {
  // Without a section there is nothing to measure, so the radius follows the model: 40 for a size
  // of 10000.
  if (section == nullptr) return 0.004 * model_size;
  return std::visit(
      [](const auto& shape) -> double {
        using T = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<T, RoundTube> || std::is_same_v<T, RoundBar>) {
          return shape.d / 2.0;
        } else if constexpr (std::is_same_v<T, Custom>) {
          // Radius of the circle whose area is props.a, at least 1: an area of 1257 gives about
          // 20. draw_segment_solid shows this shape as a cylinder of the radius it is passed.
          return std::max(1.0, std::sqrt(shape.props.a / k_pi));
        } else {
          return std::max(shape.h, shape.b) / 2.0;
        }
      },
      section->shape);
}

double translation(const std::array<double, 6>& u) {
  return std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
}

// Only the three translations are checked, because the rotations do not move a drawn end.
bool finite_translation(const std::array<double, 6>& u) {
  return std::isfinite(u[0]) && std::isfinite(u[1]) && std::isfinite(u[2]);
}

/// The model's nodes as two flat arrays sorted by id, for fast lookups of segment ends.
struct NodeTable {
  std::vector<Id> ids;
  std::vector<Vec3> pos;

  // Relies on model.nodes being iterated in ascending id order, since index runs a binary search
  // on ids. Position i belongs to ids[i], so both arrays must grow together.
  explicit NodeTable(const Model& model) {
    ids.reserve(model.nodes.size());
    pos.reserve(model.nodes.size());
    for (const auto& [id, node] : model.nodes) {
      ids.push_back(id);
      pos.push_back(node.pos);
    }
  }
  static constexpr std::size_t k_none = static_cast<std::size_t>(-1);
  std::size_t index(Id id) const {
    const auto it = std::lower_bound(ids.begin(), ids.end(), id);
    return it != ids.end() && *it == id ? static_cast<std::size_t>(it - ids.begin()) : k_none;
  }
};

/// What a segment's section gives the scene, looked up once per section.
struct SectionLook {
  const Section* section = nullptr;
  /// Display radius r_d, mm.
  double radius = 0.0;
};

/// Sections by id with their display radius, plus the default for a missing section.
class SectionLooks {
 public:
  SectionLooks(const Model& model, double model_size) {
    // Keeps the radius visible in a large model: for a size of 10000 the floor is 8, so a tube of
    // d = 10 gets 8 instead of 5. Local axes and mesh markers use that value, while the solid tube
    // is still drawn with its true radius of 5.
    const double floor = 0.0008 * model_size;
    missing_.radius = std::max(floor, section_display_radius(nullptr, model_size));
    for (const auto& [id, section] : model.sections) {
      ids_.push_back(id);
      // Stores the address of the model's own section, so the model must stay alive and unchanged
      // while the looks are in use.
      looks_.push_back({&section, std::max(floor, section_display_radius(&section, model_size))});
      max_vertices_ = std::max(max_vertices_, solid_vertices(&section));
    }
  }
  const SectionLook& of(const std::optional<Id>& id) const {
    // A segment without a section id and one whose id is not in the model get the same look: a
    // null section and the default radius.
    if (!id) return missing_;
    const auto it = std::lower_bound(ids_.begin(), ids_.end(), *id);
    if (it == ids_.end() || *it != *id) return missing_;
    return looks_[static_cast<std::size_t>(it - ids_.begin())];
  }
  /// Most vertices one solid segment can take in this model.
  std::size_t max_solid_vertices() const { return max_vertices_; }

 private:
  std::vector<Id> ids_;
  std::vector<SectionLook> looks_;
  SectionLook missing_;
  std::size_t max_vertices_ = k_cylinder_vertices;
};

/// Finds records of an id-ordered map for ids that mostly come in ascending order: it steps
/// forward from the last one found and searches afresh only when the ids go back or jump.
template <class Map>
class OrderedLookup {
 public:
  explicit OrderedLookup(const Map& map) : map_(map), it_(map.begin()) {}
  const typename Map::mapped_type* find(Id id) {
    // Elements of one segment that follow each other stop at this first test. Otherwise up to four
    // steps forward are tried, and a map search covers a larger gap or an id behind the cursor.
    // After a miss the cursor is at the end, so the next call goes straight to the search. The map
    // must outlive the lookup and keep the element under the cursor.
    if (it_ != map_.end() && it_->first == id) return &it_->second;
    int steps = 0;
    while (it_ != map_.end() && it_->first < id && steps < 4) {
      ++it_;
      ++steps;
    }
    if (it_ == map_.end() || it_->first != id) it_ = map_.find(id);
    return it_ == map_.end() ? nullptr : &it_->second;
  }

 private:
  const Map& map_;
  typename Map::const_iterator it_;
};

const ViewState& default_view() {
  // Static because SceneBuilder keeps a reference to the view, which a temporary would leave
  // dangling.
  static const ViewState view{};
  return view;
}

// Serves one build: it keeps references to the inputs and the model, which must outlive it, and
// build moves the finished scene out.
class SceneBuilder {
 public:
  SceneBuilder(const SceneInputs& in, bool dark)
      : in_(in),
        model_(*in.model),
        view_(in.view != nullptr ? *in.view : default_view()),
        dark_(dark),
        nodes_(model_),
        size_(model_size()),
        sections_(model_, size_) {
    // An id that is unset or not found leaves active_case_ null; then no supports or loads are
    // drawn and no segment counts as deactivated by a case.
    if (const LoadCase* lc =
            view_.active_case ? find_record(model_.cases, *view_.active_case) : nullptr)
      active_case_ = lc;
    // A mode shape takes precedence over case results and needs only the mesh. Case results need
    // the view's deformed flag, a mesh and a result. Later code relies on this: with no mode
    // shape, show_deformed_ means that both mesh and case_result are set.
    if (in_.mode_shape != nullptr)
      show_deformed_ = in_.mesh != nullptr;
    else
      show_deformed_ = view_.deformed && in_.mesh != nullptr && in_.case_result != nullptr;
    range_ = result_range(view_.color_mode, in_.mesh, in_.case_result);
    bounds_ = color_bounds(view_, range_);
  }

  Scene build(std::uint64_t generation) {
    scene_.generation = generation;
    // Comes after the constructor has set show_deformed_ and active_case_, because the estimate
    // depends on them.
    reserve();
    // The undeformed model is drawn alone, or as a ghost behind the deformed shape if the view
    // asks for one.
    const bool undeformed = !show_deformed_ || view_.ghost;
    if (undeformed) undeformed_pass();
    if (in_.mode_shape != nullptr && in_.mesh != nullptr) mode_shape_pass();
    if (active_case_ != nullptr) case_pass();
    if (in_.mode_shape == nullptr && show_deformed_) deformed_pass();
    return std::move(scene_);
  }

 private:
  double model_size() const {
    const std::optional<Bounds> box = model_bounds(model_);
    // A model without bounds counts as 1000, and a smaller one than 1 as 1, so the sizes derived
    // from it never become zero.
    if (!box) return 1000.0;
    return std::max(1.0, vec::norm(vec::sub(box->max, box->min)));
  }

  Rgba color(const ColorPair& pair) const { return palette_color(pair, dark_); }

  bool hidden(Id segment) const { return view_.hidden_segments.contains(segment); }
  bool selected(Id segment) const {
    // Selected segments look like the others unless the inputs ask for the selection to be shown.
    return in_.show_selection && view_.selected_segments.contains(segment);
  }

  /// Sizes every list for its largest possible content, so that filling never reallocates.
  void reserve() {
    // The branches mirror the conditions under which the passes draw. When a pass draws more, or
    // into another list, the estimate must follow.
    const std::size_t segments = model_.segments.size();
    const std::size_t elements = in_.mesh != nullptr ? in_.mesh->elements.size() : 0;
    const std::size_t solid = sections_.max_solid_vertices();
    std::size_t tris = 0;
    std::size_t lines = 0;
    std::size_t wire = 0;
    if (!show_deformed_ || view_.ghost) {
      if (show_deformed_)
        lines += 2 * segments;
      else if (view_.wireframe)
        wire += 2 * segments;
      else
        tris += solid * segments;
      const std::size_t with_axes =
          view_.local_axes ? segments : in_.show_selection ? view_.selected_segments.size() : 0;
      // Three axes of two vertices per segment. The cap matters because the selection may contain
      // ids that are not in the model.
      lines += 6 * std::min(with_axes, segments);
      if (!view_.wireframe) tris += k_octahedron_vertices * model_.nodes.size();
      if (view_.show_mesh) tris += k_octahedron_vertices * elements;
    }
    if (show_deformed_) {
      if (view_.wireframe)
        wire += 2 * elements;
      else
        tris += solid * elements;
    }
    if (active_case_ != nullptr) {
      lines += k_support_vertices * active_case_->supports.size();
      // A load on a segment draws five arrows and a nodal one a single arrow; five are reserved
      // for either.
      lines += 5 * k_arrow_vertices * active_case_->loads.size();
    }
    scene_.tris.reserve(tris);
    scene_.lines.reserve(lines);
    scene_.wire.reserve(wire);
  }

  Rgba undeformed_color(Id id, const Segment& seg, const SectionLook& look,
                        std::map<Id, double>::const_iterator& value) const {
    // The first rule that applies wins: overlap pair, selection, ghost, inactive, rigid,
    // unassigned, and only then the colour mode. A selected segment of the overlap pair therefore
    // keeps its overlap colour.
    if (in_.overlap_pair) {
      if (id == in_.overlap_pair->first) return color(k_overlap_first);
      if (id == in_.overlap_pair->second) return color(k_overlap_second);
    }
    if (selected(id)) return color(k_selection);
    if (show_deformed_) return color(k_ghost);
    if (seg.disabled || (active_case_ != nullptr && active_case_->deactivated.contains(id)))
      return color(k_inactive);
    if (seg.rigid) return color(k_rigid);
    // A non-null look.section can only come from a set seg.section, so this test also makes the
    // dereference in the BySection case valid.
    if (look.section == nullptr || find_record(model_.materials, seg.material) == nullptr)
      return unassigned_segment_color(in_.unassigned_color, dark_);
    switch (view_.color_mode) {
      case ColorMode::Uniform:
        return neutral_segment_color(dark_);
      case ColorMode::BySection:
        return section_color(model_, *seg.section, dark_);
      case ColorMode::ByMaterial:
        return material_color(*seg.material);
      case ColorMode::VonMises:
      case ColorMode::SafetyFactor:
      case ColorMode::Displacement:
      case ColorMode::StrainEnergy:
        break;
    }
    if (range_) {
      // The cursor is shared by successive calls and only moves forward, so segments must arrive
      // in ascending id order; a lower id after a higher one would miss its value. Segments that
      // returned earlier did not advance it, and the loop catches up. A segment with no value
      // turns neutral.
      const auto end = range_->values.end();
      while (value != end && value->first < id) ++value;
      if (value != end && value->first == id)
        return result_color_ramp(value->second, bounds_.first, bounds_.second, view_.color_mode);
    }
    return neutral_segment_color(dark_);
  }

  void undeformed_pass() {
    // Per model node: 1 = end of a segment, 2 = end of a shown segment, 4 = end of a segment
    // that takes part in the active case.
    std::vector<std::uint8_t> node_flags(nodes_.ids.size(), 0);
    // Left unset when there is no range; undeformed_color reads it only after testing range_.
    std::map<Id, double>::const_iterator value;
    if (range_) value = range_->values.begin();
    for (const auto& [id, seg] : model_.segments) {
      const std::size_t ia = nodes_.index(seg.a);
      const std::size_t ib = nodes_.index(seg.b);
      const bool is_hidden = hidden(id);
      const bool active =
          !seg.disabled && (active_case_ == nullptr || !active_case_->deactivated.contains(id));
      // Flags are merged over all segments at a node, before hidden ones are skipped. A hidden
      // active segment adds 1 + 4 = 5 and a shown inactive one 1 + 2 = 3, together 7. A node that
      // ends at 5 has only hidden segments, and one at 3 is drawn as inactive.
      const std::uint8_t flags =
          static_cast<std::uint8_t>(1 | (is_hidden ? 0 : 2) | (active ? 4 : 0));
      if (ia != NodeTable::k_none) node_flags[ia] |= flags;
      if (ib != NodeTable::k_none) node_flags[ib] |= flags;
      if (is_hidden || ia == NodeTable::k_none || ib == NodeTable::k_none) continue;

      const Vec3& a = nodes_.pos[ia];
      const Vec3& b = nodes_.pos[ib];
      const SectionLook& look = sections_.of(seg.section);
      const Rgba c = undeformed_color(id, seg, look, value);
      // Beside a deformed shape the undeformed model shrinks to thin lines, whether or not the
      // view is in wireframe.
      if (show_deformed_)
        push_line(scene_.lines, a, b, c);
      else if (view_.wireframe)
        push_line(scene_.wire, a, b, c);
      else
        draw_segment_solid(scene_.tris, look.section, seg.orientation, a, b, c, look.radius);

      if (view_.local_axes || selected(id)) {
        const Mat3 frame = beam_local_frame(a, b, seg.orientation);
        const Vec3 mid = vec::scale(vec::add(a, b), 0.5);
        // Each axis runs from the middle of the segment for three display radii: with a radius of
        // 8 it is 24 long and so emerges from a round section.
        for (std::size_t k = 0; k < 3; ++k)
          push_line(scene_.lines, mid, vec::add_scaled(mid, frame[k], 3.0 * look.radius),
                    k_axis_colors[k]);
      }
    }

    if (!view_.wireframe) {
      // Joint markers scale with the model but never start below 2: a size of 10000 gives 50, and
      // 25 beside a deformed shape.
      const double s = std::max(0.005 * size_, 2.0) * (show_deformed_ ? 0.5 : 1.0);
      const Rgba active = color(k_joint);
      const Rgba inactive = color(k_inactive);
      for (std::size_t i = 0; i < nodes_.ids.size(); ++i) {
        const std::uint8_t f = node_flags[i];
        // A joint whose every segment is hidden goes with them; a free joint stays.
        if ((f & 1) != 0 && (f & 2) == 0) continue;
        // A node without segments still has flags 0, so it passes the test above and is drawn in
        // the inactive colour.
        push_octahedron(scene_.tris, nodes_.pos[i], s, (f & 4) != 0 ? active : inactive);
      }
    }

    if (view_.show_mesh && in_.mesh != nullptr) mesh_markers();
  }

  void mesh_markers() {
    const FeMesh& mesh = *in_.mesh;
    const Rgba c = color(k_mesh_marker);
    const double wire_size = std::max(0.0035 * size_, 1.5);
    OrderedLookup segments(model_.segments);
    for (const auto& [id, indices] : mesh.segment_elements) {
      if (hidden(id)) continue;
      const Segment* seg = segments.find(id);
      if (seg == nullptr) continue;
      // In solid view the marker must stick out of the member: for a display radius of 20 its tips
      // reach 28. Wire lines have no thickness to clear, so there the model size decides.
      const double s = view_.wireframe ? wire_size : 1.4 * sections_.of(seg->section).radius;
      for (std::size_t e : indices) {
        if (e >= mesh.elements.size()) continue;
        // Only the first node of an element is marked, which keeps to the one octahedron per
        // element that reserve counts.
        const std::size_t n1 = mesh.elements[e].n1;
        if (n1 < mesh.nodes.size()) push_octahedron(scene_.tris, mesh.nodes[n1], s, c);
      }
    }
  }

  /// One element drawn between its displaced ends.
  void draw_element(const Segment& seg, const Vec3& p1, const Vec3& p2, const Rgba& c) {
    if (view_.wireframe) {
      push_line(scene_.wire, p1, p2, c);
    } else {
      const SectionLook& look = sections_.of(seg.section);
      draw_segment_solid(scene_.tris, look.section, seg.orientation, p1, p2, c, look.radius);
    }
  }

  void mode_shape_pass() {
    const FeMesh& mesh = *in_.mesh;
    const ModeShape& shape = *in_.mode_shape;
    // A shape component of 1 moves a node by a tenth of the model size. With a phase, the sine
    // swings the shape both ways: 0.25 gives the full amplitude, 0.5 none and 0.75 the full
    // amplitude reversed; without one it is drawn at full amplitude.
    double amplitude = 0.1 * size_;
    if (in_.phase) amplitude *= std::sin(2.0 * k_pi * *in_.phase);
    const Rgba c = color(k_selection);
    OrderedLookup segments(model_.segments);
    for (const MeshElement& e : mesh.elements) {
      const Segment* seg = segments.find(e.segment);
      if (seg == nullptr || seg->disabled || hidden(e.segment)) continue;
      // The mesh and the shape are separate arrays, so both node indices are checked against both
      // before use.
      if (e.n1 >= mesh.nodes.size() || e.n2 >= mesh.nodes.size() || e.n1 >= shape.size() ||
          e.n2 >= shape.size())
        continue;
      if (!finite_translation(shape[e.n1]) || !finite_translation(shape[e.n2])) continue;
      const Vec3 p1 = vec::add_scaled(mesh.nodes[e.n1],
                                      {shape[e.n1][0], shape[e.n1][1], shape[e.n1][2]}, amplitude);
      const Vec3 p2 = vec::add_scaled(mesh.nodes[e.n2],
                                      {shape[e.n2][0], shape[e.n2][1], shape[e.n2][2]}, amplitude);
      draw_element(*seg, p1, p2, c);
    }
  }

  void case_pass() {
    // Supports and loads are placed on the undeformed nodes even while a deformed shape is shown.
    // A model size of 10000 gives c = 300: a pyramid with its tip at the node, 300 high and with a
    // base 300 wide.
    const double c = 0.03 * size_;
    const Rgba green = color(k_support);
    for (const Support& s : active_case_->supports) {
      const std::size_t i = nodes_.index(s.node);
      if (i == NodeTable::k_none) continue;
      const Vec3& p = nodes_.pos[i];
      const double z = p[2] - c;
      const std::array<Vec3, 4> corner{{{p[0] - c / 2, p[1] - c / 2, z},
                                        {p[0] + c / 2, p[1] - c / 2, z},
                                        {p[0] + c / 2, p[1] + c / 2, z},
                                        {p[0] - c / 2, p[1] + c / 2, z}}};
      for (std::size_t k = 0; k < 4; ++k) {
        push_line(scene_.lines, p, corner[k], green);
        push_line(scene_.lines, corner[k], corner[(k + 1) % 4], green);
      }
      // One cross stands for any of the last three dof flags, so it does not tell which of them
      // are set. At 1.25c below the node it clears the base of the pyramid, which lies at c.
      if (s.dof[3] || s.dof[4] || s.dof[5]) {
        const double zc = p[2] - 1.25 * c;
        const double w = 0.7 * c;
        push_line(scene_.lines, {p[0] - w, p[1] - w, zc}, {p[0] + w, p[1] + w, zc}, green);
        push_line(scene_.lines, {p[0] - w, p[1] + w, zc}, {p[0] + w, p[1] - w, zc}, green);
      }
    }
    const Rgba red = color(k_force);
    for (const Load& load : active_case_->loads) {
      std::visit(
          [&](const auto& l) {
            using T = std::decay_t<decltype(l)>;
            if constexpr (std::is_same_v<T, NodalForce> || std::is_same_v<T, NodalMoment>) {
              const std::size_t i = nodes_.index(l.node);
              if (i == NodeTable::k_none) return;
              if constexpr (std::is_same_v<T, NodalForce>)
                push_arrow(scene_.lines, nodes_.pos[i], l.f, 2.0 * c, red);
              else
                push_arrow(scene_.lines, nodes_.pos[i], l.m, 1.5 * c, k_moment);
            } else {
              const Segment* seg = find_record(model_.segments, l.segment);
              if (seg == nullptr) return;
              const std::size_t ia = nodes_.index(seg->a);
              const std::size_t ib = nodes_.index(seg->b);
              if (ia == NodeTable::k_none || ib == NodeTable::k_none) return;
              const Vec3 ab = vec::sub(nodes_.pos[ib], nodes_.pos[ia]);
              // Five equal arrows at the ends, quarter points and middle show the load along the
              // segment. They are half as long as a nodal force's, c against 2c.
              for (double t : {0.0, 0.25, 0.5, 0.75, 1.0})
                push_arrow(scene_.lines, vec::add_scaled(nodes_.pos[ia], ab, t), l.f, c, red);
            }
          },
          load);
    }
  }

  double deformation_scale() const {
    const CaseResult& r = *in_.case_result;
    double scale = 0.0;
    if (view_.deformation_scale) {
      scale = *view_.deformation_scale;
    } else {
      // The stored maximum is used as long as it is finite, which saves a walk over the nodes.
      double largest = r.max_displacement;
      if (!std::isfinite(largest)) {
        // One broken node must not blow the whole shape away: measure the finite ones.
        largest = 0.0;
        for (const auto& u : r.displacements) {
          const double m = translation(u);
          if (std::isfinite(m)) largest = std::max(largest, m);
        }
      }
      // Makes the largest displacement appear as a tenth of the model size: 10000 and 5 give a
      // scale of 200. The lower limit prevents a division by zero; when all displacements are
      // zero, the product is zero at any scale.
      scale = 0.1 * size_ / std::max(largest, 1e-12);
    }
    // Goes from 0 at phase 0 through 0.5 at 0.25 to 1 at 0.5 and back, so the shape moves from
    // rest to full deflection without reversing. It also applies to a scale set in the view.
    if (in_.phase) scale *= (1.0 - std::cos(2.0 * k_pi * *in_.phase)) / 2.0;
    return scale;
  }

  /// The element's value of the quantity on display; none when it has no finite one.
  std::optional<double> element_value(const ElementResult& er, const MeshElement& e) const {
    const auto& u = in_.case_result->displacements;
    switch (view_.color_mode) {
      case ColorMode::VonMises: {
        // The highest finite station decides. best stays empty if no station is finite, so the
        // caller can tell a missing value from a stress of 0.
        std::optional<double> best;
        for (const Station& s : er.stations)
          if (std::isfinite(s.sigma_vm)) best = std::max(best.value_or(0.0), s.sigma_vm);
        return best;
      }
      case ColorMode::SafetyFactor: {
        // Here the smallest value is the critical one, so the lowest finite station represents the
        // element.
        std::optional<double> best;
        for (const Station& s : er.stations)
          if (std::isfinite(s.safety_factor) && (!best || s.safety_factor < *best))
            best = s.safety_factor;
        return best;
      }
      case ColorMode::Displacement: {
        std::optional<double> best;
        for (std::size_t n : {e.n1, e.n2}) {
          // Indexes without a check: deformed_pass has already compared n1 and n2 with the number
          // of displacements.
          const double m = translation(u[n]);
          if (std::isfinite(m)) best = std::max(best.value_or(0.0), m);
        }
        return best;
      }
      case ColorMode::Uniform:
      case ColorMode::BySection:
      case ColorMode::ByMaterial:
      case ColorMode::StrainEnergy:
        return std::nullopt;
    }
    return std::nullopt;
  }

  void deformed_pass() {
    const FeMesh& mesh = *in_.mesh;
    const CaseResult& result = *in_.case_result;
    const double scale = deformation_scale();
    const Rgba blue = color(k_selection);
    std::map<Id, double> energy;
    // Computed only in the mode that shows it, and before the lookup below takes its first
    // position in the map. In other modes the map stays empty and is not searched.
    if (view_.color_mode == ColorMode::StrainEnergy)
      energy = segment_strain_energy(result.elements, mesh);
    OrderedLookup segments(model_.segments);
    OrderedLookup energies(energy);
    for (std::size_t i = 0; i < mesh.elements.size(); ++i) {
      const MeshElement& e = mesh.elements[i];
      // Element i of the mesh pairs with entry i of the results, so both must be in the same
      // order. Elements without a result are left out, not drawn undeformed.
      if (hidden(e.segment) || i >= result.elements.size() || !result.elements[i]) continue;
      const Segment* seg = segments.find(e.segment);
      if (seg == nullptr) continue;
      if (e.n1 >= mesh.nodes.size() || e.n2 >= mesh.nodes.size() ||
          e.n1 >= result.displacements.size() || e.n2 >= result.displacements.size())
        continue;
      const auto& u1 = result.displacements[e.n1];
      const auto& u2 = result.displacements[e.n2];
      if (!finite_translation(u1) || !finite_translation(u2)) continue;

      // The starting colour also serves as fallback: it stays for a selected segment, in Uniform
      // mode, and when the element has no finite value or the segment no section or material.
      Rgba c = blue;
      if (!selected(e.segment)) {
        switch (view_.color_mode) {
          case ColorMode::VonMises:
          case ColorMode::SafetyFactor:
          case ColorMode::Displacement:
            if (const auto v = element_value(*result.elements[i], e))
              c = result_color_ramp(*v, bounds_.first, bounds_.second, view_.color_mode);
            break;
          case ColorMode::StrainEnergy:
            if (const double* v = energies.find(e.segment); v != nullptr && std::isfinite(*v))
              c = result_color_ramp(*v, bounds_.first, bounds_.second, view_.color_mode);
            break;
          case ColorMode::BySection:
            if (seg->section) c = section_color(model_, *seg->section, dark_);
            break;
          case ColorMode::ByMaterial:
            if (seg->material) c = material_color(*seg->material);
            break;
          case ColorMode::Uniform:
            break;
        }
      }
      const Vec3 p1 = vec::add_scaled(mesh.nodes[e.n1], {u1[0], u1[1], u1[2]}, scale);
      const Vec3 p2 = vec::add_scaled(mesh.nodes[e.n2], {u2[0], u2[1], u2[2]}, scale);
      draw_element(*seg, p1, p2, c);
    }
  }

  const SceneInputs& in_;
  const Model& model_;
  const ViewState& view_;
  const bool dark_;
  // Members are initialized in the order they are declared, and this order matters: nodes_ and
  // size_ read model_, and sections_ needs size_. Moving one up would make it use a member not yet
  // set.
  const NodeTable nodes_;
  const double size_;
  const SectionLooks sections_;
  const LoadCase* active_case_ = nullptr;
  bool show_deformed_ = false;
  std::optional<ResultRange> range_;
  std::pair<double, double> bounds_{0.0, 1.0};
  Scene scene_;
};

}  // namespace

Rgba selection_color(bool dark) { return palette_color(k_selection, dark); }

Scene build_scene(const SceneInputs& inputs, std::uint64_t generation) {
  return build_scene(inputs, generation, palette_is_dark());
}

Scene build_scene(const SceneInputs& inputs, std::uint64_t generation, bool dark) {
  // Must come before the builder, whose constructor dereferences the model. The empty scene still
  // carries the new generation, so a renderer holding another one sets its counts to zero and
  // stops drawing the old model.
  if (inputs.model == nullptr) {
    Scene empty;
    empty.generation = generation;
    return empty;
  }
  return SceneBuilder(inputs, dark).build(generation);
}

}  // namespace talvorn::app
