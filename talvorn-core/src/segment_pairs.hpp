// Pairs of segments whose axis-aligned boxes come within a distance of each other, found without
// testing every pair where the boxes are spread out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "talvorn/core/model.hpp"

namespace talvorn::detail {

/// Axis-aligned box of a segment, mm.
struct Box {
  Vec3 lo{};
  Vec3 hi{};
};

/// The box of a segment; a coordinate that is not a number makes that axis NaN on both sides
/// (std::min and std::max would keep or drop it depending on the argument order).
inline Box box_of(const Vec3& a, const Vec3& b) {
  Box box;
  for (int k = 0; k < 3; ++k) {
    if (std::isnan(a[k]) || std::isnan(b[k])) {
      box.lo[k] = box.hi[k] = std::numeric_limits<double>::quiet_NaN();
    } else {
      box.lo[k] = std::min(a[k], b[k]);
      box.hi[k] = std::max(a[k], b[k]);
    }
  }
  return box;
}

inline bool has_nan(const Box& box) {
  for (int k = 0; k < 3; ++k) {
    if (std::isnan(box.lo[k])) return true;
  }
  return false;
}

/// Boxes at most h apart on every axis. A coordinate that is not a number fails every comparison,
/// so such a segment meets nothing.
inline bool boxes_near(const Box& p, const Box& q, double h) {
  for (int k = 0; k < 3; ++k) {
    if (!(p.lo[k] - h <= q.hi[k]) || !(q.lo[k] - h <= p.hi[k])) return false;
  }
  return true;
}

using IndexPair = std::pair<std::uint32_t, std::uint32_t>;

/// Beyond this many nearby pairs the list would cost more memory than the pairwise loop saves.
constexpr std::size_t k_max_listed_pairs = std::size_t{1} << 22;

/// Every pair (i, j), i < j, of boxes that pass `boxes_near`, in ascending (i, j) order: the order
/// of the pairwise loop over all pairs, so that working through this list instead gives the same
/// result. Found by sorting the boxes along the axis where they spread most and sweeping. Nothing
/// when there are more than `limit`, or too many boxes to number.
inline std::optional<std::vector<IndexPair>> nearby_box_pairs(
    const std::vector<Box>& boxes, double h, std::size_t limit = k_max_listed_pairs) {
  if (boxes.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  std::vector<std::uint32_t> order;
  order.reserve(boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (!has_nan(boxes[i])) order.push_back(static_cast<std::uint32_t>(i));
  }
  if (order.empty()) return std::vector<IndexPair>{};
  // Sweep axis: the one where boxes are smallest against the room they are spread over.
  int axis = 0;
  double best = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 3; ++k) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo, extent = 0.0;
    for (const std::uint32_t i : order) {
      lo = std::min(lo, boxes[i].lo[k]);
      hi = std::max(hi, boxes[i].hi[k]);
      extent += boxes[i].hi[k] - boxes[i].lo[k];
    }
    const double crowding = (extent / static_cast<double>(order.size()) + 2.0 * h) / (hi - lo);
    if (crowding < best) {
      best = crowding;
      axis = k;
    }
  }
  std::sort(order.begin(), order.end(), [&](std::uint32_t p, std::uint32_t q) {
    return boxes[p].lo[axis] < boxes[q].lo[axis] ||
           (boxes[p].lo[axis] == boxes[q].lo[axis] && p < q);
  });
  std::vector<IndexPair> pairs;
  for (std::size_t x = 0; x < order.size(); ++x) {
    const Box& bx = boxes[order[x]];
    for (std::size_t y = x + 1; y < order.size(); ++y) {
      const Box& by = boxes[order[y]];
      // Sorted by the low side, so once one box starts beyond reach all later ones do.
      if (!(by.lo[axis] - h <= bx.hi[axis])) break;
      if (!boxes_near(bx, by, h)) continue;
      if (pairs.size() == limit) return std::nullopt;
      pairs.emplace_back(std::min(order[x], order[y]), std::max(order[x], order[y]));
    }
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

/// Calls `visit(i, j)` for every pair i < j of boxes that pass `boxes_near`, in ascending (i, j)
/// order; `visit` returns false to pass over the remaining pairs of its i.
template <class Visit>
void for_each_nearby_pair(const std::vector<Box>& boxes, double h, Visit&& visit,
                          std::size_t limit = k_max_listed_pairs) {
  if (const auto pairs = nearby_box_pairs(boxes, h, limit)) {
    std::size_t skip_first = boxes.size();  // i whose remaining pairs are passed over
    for (const auto& [i, j] : *pairs) {
      if (i == skip_first) continue;
      if (!visit(std::size_t{i}, std::size_t{j})) skip_first = i;
    }
    return;
  }
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      if (!boxes_near(boxes[i], boxes[j], h)) continue;
      if (!visit(i, j)) break;
    }
  }
}

}  // namespace talvorn::detail
