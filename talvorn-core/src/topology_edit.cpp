#include "talvorn/core/topology_edit.hpp"

#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "edit_support.hpp"

namespace talvorn {

using namespace edit_detail;

void delete_segment(Model& model, Id s) {
  model.segments.erase(s);
  for (auto& [id, load_case] : model.cases) {
    std::erase_if(load_case.loads, [s](const Load& load) {
      const auto* d = std::get_if<Distributed>(&load);
      return d && d->segment == s;
    });
  }
  // A configuration naming a deleted segment would silently name nothing, or a later segment if
  // ids were ever recycled by a file; drop it with the segment as the cases do.
  for_each_deactivated_set(model, [s](std::set<Id>& set) { set.erase(s); });
  ++model.revision;
}

void delete_node(Model& model, Id n) {
  std::vector<Id> attached;
  for (const auto& [id, seg] : model.segments) {
    if (seg.a == n || seg.b == n) attached.push_back(id);
  }
  for (Id s : attached) delete_segment(model, s);
  model.nodes.erase(n);
  for (auto& [id, load_case] : model.cases) {
    std::erase_if(load_case.supports, [n](const Support& sup) { return sup.node == n; });
    std::erase_if(load_case.loads, [n](const Load& load) {
      if (const auto* f = std::get_if<NodalForce>(&load)) return f->node == n;
      if (const auto* m = std::get_if<NodalMoment>(&load)) return m->node == n;
      return false;
    });
  }
  // A sensor on a vanished node could only ever read nothing.
  std::erase_if(model.sensors, [n](const Sensor& sensor) { return sensor.node == n; });
  ++model.revision;
}

void merge_nodes(Model& model, Id keep, Id remove) {
  if (keep == remove || !model.nodes.contains(keep) || !model.nodes.contains(remove)) return;
  std::vector<Id> collapsed;
  for (auto& [id, seg] : model.segments) {
    if (seg.a == remove) seg.a = keep;
    if (seg.b == remove) seg.b = keep;
    if (seg.a == seg.b) collapsed.push_back(id);
  }
  for (Id s : collapsed) delete_segment(model, s);
  for (auto& [id, load_case] : model.cases) {
    std::vector<Support> supports;
    supports.reserve(load_case.supports.size());
    bool kept_one = false;
    for (Support& sup : load_case.supports) {
      if (sup.node == remove) sup.node = keep;
      if (sup.node == keep) {
        if (kept_one) continue;  // the first support listed on the merged node wins
        kept_one = true;
      }
      supports.push_back(std::move(sup));
    }
    load_case.supports = std::move(supports);
    for (Load& load : load_case.loads) {
      if (auto* f = std::get_if<NodalForce>(&load); f && f->node == remove) f->node = keep;
      if (auto* m = std::get_if<NodalMoment>(&load); m && m->node == remove) m->node = keep;
    }
  }
  for (Sensor& sensor : model.sensors) {
    if (sensor.node == remove) sensor.node = keep;
  }
  model.nodes.erase(remove);
  ++model.revision;
}

DissolveOutcome dissolve_node(Model& model, Id n) {
  using Kind = DissolveOutcome::Kind;
  if (!model.nodes.contains(n)) return {Kind::Refused, 0};
  std::vector<Id> attached;
  for (const auto& [id, seg] : model.segments) {
    if (seg.a == n || seg.b == n) attached.push_back(id);
  }
  if (attached.empty()) {
    delete_node(model, n);
    return {Kind::RemovedIsolated, 0};
  }
  if (attached.size() == 1) {
    delete_node(model, n);
    return {Kind::RemovedWithSegments, 0};
  }
  if (attached.size() > 2) return {Kind::Refused, 0};

  const Id s1 = attached[0];
  const Id s2 = attached[1];
  const Segment first = model.segments.at(s1);
  const Segment& second = model.segments.at(s2);
  const Id f1 = first.a != n ? first.a : first.b;
  const Id f2 = second.a != n ? second.a : second.b;
  // A segment looping on n has n as its far end: joined to the other segment it would leave a
  // segment ending at the node about to be deleted (two loops simply go with the node). A far end
  // that is not a node would leave one ending nowhere.
  if ((f1 == n) != (f2 == n)) return {Kind::Refused, 0};
  if (f1 != f2 && (!model.nodes.contains(f1) || !model.nodes.contains(f2))) {
    return {Kind::Refused, 0};
  }

  std::vector<std::set<Id>*> both;
  for_each_deactivated_set(model, [&](std::set<Id>& set) {
    if (set.contains(s1) && set.contains(s2)) both.push_back(&set);
  });

  delete_segment(model, s1);
  delete_segment(model, s2);
  delete_node(model, n);
  if (f1 == f2) return {Kind::RemovedWithSegments, 0};

  const Id joined = take_id(model);
  Segment seg = first;
  seg.a = f1;
  seg.b = f2;
  model.segments.emplace(joined, std::move(seg));
  // The sets were only pruned of s1 and s2 in between, so the pointers still name live sets (no
  // case or configuration was added or removed).
  for (std::set<Id>* set : both) set->insert(joined);
  ++model.revision;
  return {Kind::Joined, joined};
}

}  // namespace talvorn
