// Small builders shared by the editing tests.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "talvorn/core/model.hpp"

namespace talvorn::edit_testing {

/// Adds the nodes (ids in order from `next_id`) and returns their ids.
inline std::vector<Id> add_nodes(Model& m, std::initializer_list<Vec3> positions) {
  std::vector<Id> ids;
  for (const Vec3& p : positions) ids.push_back(add_node(m, p));
  return ids;
}

/// A load case holding only a set of deactivated segments.
inline LoadCase case_deactivating(std::set<Id> ids) {
  LoadCase c;
  c.name = "cas";
  c.deactivated = std::move(ids);
  return c;
}

}  // namespace talvorn::edit_testing
