/*
 * Turns polylines and loose points into nodes and segments of a model, links segments that pass
 * close to each other, and finds segments lying along one another. These three jobs share one
 * tolerance h, taken from edit_tolerance. The import welds points into clusters, gives each
 * cluster one node, then adds the segments that are still missing. Linking works in passes, each
 * on a snapshot of the model, and cuts segments and merges nodes until a pass links nothing or the
 * pass limit is reached. The import neither links nor looks for overlaps; a caller asks for those
 * separately.
 */
#include "talvorn/core/wireframe_merge.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

#include "segment_pairs.hpp"
#include "spatial_hash.hpp"
#include "talvorn/core/geometry_edit.hpp"
#include "talvorn/core/topology_edit.hpp"

namespace talvorn {
namespace {

using detail::Box;
using detail::box_of;
using detail::for_each_nearby_pair;

Vec3 sub(const Vec3& p, const Vec3& q) { return {p[0] - q[0], p[1] - q[1], p[2] - q[2]}; }
Vec3 add_scaled(const Vec3& p, const Vec3& d, double s) {
  return {p[0] + s * d[0], p[1] + s * d[1], p[2] + s * d[2]};
}
double dot(const Vec3& p, const Vec3& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; }
double distance(const Vec3& p, const Vec3& q) {
  const Vec3 d = sub(p, q);
  return std::sqrt(dot(d, d));
}

/// Disjoint sets whose representative is always the lowest index of the set.
class LowestRootForest {
 public:
  explicit LowestRootForest(std::size_t n) : parent_(n) {
    for (std::size_t i = 0; i < n; ++i) parent_[i] = i;
  }
  std::size_t find(std::size_t i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];  // path halving
      i = parent_[i];
    }
    return i;
  }
  void join(std::size_t i, std::size_t j) {
    const std::size_t ri = find(i), rj = find(j);
    if (ri == rj) return;
    // Hanging the higher root under the lower one is what keeps the lowest index on top. The
    // import relies on it: existing nodes come first in its point list, so a cluster holding one
    // has its root among them.
    if (ri < rj) {
      parent_[rj] = ri;
    } else {
      parent_[ri] = rj;
    }
  }

 private:
  std::vector<std::size_t> parent_;
};

struct ClosestPoints {
  double s = 0.0;  ///< parameter on the first segment
  double t = 0.0;  ///< parameter on the second segment
  Vec3 p{};        ///< point on the first segment
  Vec3 q{};        ///< point on the second segment
};

double clamp01(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }

/// Closest points of segments a1-b1 and a2-b2; parallel segments take s = 0.
ClosestPoints closest_points(const Vec3& a1, const Vec3& b1, const Vec3& a2, const Vec3& b2) {
  constexpr double eps = 1e-12;
  const Vec3 d1 = sub(b1, a1);
  const Vec3 d2 = sub(b2, a2);
  const Vec3 r = sub(a1, a2);
  const double a = dot(d1, d1);
  const double e = dot(d2, d2);
  const double f = dot(d2, r);
  ClosestPoints cp;
  // Squared lengths up to eps count as a point. Such a segment keeps parameter 0, which avoids
  // dividing by a length near zero.
  if (a <= eps) {
    cp.s = 0.0;
    cp.t = e > eps ? clamp01(f / e) : 0.0;
  } else {
    const double c = dot(d1, r);
    if (e <= eps) {
      cp.t = 0.0;
      cp.s = clamp01(-c / a);
    } else {
      const double b = dot(d1, d2);
      const double denom = a * e - b * b;
      // denom is a * e times the squared sine of the angle between the segments, so comparing it
      // with a * e * eps makes the parallel test independent of their lengths.
      cp.s = denom > a * e * eps ? clamp01((b * f - c * e) / denom) : 0.0;
      cp.t = (b * cp.s + f) / e;
      // When t falls outside the second segment it is moved to the nearer end and s is solved
      // again for that end. For (0,0,0)-(10,0,0) and (4,3,0)-(4,1,0), s is 0.4 and t is 1.5; t
      // becomes 1, s stays 0.4, and the points lie 1 apart.
      if (cp.t < 0.0) {
        cp.t = 0.0;
        cp.s = clamp01(-c / a);
      } else if (cp.t > 1.0) {
        cp.t = 1.0;
        cp.s = clamp01((b - c) / a);
      }
    }
  }
  cp.p = add_scaled(a1, d1, cp.s);
  cp.q = add_scaled(a2, d2, cp.t);
  return cp;
}

