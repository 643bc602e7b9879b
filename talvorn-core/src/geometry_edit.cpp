/*
 * Cuts a segment in two at a fraction t of its length, counted from end a to end b, and builds the
 * other edits on that cut. A node can be projected on a segment or moved onto it, a segment
 * prolonged until it meets another, and a point placed on the frame. Each edit checks its nodes
 * and distances before it changes the model, so a refusal leaves the model as it was. Apart from
 * the plain cut and the clamped move, cuts closer than the edit tolerance to a segment's end are
 * ruled out.
 */
#include "talvorn/core/geometry_edit.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "edit_support.hpp"
#include "talvorn/core/topology_edit.hpp"

namespace talvorn {

using namespace edit_detail;

// Segment `s` keeps its id and becomes the half from its end a to the new node; the other half
// gets a fresh id and a copy of the properties. With ends at x = 0 and 10, t = 0.3 puts the node
// at x = 3. The range of t is not checked here, so callers must keep it inside 0 to 1.
std::optional<Id> split_segment(Model& model, Id s, double t) {
  const auto it = model.segments.find(s);
  if (it == model.segments.end()) return std::nullopt;
  const Segment old = it->second;
  const Vec3* pa = node_pos(model, old.a);
  const Vec3* pb = node_pos(model, old.b);
  // Without both ends there is no point to cut at; a half ending nowhere would spread the fault.
  if (!pa || !pb) return std::nullopt;
  const Vec3 at = add(*pa, scale(sub(*pb, *pa), t));

  const Id k = add_node(model, at);
  const Id second = take_id(model);
  Segment tail = old;
  tail.a = k;
  model.segments.emplace(second, std::move(tail));
  model.segments.at(s).b = k;
  // Without this, a case or configuration that leaves `s` out would still keep the second half
  // active.
  deactivate_with(model, s, second);
  ++model.revision;
  return k;
}

// Node `n` only gives the position: it neither moves nor gets connected to the cut. For a segment
// from (0,0,0) to (10,0,0) and `n` at (4,3,0), t = 40 / 100 = 0.4 and the new node lies at
// (4,0,0).
std::optional<Id> split_segment_at_projection(Model& model, Id n, Id s) {
  const Segment* seg = find_record(model.segments, s);
  if (!seg || n == seg->a || n == seg->b) return std::nullopt;
  const Vec3* p = node_pos(model, n);
  const Vec3* pa = node_pos(model, seg->a);
  const Vec3* pb = node_pos(model, seg->b);
  if (!p || !pa || !pb) return std::nullopt;
  const Vec3 ab = sub(*pb, *pa);
  const double len = norm(ab);
  if (!(len >= 1e-9)) return std::nullopt;
  const double t = dot(sub(*p, *pa), ab) / (len * len);
  const double tau = edit_tolerance(model.settings);
  // Written as "not beyond" so that a NaN position refuses as well.
  if (!(len * t > tau) || !(len * (1.0 - t) > tau)) return std::nullopt;
  return split_segment(model, s, t);
}

bool move_node_onto_segment(Model& model, Id n, Id s, double t) {
  const Segment* seg = find_record(model.segments, s);
  if (!seg || n == seg->a || n == seg->b || !model.nodes.contains(n)) return false;
  // Keeps the cut off both ends, where one half would have zero length.
  t = std::clamp(t, 0.001, 0.999);
  const std::optional<Id> cut = split_segment(model, s, t);
  if (!cut) return false;
  // Must come before the merge, which leaves the kept node where it is. Node `n` survives with its
  // id and takes over both halves.
  model.nodes.at(n).pos = model.nodes.at(*cut).pos;
  merge_nodes(model, n, *cut);
  return true;
}

std::optional<Extension> extend_segment_to(Model& model, Id n, Id target) {
  const Segment* g = find_record(model.segments, target);
  if (!g || n == g->a || n == g->b) return std::nullopt;
  const Vec3* pn = node_pos(model, n);
  const Vec3* pc = node_pos(model, g->a);
  const Vec3* pd = node_pos(model, g->b);
  if (!pn || !pc || !pd) return std::nullopt;
  const Vec3 P = *pn;
  const Vec3 C = *pc;
  const Vec3 v = sub(*pd, C);
  const double vv = dot(v, v);
  const double lt = std::sqrt(vv);
  if (!(lt >= 1e-9)) return std::nullopt;
  const double m = std::max(vv, 1.0);
  const double tau = edit_tolerance(model.settings);

  struct Choice {
    Id segment = 0;
    bool n_is_b = false;
    double t = 0.0;
    double angle = 0.0;
  };
  std::optional<Choice> best;
  for (const auto& [id, seg] : model.segments) {
    if (seg.a != n && seg.b != n) continue;
    const Id other = seg.a == n ? seg.b : seg.a;
    const Vec3* q = node_pos(model, other);
    if (!q) continue;
    const Vec3 pq = sub(P, *q);
    const double lq = norm(pq);
    if (!(lq >= 1e-9)) continue;
    const Vec3 u{pq[0] / lq, pq[1] / lq, pq[2] / lq};
    const double b = dot(v, u);
    const double denom = vv - b * b;
    // The value is the squared length of the target times the squared sine of the angle between
    // the lines, so it vanishes when they are parallel and have no single closest point.
    if (!(std::abs(denom) > m * 1e-12)) continue;
    const Vec3 cp = sub(C, P);
    const double e = dot(cp, u);
    const double f = dot(cp, v);
    // Place on the target's line closest to the prolonged line. With P = (0,0,0), u = (1,0,0), C =
    // (5,-2,0) and v = (0,4,0): e = 5, f = -8, b = 0, hence tc = 8 / 16 = 0.5.
    const double tc = (e * b - f) / denom;
    // Signed distance ahead of `n` along u; a meeting point behind `n` would fold back over the
    // existing segment.
    if (!(e + b * tc > tau)) continue;
    const double tcl = std::clamp(tc, 0.0, 1.0);
    if (!(lt * tcl > tau && lt * (1.0 - tcl) > tau)) continue;
    const Vec3 x = add(C, scale(v, tcl));
    const Vec3 r = sub(x, P);
    const double lr = norm(r);
    if (!(lr >= 1e-9)) continue;
    // The lines may pass without touching, so the new segment can bend away from the old one; the
    // smallest bend wins. The clamp keeps rounding from pushing the cosine outside the domain of
    // acos.
    const double angle = std::acos(std::clamp(dot(u, r) / lr, -1.0, 1.0));
    if (!best || angle < best->angle) best = Choice{id, seg.b == n, tcl, angle};
  }
  if (!best) return std::nullopt;

  const std::optional<Id> joint = split_segment(model, target, best->t);
  if (!joint) return std::nullopt;
  // The new segment runs in the same sense as the one it prolongs.
  const Id added = best->n_is_b ? add_segment(model, n, *joint) : add_segment(model, *joint, n);
  const Segment& from = model.segments.at(best->segment);
  Segment& seg = model.segments.at(added);
  seg.section = from.section;
  seg.material = from.material;
  seg.orientation = from.orientation;
  seg.rigid = from.rigid;
  seg.source = "prolongement du segment " + std::to_string(best->segment);
  ++model.revision;
  return Extension{*joint, added};
}

// An existing node within the tolerance wins over a segment, and a new free node is the last
// resort.
NodePlacement add_node_at(Model& model, const Vec3& p) {
  using Kind = NodePlacement::Kind;
  const double tau = edit_tolerance(model.settings);
  if (const auto near = nearest_node(model, p); near && near->distance <= tau) {
    return {Kind::Existing, near->id, 0};
  }
  std::optional<Id> best;
  double best_t = 0.0;
  double best_d = 0.0;
  for (const auto& [id, seg] : model.segments) {
    const Vec3* pa = node_pos(model, seg.a);
    const Vec3* pb = node_pos(model, seg.b);
    if (!pa || !pb) continue;
    const Vec3 ab = sub(*pb, *pa);
    const double len = norm(ab);
    // On a shorter segment no point is more than the tolerance away from both ends.
    if (!(len > 2.0 * tau)) continue;
    const double t = dot(sub(p, *pa), ab) / (len * len);
    if (!(len * t > tau && len * (1.0 - t) > tau)) continue;
    const double d = norm(sub(add(*pa, scale(ab, t)), p));
    if (!(d <= tau)) continue;
    if (!best || d < best_d) {
      best = id;
      best_t = t;
      best_d = d;
    }
  }
  if (best) {
    if (const std::optional<Id> cut = split_segment(model, *best, best_t)) {
      return {Kind::OnSegment, *cut, *best};
    }
  }
  return {Kind::New, add_node(model, p), 0};
}

}  // namespace talvorn
