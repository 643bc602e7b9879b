// Picking: the model item under a screen point. A ray from the eye through the pointer is compared
// with the joints and segments in model space, with a tolerance that grows with the depth so that
// it stays a fixed number of screen points wide. Items are searched in ascending id order and a
// later candidate replaces the best only when strictly closer, so ties go to the lowest id.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/recovery.hpp"
#include "viewport/camera.hpp"
#include "viewport/pick_target.hpp"
#include "viewport/view_state.hpp"

namespace talvorn::app {

/// Closest approach of a ray and a segment.
struct RayApproach {
  /// Between the two closest points, mm.
  double distance = 0.0;
  /// Of the closest point along the ray from its origin, mm; never negative.
  double t = 0.0;
  /// Of the closest point on the segment: 0 at its first end, 1 at its second.
  double s = 0.0;
};

/// A segment picked at `s` (0 at end `a`, 1 at end `b`).
struct SegmentHit {
  Id id = 0;
  double s = 0.0;
  friend bool operator==(const SegmentHit&, const SegmentHit&) = default;
};

/// A deformed-shape element picked at `s` (0 at its first mesh node, 1 at its second).
struct ElementHit {
  std::size_t element = 0;
  double s = 0.0;
  friend bool operator==(const ElementHit&, const ElementHit&) = default;
};

/// Which joints a node pick may return.
using NodeFilter = std::function<bool(Id)>;

/// The closest points of the ray (origin `o`, unit direction `d`) and the segment `a`–`b`.
RayApproach ray_segment_closest(const Vec3& o, const Vec3& d, const Vec3& a, const Vec3& b);

/// Model millimetres per half screen point at depth `t` for a vertical field of view `fov` and a
/// viewport `height` points high: tan(fov / 2) · max(t, 1) / max(height, 1).
double pick_tolerance_factor(double fov, double height, double t);

/// A joint may be picked when no segment ends at it, or when one of its segments is not hidden.
bool node_visible(const Model& model, const std::set<Id>& hidden_segments, Id node);

/// The joint nearest the ray within 10 points that passes `filter`.
std::optional<Id> pick_node(const Model& model, const PickRay& ray, double fov, double height,
                            const NodeFilter& filter);
/// The segment nearest the ray within 8 points; hidden segments and segments with a missing end
/// joint are skipped.
std::optional<SegmentHit> pick_segment(const Model& model, const PickRay& ray,
                                       const std::set<Id>& hidden_segments, double fov,
                                       double height);
/// A visible joint first, else a segment that is not hidden, else nothing.
PickTarget pick_target(const Model& model, const ViewState& view, const PickRay& ray, double fov,
                       double height);

/// The joints and segments of one model revision in flat arrays with a bounding sphere per
/// segment, so that a pick on a large frame tests most segments with a few operations and
/// allocates nothing. Rebuild it when the model's revision changes.
class PickIndex {
 public:
  PickIndex() = default;
  explicit PickIndex(const Model& model);

  /// Revision of the model the index was built from.
  std::uint64_t revision() const { return revision_; }

  std::optional<Id> pick_node(const PickRay& ray, double fov, double height,
                              const NodeFilter& filter) const;
  std::optional<SegmentHit> pick_segment(const PickRay& ray, const std::set<Id>& hidden_segments,
                                         double fov, double height) const;
  /// Same answer as the free `pick_target` on the model the index was built from.
  PickTarget pick_target(const ViewState& view, const PickRay& ray, double fov,
                         double height) const;
  /// Same answer as the free `node_visible` on the model the index was built from.
  bool node_visible(const std::set<Id>& hidden_segments, Id node) const;

 private:
  struct SegmentEntry {
    Id id = 0;
    Vec3 a{};
    Vec3 b{};
    Vec3 centre{};
    double radius = 0.0;
  };
  std::uint64_t revision_ = 0;
  /// Ascending ids and their positions.
  std::vector<Id> node_ids_;
  std::vector<Vec3> node_positions_;
  /// Segments of every node, by node index: `node_segments_[node_first_[i] .. node_first_[i+1])`.
  std::vector<std::size_t> node_first_;
  std::vector<Id> node_segments_;
  /// Segments with both end joints present, ascending id.
  std::vector<SegmentEntry> segments_;
};

/// The element of the deformed shape (positions plus `scale` × displacements of `result`)
/// nearest the ray within 8 points. Elements without a row in the result (not active in its case)
/// and elements of hidden segments are skipped.
std::optional<ElementHit> pick_deformed_element(const FeMesh& mesh, const CaseResult& result,
                                                const std::set<Id>& hidden_segments,
                                                const PickRay& ray, double scale, double fov,
                                                double height);

/// The deformed shape of one case result at one deformation scale in a flat array, with a
/// bounding sphere per element, so that a pick each frame (the result tooltip) tests most of a
/// large mesh with a few operations. `pick` gives the same answer as `pick_deformed_element` on
/// the inputs the index was built from.
class DeformedPickIndex {
 public:
  DeformedPickIndex() = default;
  DeformedPickIndex(const FeMesh& mesh, const CaseResult& result, double scale);

  std::optional<ElementHit> pick(const std::set<Id>& hidden_segments, const PickRay& ray,
                                 double fov, double height) const;

 private:
  struct ElementEntry {
    std::size_t element = 0;
    Id segment = 0;
    Vec3 a{};
    Vec3 b{};
    Vec3 centre{};
    double radius = 0.0;
  };
  /// Elements with a result row, in index order.
  std::vector<ElementEntry> elements_;
};

/// What a `DeformedPickIndex` was built from.
struct DeformedPickKey {
  std::uint64_t mesh_revision = 0;
  std::uint64_t results_revision = 0;
  Id load_case = 0;
  /// Bit pattern of the deformation scale.
  std::uint64_t scale_bits = 0;
  friend bool operator==(const DeformedPickKey&, const DeformedPickKey&) = default;
};

struct DeformedPickCache {
  DeformedPickKey key;
  DeformedPickIndex index;
};

/// Distance from `p` to the segment `a`–`b` on the screen, in points.
float point_segment_distance(const std::array<float, 2>& p, const std::array<float, 2>& a,
                             const std::array<float, 2>& b);

}  // namespace talvorn::app
