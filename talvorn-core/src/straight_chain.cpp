/*
 * Grows a set of segments out of both ends of a starting one, taking at each node the segment that
 * bends least while that bend stays within the limit. Both walks share the node index and the
 * growing set, so a segment taken by the first is closed to the second.
 */
#include "talvorn/core/straight_chain.hpp"

#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "edit_support.hpp"

namespace talvorn {

using namespace edit_detail;

std::set<Id> select_straight_chain(const Model& model, Id s, double angle) {
  const Segment* start = find_record(model.segments, s);
  if (!start) return {};
  std::set<Id> chain{s};
  const double c = std::cos(angle);
  std::map<Id, std::vector<Id>> at_node;
  for (const auto& [id, seg] : model.segments) {
    at_node[seg.a].push_back(id);
    at_node[seg.b].push_back(id);
  }

  auto walk = [&](Id previous, Id current) {
    for (;;) {
      const Vec3* pc = node_pos(model, current);
      const Vec3* pp = node_pos(model, previous);
      if (!pc || !pp) return;
      const Vec3 d = sub(*pc, *pp);
      const double ld = norm(d);
      // Written negated so that a NaN length stops the walk too, before the division.
      if (!(ld > 1e-12)) return;
      // Compared as cosines of unit directions, so that a limit given as an exact cosine holds.
      const Vec3 du{d[0] / ld, d[1] / ld, d[2] / ld};
      const auto list = at_node.find(current);
      if (list == at_node.end()) return;
      std::optional<Id> best;
      Id best_far = 0;
      double best_cos = 0.0;
      for (Id id : list->second) {
        // Skipping members stops the walk from turning back and makes it end on a closed loop.
        if (chain.contains(id)) continue;
        const Segment& seg = model.segments.at(id);
        const Id far = seg.a == current ? seg.b : seg.a;
        const Vec3* po = node_pos(model, far);
        if (!po) continue;
        const Vec3 e = sub(*po, *pc);
        const double le = norm(e);
        if (!(le > 1e-12)) continue;
        const double cosine = dot(du, Vec3{e[0] / le, e[1] / le, e[2] / le});
        // On equal cosines the segment listed first at the node stays.
        if (!best || cosine > best_cos) {
          best = id;
          best_far = far;
          best_cos = cosine;
        }
      }
      // The bend is measured from the previous segment, not the first: with a limit of 0.1 rad,
      // ten bends of 0.05 pass and turn the chain by 0.5.
      if (!best || !(best_cos >= c)) return;
      chain.insert(*best);
      previous = current;
      current = best_far;
    }
  };
  walk(start->a, start->b);
  walk(start->b, start->a);
  return chain;
}

}  // namespace talvorn
