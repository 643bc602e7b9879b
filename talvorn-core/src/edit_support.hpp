// Small helpers shared by the editing operations: vector arithmetic and the deactivated sets that
// must follow segments when they are cut, joined or mirrored.
#pragma once

#include <cmath>
#include <vector>

#include "talvorn/core/model.hpp"

namespace talvorn::edit_detail {

inline Vec3 sub(const Vec3& p, const Vec3& q) { return {p[0] - q[0], p[1] - q[1], p[2] - q[2]}; }
inline Vec3 add(const Vec3& p, const Vec3& q) { return {p[0] + q[0], p[1] + q[1], p[2] + q[2]}; }
inline Vec3 scale(const Vec3& p, double s) { return {p[0] * s, p[1] * s, p[2] * s}; }
inline double dot(const Vec3& p, const Vec3& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; }
inline double norm(const Vec3& p) { return std::sqrt(dot(p, p)); }

inline Id take_id(Model& model) { return model.next_id++; }

/// Position of node `id`, or nullptr when it is not a node.
inline const Vec3* node_pos(const Model& model, Id id) {
  const Node* node = find_record(model.nodes, id);
  return node ? &node->pos : nullptr;
}

/// Every deactivated set a segment can sit in: the load cases' (ascending id) and then the
/// configurations' (list order). A configuration removes segments just as a case does, so both must
/// follow a segment through the same edits.
template <class F>
void for_each_deactivated_set(Model& model, F&& f) {
  for (auto& [id, load_case] : model.cases) f(load_case.deactivated);
  for (auto& configuration : model.configurations) f(configuration.deactivated);
}

/// Adds `added` to every deactivated set that holds `source`.
inline void deactivate_with(Model& model, Id source, Id added) {
  for_each_deactivated_set(model, [&](std::set<Id>& set) {
    if (set.contains(source)) set.insert(added);
  });
}

}  // namespace talvorn::edit_detail
