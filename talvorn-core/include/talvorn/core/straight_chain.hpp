// Finding the straight member a segment belongs to: the run of nearly aligned segments continuing
// it at both ends.
#pragma once

#include <set>

#include "talvorn/core/model.hpp"

namespace talvorn {

/// The viewport's tolerance for a straight member: 35 degrees, in radians.
inline constexpr double k_straight_chain_tolerance = 0.6108652381980153;

/// Segment `s` and the segments reached from each of its ends by following, node after node, the
/// best-aligned continuation whose direction is within `angle` radians of the previous one. Empty
/// when `s` is not a segment. Reads only.
std::set<Id> select_straight_chain(const Model& model, Id s, double angle);

}  // namespace talvorn
