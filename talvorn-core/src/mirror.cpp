#include "talvorn/core/mirror.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include "edit_support.hpp"
#include "talvorn/core/numeric.hpp"

namespace talvorn {

using namespace edit_detail;

namespace {

using CellKey = std::array<std::int64_t, 3>;

struct CellHash {
  std::size_t operator()(const CellKey& k) const noexcept {
    std::uint64_t h = 1469598103934665603ull;
    for (std::int64_t c : k) {
      h ^= static_cast<std::uint64_t>(c);
      h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
  }
};

// Neighbour of a cell index; at the limits of the index range the cell is its own neighbour, which
// only revisits nodes already looked at.
std::int64_t offset(std::int64_t c, int d) {
  if (d > 0 && c == std::numeric_limits<std::int64_t>::max()) return c;
  if (d < 0 && c == std::numeric_limits<std::int64_t>::min()) return c;
  return c + d;
}

/// Nodes bucketed by cells of side `h`, so that welding looks at the few nodes nearby only.
class NodeGrid {
 public:
  explicit NodeGrid(double h) : h_(h) {}

  CellKey key(const Vec3& p) const {
    return {saturating_cast<std::int64_t>(std::floor(p[0] / h_)),
            saturating_cast<std::int64_t>(std::floor(p[1] / h_)),
            saturating_cast<std::int64_t>(std::floor(p[2] / h_))};
  }

  void insert(const Vec3& p, Id id) { cells_[key(p)].push_back(id); }

  /// The first node within `tau` of `p`, scanning the 27 cells around it in x, y, z order.
  std::optional<Id> find_within(const Model& model, const Vec3& p, double tau) const {
    const CellKey k = key(p);
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dz = -1; dz <= 1; ++dz) {
          const auto it = cells_.find({offset(k[0], dx), offset(k[1], dy), offset(k[2], dz)});
          if (it == cells_.end()) continue;
          for (Id id : it->second) {
            const Vec3* q = node_pos(model, id);
            if (q && norm(sub(*q, p)) <= tau) return id;
          }
        }
      }
    }
    return std::nullopt;
  }

 private:
  double h_;
  std::unordered_map<CellKey, std::vector<Id>, CellHash> cells_;
};

std::pair<Id, Id> pair_key(Id a, Id b) { return a < b ? std::pair{a, b} : std::pair{b, a}; }

BeamOrientation mirrored(const BeamOrientation& o, int axis) {
  if (const auto* roll = std::get_if<Roll>(&o)) return Roll{-roll->angle};
  if (const auto* ref = std::get_if<RefVector>(&o)) {
    RefVector r = *ref;
    r.v[static_cast<std::size_t>(axis)] = -r.v[static_cast<std::size_t>(axis)];
    return r;
  }
  return o;
}

}  // namespace

MirrorReport mirror_segments(Model& model, const std::vector<Id>& ids, MirrorPlane plane) {
  MirrorReport report;
  int axis = 0;
  switch (plane) {
    case MirrorPlane::Xy:
      axis = 2;
      break;
    case MirrorPlane::Xz:
      axis = 1;
      break;
    case MirrorPlane::Yz:
      axis = 0;
      break;
    default:
      return report;  // a code from outside names no plane
  }
  const double tau = edit_tolerance(model.settings);
  NodeGrid grid(std::max(tau, 1e-6));
  for (const auto& [id, node] : model.nodes) grid.insert(node.pos, id);
  std::map<std::pair<Id, Id>, Id> pairs;
  for (const auto& [id, seg] : model.segments) {
    pairs.emplace(pair_key(seg.a, seg.b), id);  // emplace keeps the lowest id of a pair
  }
  std::map<Id, Id> images;

  auto image_of = [&](Id n) -> std::optional<Id> {
    if (const auto it = images.find(n); it != images.end()) return it->second;
    const Vec3* p = node_pos(model, n);
    if (!p) return std::nullopt;
    Id image = n;
    if (!(std::abs((*p)[static_cast<std::size_t>(axis)]) <= tau)) {
      Vec3 q = *p;
      q[static_cast<std::size_t>(axis)] = -q[static_cast<std::size_t>(axis)];
      if (const auto found = grid.find_within(model, q, tau)) {
        image = *found;
      } else {
        image = add_node(model, q);
        grid.insert(q, image);
        ++report.nodes_created;
      }
    }
    images.emplace(n, image);
    return image;
  };

  for (Id source_id : ids) {
    const auto src_it = model.segments.find(source_id);
    if (src_it == model.segments.end()) continue;
    const Segment source = src_it->second;
    const auto ia = image_of(source.a);
    const auto ib = image_of(source.b);
    if (!ia || !ib) continue;
    const BeamOrientation orientation = mirrored(source.orientation, axis);
    if (*ia == *ib) {
      ++report.skipped;
      continue;
    }
    const auto key = pair_key(*ia, *ib);
    if (const auto found = pairs.find(key); found != pairs.end()) {
      const Id e = found->second;
      if (e == source_id) {
        ++report.skipped;
        continue;
      }
      const auto image_it = model.segments.find(e);
      // The index only holds segments of this model, and this call deletes none.
      if (image_it == model.segments.end()) continue;
      Segment& image = image_it->second;
      image.section = source.section;
      image.material = source.material;
      image.orientation = orientation;
      image.subdivisions = source.subdivisions;
      image.disabled = source.disabled;
      image.rigid = source.rigid;
      // The load cases follow the source; the study's configurations do not: they name the
      // members a variant removes one by one, and an existing image may be removed on its own.
      for (auto& [case_id, load_case] : model.cases) {
        if (load_case.deactivated.contains(source_id))
          load_case.deactivated.insert(e);
        else
          load_case.deactivated.erase(e);
      }
      ++report.segments_updated;
      report.updated.push_back(e);
      continue;
    }
    const Id created = take_id(model);
    Segment image = source;
    image.a = *ia;
    image.b = *ib;
    image.orientation = orientation;
    model.segments.emplace(created, std::move(image));
    pairs.emplace(key, created);
    deactivate_with(model, source_id, created);
    ++report.segments_created;
    report.created.push_back(created);
  }
  if (report.segments_created || report.nodes_created || report.segments_updated) ++model.revision;
  return report;
}

}  // namespace talvorn