/// One segment as a linking pass saw it at its start.
struct LinkEntry {
  Id id = 0;
  Id a = 0;
  Id b = 0;
  std::size_t node_a = 0;  ///< index of `a` in the pass's node list
  std::size_t node_b = 0;
  Vec3 pa{};
  Vec3 pb{};
  Box box;
};

Id split_or_fail(Model& model, Id segment, double t) {
  const std::optional<Id> node = split_segment(model, segment, t);
  // Every segment cut or shortened in a pass is marked touched, so the snapshot never names a
  // segment that is gone.
  if (!node) throw std::logic_error("liaison : le segment à couper n'existe plus");
  return *node;
}

/// One linking pass; true when it linked anything.
bool link_pass(Model& model, double h, LinkReport& report) {
  // These are copies because the callback below changes the model while pairs are still being
  // walked. Segments without geometry are skipped, so i and j index this list, not model.segments.
  std::vector<LinkEntry> entries;
  entries.reserve(model.segments.size());
  std::map<Id, std::size_t> node_index;
  {
    std::size_t k = 0;
    for (const auto& [id, node] : model.nodes) node_index.emplace_hint(node_index.end(), id, k++);
  }
  for (const auto& [id, seg] : model.segments) {
    const auto ia = node_index.find(seg.a);
    const auto ib = node_index.find(seg.b);
    // A segment naming a node that is not there has no geometry to link; it is left as it is.
    if (ia == node_index.end() || ib == node_index.end()) continue;
    LinkEntry e;
    e.id = id;
    e.a = seg.a;
    e.b = seg.b;
    e.node_a = ia->second;
    e.node_b = ib->second;
    e.pa = model.nodes.at(seg.a).pos;
    e.pb = model.nodes.at(seg.b).pos;
    e.box = box_of(e.pa, e.pb);
    entries.push_back(e);
  }
  std::vector<char> seg_touched(entries.size(), 0);
  std::vector<char> node_touched(node_index.size(), 0);
  std::vector<Box> boxes;
  boxes.reserve(entries.size());
  for (const LinkEntry& e : entries) boxes.push_back(e.box);
  bool changed = false;

  for_each_nearby_pair(boxes, h, [&](std::size_t i, std::size_t j) {
    const LinkEntry& si = entries[i];
    const LinkEntry& sj = entries[j];
    // Once i is touched, none of its later pairs may link.
    if (seg_touched[i] || node_touched[si.node_a] || node_touched[si.node_b]) return false;
    // Two segments with a common end node are already linked there, and their closest points would
    // usually just be that node.
    if (si.a == sj.a || si.a == sj.b || si.b == sj.a || si.b == sj.b) return true;
    if (seg_touched[j] || node_touched[sj.node_a] || node_touched[sj.node_b]) return true;
    const ClosestPoints cp = closest_points(si.pa, si.pb, sj.pa, sj.pb);
    // The negated form also skips the pair when the distance is NaN.
    if (!(distance(cp.p, cp.q) <= h)) return true;

    std::optional<Id> end_i, end_j;
    // An end within h of the closest point takes the link itself. A segment is therefore cut only
    // where both ends are farther than h away, and no tiny piece is left. If both ends qualify,
    // the first one is used.
    if (distance(cp.p, si.pa) <= h) {
      end_i = si.a;
    } else if (distance(cp.p, si.pb) <= h) {
      end_i = si.b;
    }
    if (distance(cp.q, sj.pa) <= h) {
      end_j = sj.a;
    } else if (distance(cp.q, sj.pb) <= h) {
      end_j = sj.b;
    }

    if (end_i && end_j) {
      merge_nodes(model, std::min(*end_i, *end_j), std::max(*end_i, *end_j));
      ++report.end_merges;
    } else if (end_i) {
      const Id cut = split_or_fail(model, sj.id, cp.t);
      // merge_nodes keeps its first node and that node's position, so the two halves of the cut
      // segment bend to meet the existing end.
      merge_nodes(model, *end_i, cut);
      ++report.splits;
    } else if (end_j) {
      const Id cut = split_or_fail(model, si.id, cp.s);
      merge_nodes(model, *end_j, cut);
      ++report.splits;
    } else {
      const Id k = split_or_fail(model, si.id, cp.s);
      const Id m = split_or_fail(model, sj.id, cp.t);
      merge_nodes(model, k, m);
      // Neither segment has an end to respect here, so both give way equally: closest points
      // (5,0,0) and (5,0,0.4) put the node at (5,0,0.2). k is still there because it was the node
      // kept by the merge.
      model.nodes.at(k).pos = {(cp.p[0] + cp.q[0]) / 2.0, (cp.p[1] + cp.q[1]) / 2.0,
                               (cp.p[2] + cp.q[2]) / 2.0};
      report.splits += 2;
    }
    ++report.links;
    seg_touched[i] = seg_touched[j] = 1;
    // Marking the end nodes also holds back the other segments attached to them, whose snapshot
    // may no longer match after a merge. They get their turn in the next pass.
    node_touched[si.node_a] = node_touched[si.node_b] = 1;
    node_touched[sj.node_a] = node_touched[sj.node_b] = 1;
    changed = true;
    return false;
  });
  return changed;
}

}  // namespace

