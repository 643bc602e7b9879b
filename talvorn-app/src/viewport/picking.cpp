/*
 * Finds what lies under the pointer by measuring how far joints, segments and deformed elements
 * pass from a ray, with a tolerance that widens with depth. Candidates are reduced to a score,
 * distance over tolerance, so near and far items compare by their apparent distance on the screen.
 * The free functions search the model or mesh directly, while the two index classes copy positions
 * into flat arrays at construction and run the same scoring on them. Both routes must keep the
 * same order, limits and tie rule to give equal answers. An index does not follow later changes to
 * its inputs, so it has to be rebuilt after them.
 */
#include "viewport/picking.hpp"

#include <algorithm>
#include <cmath>

#include "viewport/vector_math.hpp"

namespace talvorn::app {
namespace {

// Tolerances in half screen points: 10 points around a joint, 8 around a segment.
constexpr double k_node_tolerance = 20.0;
// Both constants are multiplied by pick_tolerance_factor, which yields millimetres per half point.
// That is why they are twice the width in points.
constexpr double k_segment_tolerance = 16.0;

// Keeps the best candidate by score; only a strictly better one replaces it.
template <typename T>
struct Best {
  std::optional<T> hit;
  double score = 0.0;
  void offer(double s, const T& value) {
    // The first offer is taken whatever its score, so the initial 0.0 is never compared. An equal
    // score keeps the earlier candidate.
    if (!hit || s < score) {
      hit = value;
      score = s;
    }
  }
};

// Score of a joint at `p` (distance over tolerance), or nothing when outside the tolerance.
std::optional<double> node_score(const PickRay& ray, const Vec3& p, double fov, double height) {
  // Depth of the joint's projection on the ray. This is a length in mm only because the direction
  // has unit length. A joint behind the eye gets depth 0 and is measured from the ray's origin.
  const double t = std::max(vec::dot(ray.direction, vec::sub(p, ray.origin)), 0.0);
  const double distance = vec::norm(vec::sub(p, vec::add_scaled(ray.origin, ray.direction, t)));
  const double tolerance = k_node_tolerance * pick_tolerance_factor(fov, height, t);
  // Written as a negated less-than so that a NaN distance is rejected too. Accepted scores
  // therefore lie from 0 up to, but not including, 1.
  if (!(distance < tolerance)) return std::nullopt;
  // With a 90 degree field of view and a height of 1000, a joint 30 mm off at depth 5000 has
  // tolerance 100 and scores 0.3. It beats one 10 mm off at depth 1000, which has tolerance 20 and
  // scores 0.5.
  return distance / tolerance;
}

// Score and position of a segment (distance over tolerance), or nothing when outside.
std::optional<std::pair<double, double>> segment_score(const PickRay& ray, const Vec3& a,
                                                       const Vec3& b, double fov, double height) {
  const RayApproach r = ray_segment_closest(ray.origin, ray.direction, a, b);
  // The tolerance is taken at the depth of the closest approach, not at an end or the middle, so a
  // long segment receding from the eye is judged where the pointer meets it.
  const double tolerance = k_segment_tolerance * pick_tolerance_factor(fov, height, r.t);
  if (!(r.distance < tolerance)) return std::nullopt;
  return std::pair{r.distance / tolerance, r.s};
}

// The joint wins when both arguments are set. The lookups use at(), which throws on a missing id,
// so the ids must come from a pick on this same model; pick_segment passes over segments whose end
// joints are absent.
PickTarget target_of(const Model& model, std::optional<Id> node, std::optional<SegmentHit> seg) {
  if (node) return PickNode{*node, model.nodes.at(*node).pos};
  if (seg) {
    const Segment& s = model.segments.at(seg->id);
    const Vec3& a = model.nodes.at(s.a).pos;
    const Vec3& b = model.nodes.at(s.b).pos;
    return PickSegment{seg->id, seg->s, vec::add_scaled(a, vec::sub(b, a), seg->s)};
  }
  return PickNone{};
}

}  // namespace

// Minimises the distance between o + t·d and a + s·e by solving for s first and deriving t from
// it. For o = (0,0,0), d = (0,0,1), a = (-10,3,100), b = (30,3,100): den = 1600, s = 400 / 1600 =
// 0.25, t = 100 and the distance is 3.
RayApproach ray_segment_closest(const Vec3& o, const Vec3& d, const Vec3& a, const Vec3& b) {
  const Vec3 e = vec::sub(b, a);
  const Vec3 w = vec::sub(o, a);
  const double aa = vec::dot(d, d);
  const double bb = vec::dot(d, e);
  const double cc = vec::dot(e, e);
  const double dw = vec::dot(d, w);
  const double ew = vec::dot(e, w);
  const double den = aa * cc - bb * bb;
  double s = 0.0;
  // The determinant vanishes when the segment is parallel to the ray or has no length. Dividing by
  // it would be meaningless, so s is the point level with the ray's origin when the segment runs
  // along the ray, else end a.
  if (std::fabs(den) < 1e-12) {
    s = bb > 0.0 ? dw / bb : 0.0;
  } else {
    s = (aa * ew - bb * dw) / den;
  }
  s = std::clamp(s, 0.0, 1.0);
  // Must follow the clamp of s: t belongs to the point kept on the segment, not to the unbounded
  // solution. The lower limit of 0 keeps the closest point from falling behind the eye.
  const double t = aa > 0.0 ? std::max((bb * s - dw) / aa, 0.0) : 0.0;
  const Vec3 on_ray = vec::add_scaled(o, d, t);
  const Vec3 on_segment = vec::add_scaled(a, e, s);
  return {vec::norm(vec::sub(on_ray, on_segment)), t, s};
}

double pick_tolerance_factor(double fov, double height, double t) {
  // Half the viewport's height covers t · tan(fov / 2) mm at depth t, and the full height holds
  // twice as many half points as that half holds points, hence the plain division by height. At 90
  // degrees, height 1000 and t = 5000 this is 5 mm. The lower limits of 1 avoid a zero tolerance
  // and a division by zero.
  return std::tan(fov / 2.0) * std::max(t, 1.0) / std::max(height, 1.0);
}

// Scans the segments until it meets a shown one at the joint. Reaching the end with `used` set
// means that every segment at the joint is hidden, while an unset flag means a loose joint, which
// stays pickable.
bool node_visible(const Model& model, const std::set<Id>& hidden_segments, Id node) {
  bool used = false;
  for (const auto& [id, seg] : model.segments) {
    if (seg.a != node && seg.b != node) continue;
    if (!hidden_segments.contains(id)) return true;
    used = true;
  }
  return !used;
}

std::optional<Id> pick_node(const Model& model, const PickRay& ray, double fov, double height,
                            const NodeFilter& filter) {
  Best<Id> best;
  for (const auto& [id, node] : model.nodes) {
    const std::optional<double> score = node_score(ray, node.pos, fov, height);
    // The filter comes last because node_visible walks the model's segments; it is asked only
    // about joints that would replace the best one. Testing it after offering would let a hidden
    // joint displace a visible one.
    if (score && (!best.hit || *score < best.score) && filter(id)) best.offer(*score, id);
  }
  return best.hit;
}

std::optional<SegmentHit> pick_segment(const Model& model, const PickRay& ray,
                                       const std::set<Id>& hidden_segments, double fov,
                                       double height) {
  Best<SegmentHit> best;
  for (const auto& [id, seg] : model.segments) {
    if (hidden_segments.contains(id)) continue;
    const auto a = model.nodes.find(seg.a);
    const auto b = model.nodes.find(seg.b);
    if (a == model.nodes.end() || b == model.nodes.end()) continue;
    if (const auto score = segment_score(ray, a->second.pos, b->second.pos, fov, height))
      best.offer(score->first, SegmentHit{id, score->second});
  }
  return best.hit;
}

PickTarget pick_target(const Model& model, const ViewState& view, const PickRay& ray, double fov,
                       double height) {
  const std::optional<Id> node = pick_node(model, ray, fov, height, [&](Id id) {
    return node_visible(model, view.hidden_segments, id);
  });
  // A joint within tolerance wins over a segment even when the segment scores better: a joint 9
  // points away hides a segment directly under the pointer.
  if (node) return target_of(model, node, std::nullopt);
  return target_of(model, std::nullopt,
                   pick_segment(model, ray, view.hidden_segments, fov, height));
}

// Builds one shared segment list, grouped by joint, by counting, summing and filling. Joints 3, 7,
// 9 with segment 1 from 3 to 7 and segment 2 from 7 to 9 give counts 0,1,2,1, then starts 0,1,3,4
// and the list 1,1,2,2.
PickIndex::PickIndex(const Model& model) : revision_(model.revision) {
  node_ids_.reserve(model.nodes.size());
  node_positions_.reserve(model.nodes.size());
  for (const auto& [id, node] : model.nodes) {
    node_ids_.push_back(id);
    node_positions_.push_back(node.pos);
  }
  const auto index_of = [&](Id id) -> std::optional<std::size_t> {
    // The binary search relies on node_ids_ being ascending, which it takes from the iteration
    // order of model.nodes.
    const auto it = std::lower_bound(node_ids_.begin(), node_ids_.end(), id);
    if (it == node_ids_.end() || *it != id) return std::nullopt;
    return static_cast<std::size_t>(it - node_ids_.begin());
  };
  // Segments of every joint, counted first and then filled in ascending segment id.
  std::vector<std::size_t> count(node_ids_.size() + 1, 0);
  for (const auto& [id, seg] : model.segments) {
    // Counts go one slot further on, so that the running sum turns slot i into the start of joint
    // i and slot i + 1 into its end.
    if (auto i = index_of(seg.a)) ++count[*i + 1];
    // A segment with both ends at one joint is counted once; the filling loop repeats this
    // condition, and the two must agree or the groups would overlap.
    if (seg.b != seg.a)
      if (auto i = index_of(seg.b)) ++count[*i + 1];
  }
  for (std::size_t i = 1; i < count.size(); ++i) count[i] += count[i - 1];
  // The starts are copied before filling, because the loop below advances `count` as its write
  // position.
  node_first_ = count;
  node_segments_.resize(count.back());
  segments_.reserve(model.segments.size());
  for (const auto& [id, seg] : model.segments) {
    const auto ia = index_of(seg.a);
    const auto ib = index_of(seg.b);
    if (ia) node_segments_[count[*ia]++] = id;
    if (ib && seg.b != seg.a) node_segments_[count[*ib]++] = id;
    // A segment with one missing end still counts for the visibility of the joint it has, but it
    // cannot be drawn through two points and gets no entry to pick.
    if (!ia || !ib) continue;
    SegmentEntry e;
    e.id = id;
    e.a = node_positions_[*ia];
    e.b = node_positions_[*ib];
    e.centre = vec::scale(vec::add(e.a, e.b), 0.5);
    e.radius = 0.5 * vec::norm(vec::sub(e.b, e.a));
    segments_.push_back(e);
  }
}

bool PickIndex::node_visible(const std::set<Id>& hidden_segments, Id node) const {
  const auto it = std::lower_bound(node_ids_.begin(), node_ids_.end(), node);
  // An id outside the index counts as visible. This return also covers a default-constructed
  // index, whose node_first_ is empty and must not be read.
  if (it == node_ids_.end() || *it != node) return true;
  const auto i = static_cast<std::size_t>(it - node_ids_.begin());
  const std::size_t first = node_first_[i];
  const std::size_t last = node_first_[i + 1];
  if (first == last) return true;
  for (std::size_t k = first; k < last; ++k)
    if (!hidden_segments.contains(node_segments_[k])) return true;
  return false;
}

std::optional<Id> PickIndex::pick_node(const PickRay& ray, double fov, double height,
                                       const NodeFilter& filter) const {
  Best<Id> best;
  for (std::size_t i = 0; i < node_ids_.size(); ++i) {
    const std::optional<double> score = node_score(ray, node_positions_[i], fov, height);
    if (score && (!best.hit || *score < best.score) && filter(node_ids_[i]))
      best.offer(*score, node_ids_[i]);
  }
  return best.hit;
}

std::optional<SegmentHit> PickIndex::pick_segment(const PickRay& ray,
                                                  const std::set<Id>& hidden_segments, double fov,
                                                  double height) const {
  // Beyond depth 1 the tolerance grows in proportion to depth, so this one value times the depth
  // replaces a tangent per segment.
  const double per_depth = k_segment_tolerance * pick_tolerance_factor(fov, height, 1.0);
  Best<SegmentHit> best;
  for (const SegmentEntry& e : segments_) {
    // Every point of the segment lies in its sphere, so the ray passes no closer than the
    // centre's distance less the radius, and no deeper than the centre's depth plus the radius.
    const double tc = std::max(vec::dot(ray.direction, vec::sub(e.centre, ray.origin)), 0.0);
    const double dc =
        vec::norm(vec::sub(e.centre, vec::add_scaled(ray.origin, ray.direction, tc)));
    // Rejects on the most generous tolerance the sphere could have. With per_depth 0.016, a centre
    // 500 mm off the ray at depth 5000 and radius 200, the gap of 300 exceeds 0.016 · 5200 = 83.2
    // and the segment is skipped.
    if (dc - e.radius >= per_depth * std::max(tc + e.radius, 1.0)) continue;
    if (const auto score = segment_score(ray, e.a, e.b, fov, height)) {
      // The cheap score comparison goes before the set lookup, so hidden ids are looked up only
      // for would-be winners. A hidden segment never enters `best`, so the order does not alter
      // the result.
      if (best.hit && !(score->first < best.score)) continue;
      if (hidden_segments.contains(e.id)) continue;
      best.offer(score->first, SegmentHit{e.id, score->second});
    }
  }
  return best.hit;
}

PickTarget PickIndex::pick_target(const ViewState& view, const PickRay& ray, double fov,
                                  double height) const {
  const std::optional<Id> node = pick_node(ray, fov, height, [&](Id id) {
    return node_visible(view.hidden_segments, id);
  });
  if (node) {
    const auto it = std::lower_bound(node_ids_.begin(), node_ids_.end(), *node);
    return PickNode{*node, node_positions_[static_cast<std::size_t>(it - node_ids_.begin())]};
  }
  const std::optional<SegmentHit> seg = pick_segment(ray, view.hidden_segments, fov, height);
  if (!seg) return PickNone{};
  // The entries keep ascending ids from construction, and the id came out of this same array, so
  // the search finds it and the iterator needs no end check.
  const auto it = std::lower_bound(segments_.begin(), segments_.end(), seg->id,
                                   [](const SegmentEntry& e, Id id) { return e.id < id; });
  return PickSegment{seg->id, seg->s, vec::add_scaled(it->a, vec::sub(it->b, it->a), seg->s)};
}

namespace {

/// A mesh node's position moved by `scale` times its translation in the result.
Vec3 deformed_position(const FeMesh& mesh, const CaseResult& result, double scale,
                       std::size_t n) {
  Vec3 p = mesh.nodes[n];
  // A node without a displacement row stays at its undeformed position. Only the first three
  // components move it.
  if (n < result.displacements.size()) {
    const auto& u = result.displacements[n];
    p = vec::add(p, vec::scale(Vec3{u[0], u[1], u[2]}, scale));
  }
  return p;
}

/// No point of the sphere (`centre`, `radius`) can lie within the segment tolerance of the ray:
/// every point is no closer to the ray than the centre's distance less the radius, and no deeper
/// than the centre's depth plus the radius. `per_depth` is the tolerance at depth 1.
bool sphere_out_of_reach(const PickRay& ray, const Vec3& centre, double radius,
                         double per_depth) {
  const double tc = std::max(vec::dot(ray.direction, vec::sub(centre, ray.origin)), 0.0);
  const double dc = vec::norm(vec::sub(centre, vec::add_scaled(ray.origin, ray.direction, tc)));
  // Equality counts as out of reach, matching the strict less-than in segment_score. A NaN makes
  // the comparison false, so the element goes on to segment_score, which rejects it.
  return dc - radius >= per_depth * std::max(tc + radius, 1.0);
}

}  // namespace

std::optional<ElementHit> pick_deformed_element(const FeMesh& mesh, const CaseResult& result,
                                                const std::set<Id>& hidden_segments,
                                                const PickRay& ray, double scale, double fov,
                                                double height) {
  const auto moved = [&](std::size_t n) { return deformed_position(mesh, result, scale, n); };
  Best<ElementHit> best;
  for (std::size_t i = 0; i < mesh.elements.size(); ++i) {
    const MeshElement& el = mesh.elements[i];
    // Result rows are matched to mesh elements by index, so the result must belong to this mesh.
    // The later checks keep node numbers within the array before positions are read.
    if (i >= result.elements.size() || !result.elements[i]) continue;
    if (el.n1 >= mesh.nodes.size() || el.n2 >= mesh.nodes.size()) continue;
    if (hidden_segments.contains(el.segment)) continue;
    if (const auto score = segment_score(ray, moved(el.n1), moved(el.n2), fov, height))
      best.offer(score->first, ElementHit{i, score->second});
  }
  return best.hit;
}

DeformedPickIndex::DeformedPickIndex(const FeMesh& mesh, const CaseResult& result,
                                     double scale) {
  // An upper bound, since elements without a row or with bad node numbers are left out. For that
  // reason each entry stores its mesh index instead of relying on its place in the array.
  elements_.reserve(std::min(mesh.elements.size(), result.elements.size()));
  for (std::size_t i = 0; i < mesh.elements.size(); ++i) {
    const MeshElement& el = mesh.elements[i];
    if (i >= result.elements.size() || !result.elements[i]) continue;
    if (el.n1 >= mesh.nodes.size() || el.n2 >= mesh.nodes.size()) continue;
    ElementEntry e;
    e.element = i;
    e.segment = el.segment;
    // The scale is baked into the stored ends, so another scale needs a new index. Hidden segments
    // are left to `pick`, and hiding one needs no rebuild.
    e.a = deformed_position(mesh, result, scale, el.n1);
    e.b = deformed_position(mesh, result, scale, el.n2);
    e.centre = vec::scale(vec::add(e.a, e.b), 0.5);
    e.radius = 0.5 * vec::norm(vec::sub(e.b, e.a));
    elements_.push_back(e);
  }
}

std::optional<ElementHit> DeformedPickIndex::pick(const std::set<Id>& hidden_segments,
                                                  const PickRay& ray, double fov,
                                                  double height) const {
  const double per_depth = k_segment_tolerance * pick_tolerance_factor(fov, height, 1.0);
  Best<ElementHit> best;
  for (const ElementEntry& e : elements_) {
    if (sphere_out_of_reach(ray, e.centre, e.radius, per_depth)) continue;
    if (const auto score = segment_score(ray, e.a, e.b, fov, height)) {
      if (best.hit && !(score->first < best.score)) continue;
      if (hidden_segments.contains(e.segment)) continue;
      best.offer(score->first, ElementHit{e.element, score->second});
    }
  }
  return best.hit;
}

float point_segment_distance(const std::array<float, 2>& p, const std::array<float, 2>& a,
                             const std::array<float, 2>& b) {
  const float ex = b[0] - a[0];
  const float ey = b[1] - a[1];
  const float len2 = ex * ex + ey * ey;
  const float px = p[0] - a[0];
  const float py = p[1] - a[1];
  // Ends less than 0.001 points apart are treated as one point, which avoids dividing by almost
  // zero.
  if (len2 < 1e-6F) return std::sqrt(px * px + py * py);
  // The clamp makes points beyond an end measure to that end: for a = (0,0), b = (10,0), p =
  // (13,4), u is cut from 1.3 to 1 and the distance is 5.
  const float u = std::clamp((px * ex + py * ey) / len2, 0.0F, 1.0F);
  const float dx = px - u * ex;
  const float dy = py - u * ey;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace talvorn::app
