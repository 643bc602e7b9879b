// A uniform grid over a fixed set of points, for finding every point within one cell size of
// another without comparing all pairs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "talvorn/core/model.hpp"

namespace talvorn::detail {

/// Grid cell of one coordinate. Ordinarily `value` is ⌊x / cell⌋. Where that quotient cannot be
/// held exactly as an integer (|x / cell| ≥ 2⁶²) the coordinate's own bits are the key instead
/// (`exact`): there two distinct doubles lie more than a cell size apart, so only points with the
/// very same coordinate can be neighbours, and they share the key. Saturating every such point into
/// one end cell would instead pile them all into a single bucket.
struct AxisCell {
  std::int64_t value = 0;
  bool exact = false;
  friend bool operator==(const AxisCell&, const AxisCell&) = default;
};

/// Cell of coordinate `x` (finite) on a grid of size `cell` mm (positive).
AxisCell axis_cell(double x, double cell);

struct CellKey {
  std::array<AxisCell, 3> axes{};
  friend bool operator==(const CellKey&, const CellKey&) = default;
};

struct CellKeyHash {
  std::size_t operator()(const CellKey& key) const noexcept;
};

/// Inclusive range of cells, on one axis, that can hold a coordinate within `cell` of `x`: the cell
/// and its neighbours either side, widened to the cells of x ± cell so that rounding of the
/// quotient never hides a neighbour lying at exactly one cell size.
struct AxisRange {
  AxisCell lo;
  std::int64_t count = 1;  ///< cells lo.value, lo.value + 1, ... (1 when `lo.exact`)
};
AxisRange axis_range(double x, double cell);

/// The points are given once; indices refer to the vector given. Points with a coordinate that is
/// not finite are left out: their distance to anything is not a number, so they are never within
/// any radius of another point.
class SpatialHash {
 public:
  SpatialHash(const std::vector<Vec3>& points, double cell);

  /// Calls `visit(index)` for every point in the cells that may hold points within one cell size of
  /// `p`: cells by x, then y, then z, each ascending; within a cell, indices ascending. The caller
  /// tests the distance itself.
  template <class Visit>
  void for_each_candidate(const Vec3& p, Visit&& visit) const {
    if (!finite(p)) return;
    const AxisRange rx = axis_range(p[0], cell_);
    const AxisRange ry = axis_range(p[1], cell_);
    const AxisRange rz = axis_range(p[2], cell_);
    CellKey key;
    for (std::int64_t ix = 0; ix < rx.count; ++ix) {
      key.axes[0] = {rx.lo.value + ix, rx.lo.exact};
      for (std::int64_t iy = 0; iy < ry.count; ++iy) {
        key.axes[1] = {ry.lo.value + iy, ry.lo.exact};
        for (std::int64_t iz = 0; iz < rz.count; ++iz) {
          key.axes[2] = {rz.lo.value + iz, rz.lo.exact};
          const auto it = cells_.find(key);
          if (it == cells_.end()) continue;
          for (std::size_t k = start_[it->second]; k < start_[it->second + 1]; ++k) {
            visit(members_[k]);
          }
        }
      }
    }
  }

  static bool finite(const Vec3& p);

 private:
  double cell_;
  std::unordered_map<CellKey, std::size_t, CellKeyHash> cells_;
  /// Members of cell c are members_[start_[c] .. start_[c + 1]), ascending.
  std::vector<std::size_t> start_;
  std::vector<std::size_t> members_;
};

}  // namespace talvorn::detail