std::vector<std::pair<Id, Id>> segment_node_pairs(const Model& model) {
  std::vector<std::pair<Id, Id>> pairs;
  pairs.reserve(model.segments.size());
  for (const auto& [id, seg] : model.segments) {
    // The lower id goes first, so a segment drawn from 7 to 3 and one from 3 to 7 give the same
    // pair.
    pairs.emplace_back(std::min(seg.a, seg.b), std::max(seg.a, seg.b));
  }
  return pairs;
}

ImportReport import_wireframe(Model& model, const std::vector<std::vector<Vec3>>& polylines,
                              const std::vector<Vec3>& isolated_points,
                              const std::optional<std::string>& source) {
  const double h = edit_tolerance(model.settings);
  ImportReport report;

  // Point list: existing nodes (id order), then polyline points, then isolated points.
  std::vector<Vec3> points;
  std::vector<Id> existing_ids;
  existing_ids.reserve(model.nodes.size());
  for (const auto& [id, node] : model.nodes) {
    points.push_back(node.pos);
    existing_ids.push_back(id);
  }
  // Indices below m are existing nodes and the rest are imported points. The node lookup and the
  // counters below depend on this split.
  const std::size_t m = points.size();
  for (const std::vector<Vec3>& line : polylines)
    points.insert(points.end(), line.begin(), line.end());
  points.insert(points.end(), isolated_points.begin(), isolated_points.end());

  // Weld: clusters are the connected sets of points within h of each other.
  LowestRootForest forest(points.size());
  {
    const detail::SpatialHash grid(points, h);
    for (std::size_t i = 0; i < points.size(); ++i) {
      grid.for_each_candidate(points[i], [&](std::size_t j) {
        // Testing j > i handles each pair once. Welding is transitive: with h = 1, points at 0,
        // 0.8 and 1.6 on a line form one cluster although the outer two are farther apart than h.
        if (j > i && distance(points[i], points[j]) <= h) forest.join(i, j);
      });
    }
  }

  // Node of every cluster: its lowest-id existing node, else a new node at its first point.
  std::vector<std::optional<Id>> node_of_root(points.size());
  for (std::size_t i = 0; i < m; ++i) {
    std::optional<Id>& slot = node_of_root[forest.find(i)];
    // Existing nodes are visited in id order, so the first to claim a cluster has the lowest id.
    // Others in the cluster stay in the model, but imported points attach to the claimant.
    if (!slot) slot = existing_ids[i];
  }
  std::vector<Id> node_of(points.size(), 0);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::size_t root = forest.find(i);
    std::optional<Id>& slot = node_of_root[root];
    if (!slot) {
      slot = add_node(model, points[root]);
      ++report.nodes_created;
    }
    node_of[i] = *slot;
    // Counts imported points absorbed by another point. A cluster of three imported points adds 2,
    // and so does an existing node with two imported points.
    if (i >= m && root != i) ++report.node_merges;
  }

  // Segments: one per polyline step between two distinct nodes not yet joined.
  const auto existing_pairs = segment_node_pairs(model);
  // Starting from the segments already in the model makes a repeated import of the same lines
  // count duplicates instead of doubling them.
  std::set<std::pair<Id, Id>> joined(existing_pairs.begin(), existing_pairs.end());
  std::size_t base = m;
  for (const std::vector<Vec3>& line : polylines) {
    for (std::size_t k = 1; k < line.size(); ++k) {
      const Id a = node_of[base + k - 1];
      const Id b = node_of[base + k];
      if (a == b) {
        ++report.degenerate;
        continue;
      }
      if (!joined.emplace(std::min(a, b), std::max(a, b)).second) {
        ++report.duplicates;
        continue;
      }
      const Id s = add_segment(model, a, b);
      if (source) model.segments.at(s).source = *source;
      ++report.segments_created;
    }
    // node_of follows the order of the point list, so base must advance past lines of zero or one
    // point too, or later lines would read the wrong nodes.
    base += line.size();
  }

  // Near welds over every node of the model now.
  {
    std::vector<Vec3> node_pos;
    std::vector<Id> node_ids;
    node_pos.reserve(model.nodes.size());
    node_ids.reserve(model.nodes.size());
    for (const auto& [id, node] : model.nodes) {
      node_pos.push_back(node.pos);
      node_ids.push_back(id);
    }
    const double reach = 5.0 * h;
    const detail::SpatialHash grid(node_pos, reach);
    for (std::size_t i = 0; i < node_pos.size(); ++i) {
      grid.for_each_candidate(node_pos[i], [&](std::size_t j) {
        if (j <= i) return;
        const double d = distance(node_pos[i], node_pos[j]);
        // These pairs are too far apart to weld but close enough to look intended; they are only
        // reported. With h = 0.5 the range is above 0.5 and up to 2.5.
        if (d > h && d <= reach) report.near_welds.push_back({node_ids[i], node_ids[j], d});
      });
    }
  }

  for (const auto& [id, count] : node_valence(model)) {
    if (count == 1) report.dangling_ends.push_back(id);
  }

  report.points_imported = points.size() - m;
  report.isolated_points = isolated_points.size();
  return report;
}

