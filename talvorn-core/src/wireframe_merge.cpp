#include "talvorn/core/wireframe_merge.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>

#include "spatial_hash.hpp"

namespace talvorn {
namespace {

double distance(const Vec3& p, const Vec3& q) {
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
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
    if (ri < rj) {
      parent_[rj] = ri;
    } else {
      parent_[ri] = rj;
    }
  }

 private:
  std::vector<std::size_t> parent_;
};

}  // namespace

std::vector<std::pair<Id, Id>> segment_node_pairs(const Model& model) {
  std::vector<std::pair<Id, Id>> pairs;
  pairs.reserve(model.segments.size());
  for (const auto& [id, seg] : model.segments) {
    pairs.emplace_back(std::min(seg.a, seg.b), std::max(seg.a, seg.b));
  }
  return pairs;
}

ImportReport import_wireframe(Model& model, const std::vector<Polyline>& polylines,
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
  const std::size_t m = points.size();
  for (const Polyline& line : polylines) points.insert(points.end(), line.begin(), line.end());
  points.insert(points.end(), isolated_points.begin(), isolated_points.end());

  // Weld: clusters are the connected sets of points within h of each other.
  LowestRootForest forest(points.size());
  {
    const detail::SpatialHash grid(points, h);
    for (std::size_t i = 0; i < points.size(); ++i) {
      grid.for_each_candidate(points[i], [&](std::size_t j) {
        if (j > i && distance(points[i], points[j]) <= h) forest.join(i, j);
      });
    }
  }

  // Node of every cluster: its lowest-id existing node, else a new node at its first point.
  std::vector<std::optional<Id>> node_of_root(points.size());
  for (std::size_t i = 0; i < m; ++i) {
    std::optional<Id>& slot = node_of_root[forest.find(i)];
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
    if (i >= m && root != i) ++report.node_merges;
  }

  // Segments: one per polyline step between two distinct nodes not yet joined.
  const auto existing_pairs = segment_node_pairs(model);
  std::set<std::pair<Id, Id>> joined(existing_pairs.begin(), existing_pairs.end());
  std::size_t base = m;
  for (const Polyline& line : polylines) {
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

}  // namespace talvorn