LinkReport link_nearby_segments(Model& model) {
  constexpr int k_max_passes = 32;
  const double h = edit_tolerance(model.settings);
  LinkReport report;
  // A segment links at most once per pass, so one crossed in several places needs several passes.
  // The cap ends the work even if the last pass still linked something.
  for (int pass = 0; pass < k_max_passes; ++pass) {
    if (!link_pass(model, h, report)) break;
  }
  return report;
}

std::vector<SegmentOverlap> find_overlapping_segments(const Model& model) {
  const double h = edit_tolerance(model.settings);
  struct Entry {
    Id id = 0;
    Vec3 pa{};
    Vec3 pb{};
    Box box;
  };
  std::vector<Entry> entries;
  entries.reserve(model.segments.size());
  for (const auto& [id, seg] : model.segments) {
    const Node* na = find_record(model.nodes, seg.a);
    const Node* nb = find_record(model.nodes, seg.b);
    if (!na || !nb) continue;
    // With h at zero or more this also keeps len above zero for the division below.
    if (!(distance(na->pos, nb->pos) > h)) continue;
    entries.push_back({id, na->pos, nb->pos, box_of(na->pos, nb->pos)});
  }

  std::vector<Box> boxes;
  boxes.reserve(entries.size());
  for (const Entry& e : entries) boxes.push_back(e.box);
  std::vector<SegmentOverlap> found;
  for_each_nearby_pair(boxes, h, [&](std::size_t i, std::size_t j) {
    const Entry& si = entries[i];
    const Entry& sj = entries[j];
    const Vec3 axis = sub(si.pb, si.pa);
    const double len = std::sqrt(dot(axis, axis));
    const Vec3 u{axis[0] / len, axis[1] / len, axis[2] / len};
    double along[2];
    const Vec3* ends[2] = {&sj.pa, &sj.pb};
    for (int e = 0; e < 2; ++e) {
      const Vec3 w = sub(*ends[e], si.pa);
      const double p = dot(u, w);
      const Vec3 off = add_scaled(w, u, -p);
      // Both ends of the second segment must lie within h of the infinite line through the first;
      // otherwise the pair is dropped and the walk goes on.
      if (!(std::sqrt(dot(off, off)) <= h)) return true;
      along[e] = p;
    }
    // Intersects the span 0 to len with the second segment's span on the same axis. For 0 to 10
    // and 14 to 6 this gives min(10, 14) - max(0, 6) = 4. Segments that only touch end to end give
    // 0 and disjoint ones a negative value, so neither is reported.
    const double overlap =
        std::min(len, std::max(along[0], along[1])) - std::max(0.0, std::min(along[0], along[1]));
    if (overlap > h) found.push_back({si.id, sj.id, overlap});
    return true;
  });
  return found;
}

}  // namespace talvorn
