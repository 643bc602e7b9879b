// Random edit sequences on random models: whatever the order of edits, the model stays whole.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "talvorn/core/geometry_edit.hpp"
#include "talvorn/core/mesh_rule.hpp"
#include "talvorn/core/mirror.hpp"
#include "talvorn/core/straight_chain.hpp"
#include "talvorn/core/topology_edit.hpp"

namespace talvorn {
namespace {

// Missing ids the edits must never conjure into existence.
constexpr Id k_missing_node = 1'000'000;
// Both ids must stay above any id a sequence can draw, or a real record could end up carrying one.
constexpr Id k_missing_segment = 1'000'001;

// Builds random models and applies random edits to them. Every choice comes from one engine, so a
// trial depends on all draws made before it: it cannot be replayed alone, and adding or removing a
// draw changes every later trial. The standard distributions may also give other values with
// another standard library.
class Fuzzer {
 public:
  explicit Fuzzer(unsigned seed) : rng_(seed) {}

  Model random_model() {
    Model m;
    // Repeating a value in the list raises its odds: 0.5 comes up half the time, 2.0 and 0.0 a
    // quarter each.
    m.settings.weld_tolerance = pick({0.5, 0.5, 2.0, 0.0});
    const int nodes = uniform(2, 9);
    for (int i = 0; i < nodes; ++i) add_node(m, random_point());
    // With at least two nodes and one segment, the pickers below find real records, so the
    // references drawn for cases, sensors and configurations start out valid.
    const int segments = uniform(1, 12);
    for (int i = 0; i < segments; ++i) {
      const Id a = any_node(m), b = chance(0.08) ? a : any_node(m);  // files can hold loops
      add_segment(m, a, b);
    }
    for (int c = uniform(0, 3); c > 0; --c) {
      LoadCase lc;
      lc.name = "cas";
      // Draws are independent, so a case can support the same node twice or support two nodes that
      // a later merge brings together.
      for (int i = uniform(0, 3); i > 0; --i) lc.supports.push_back(Support{any_node(m), {}});
      for (int i = uniform(0, 4); i > 0; --i) {
        switch (uniform(0, 2)) {
          case 0:
            lc.loads.push_back(NodalForce{any_node(m), {1, 2, 3}});
            break;
          case 1:
            lc.loads.push_back(NodalMoment{any_node(m), {1, 2, 3}});
            break;
          default:
            lc.loads.push_back(Distributed{any_segment(m), {0, 0, -1}, LoadFrame::Global});
        }
      }
      for (int i = uniform(0, 3); i > 0; --i) lc.deactivated.insert(any_segment(m));
      add_load_case(m, lc);
    }
    for (int i = uniform(0, 2); i > 0; --i) m.sensors.push_back(Sensor{"capteur", any_node(m)});
    for (int i = uniform(0, 2); i > 0; --i) {
      Configuration conf{"variante", {}};
      for (int j = uniform(1, 3); j > 0; --j) conf.deactivated.insert(any_segment(m));
      m.configurations.push_back(conf);
    }
    return m;
  }

  /// Applies one random edit and returns its name for the failure trace.
  std::string random_edit(Model& m) {
    // One draw in ten names a missing record to exercise the refusals. The pickers also return the
    // missing id once the model has run out of nodes or segments.
    const Id seg = chance(0.1) ? k_missing_segment : any_segment(m);
    const Id node = chance(0.1) ? k_missing_node : any_node(m);
    const Id other = any_node(m);
    // Includes both ends, a point very near one end and values outside 0 to 1.
    const double t = pick({0.5, 0.25, 0.001, 0.0, 1.0, -0.5, 1.5});
    std::ostringstream name;
    switch (uniform(0, 13)) {
      case 0:
        delete_segment(m, seg);
        name << "delete_segment " << seg;
        break;
      case 1:
        delete_node(m, node);
        name << "delete_node " << node;
        break;
      case 2:
        // other and node can be the same, in which case merge_nodes returns without changing
        // anything.
        merge_nodes(m, other, node);
        name << "merge_nodes " << other << " " << node;
        break;
      case 3:
        dissolve_node(m, node);
        name << "dissolve_node " << node;
        break;
      case 4: {
        // Read before the cut, because a successful split must give the first free id to the new
        // node and the next one to a segment.
        const Id k = m.next_id;
        const auto cut = split_segment(m, seg, t);
        if (cut) {
          // EXPECT is needed here: the fatal ASSERT forms only work in functions returning void,
          // and this one returns a string.
          EXPECT_EQ(*cut, k);
          EXPECT_TRUE(m.segments.contains(k + 1));
        }
        name << "split_segment " << seg << " " << t;
        break;
      }
      case 5:
        split_segment_at_projection(m, node, seg);
        name << "split_at_projection";
        break;
      case 6:
        move_node_onto_segment(m, node, seg, t);
        name << "move_node_onto_segment";
        break;
      case 7:
        extend_segment_to(m, node, seg);
        name << "extend_segment_to " << node;
        break;
      case 8:
        add_node_at(m, random_point());
        name << "add_node_at";
        break;
      case 9: {
        std::vector<Id> ids;
        for (int i = uniform(1, 4); i > 0; --i)
          ids.push_back(chance(0.1) ? k_missing_segment : any_segment(m));
        mirror_segments(m, ids, static_cast<MirrorPlane>(uniform(0, 2)));
        name << "mirror_segments";
        break;
      }
      case 10:
        select_straight_chain(m, seg, k_straight_chain_tolerance);
        name << "chain";
        break;
      case 11:
        set_mesh_rule(m, static_cast<std::uint32_t>(uniform(0, 5)), pick({0.0, 50.0, 0.0}));
        name << "set_mesh_rule";
        break;
      case 12:
        apply_mesh_rule_to_all(m);
        name << "apply_mesh_rule_to_all";
        break;
      default: {
        const Id a = any_node(m), b = any_node(m);
        // Once every node is deleted any_node returns the missing id, and the test itself would
        // then build a segment that ends nowhere. Equal ids are allowed through, so loops can
        // appear.
        if (m.nodes.contains(a) && m.nodes.contains(b)) add_segment(m, a, b);
        name << "add_segment";
      }
    }
    return name.str();
  }

 private:
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  double pick(std::initializer_list<double> values) {
    // The list must not be empty, or the upper bound would fall below the lower one.
    return *(values.begin() + uniform(0, static_cast<int>(values.size()) - 1));
  }
  // A coarse grid so that coincident, aligned and mirrored points are common.
  Vec3 random_point() {
    // Each coordinate is a multiple of 50 from -150 to 150, sometimes shifted by 0.3 or -0.2. Two
    // points on the same grid spot can thus differ by 0, 0.2, 0.3 or about 0.5 on an axis, close
    // to the 0.5 weld tolerance.
    auto c = [&] { return 50.0 * uniform(-3, 3) + pick({0.0, 0.0, 0.3, -0.2}); };
    return {c(), c(), c()};
  }
  Id any_node(const Model& m) {
    // Without this test the index range would be 0 to -1, which the distribution does not accept.
    if (m.nodes.empty()) return k_missing_node;
    auto it = m.nodes.begin();
    std::advance(it, uniform(0, static_cast<int>(m.nodes.size()) - 1));
    return it->first;
  }
  Id any_segment(const Model& m) {
    if (m.segments.empty()) return k_missing_segment;
    auto it = m.segments.begin();
    std::advance(it, uniform(0, static_cast<int>(m.segments.size()) - 1));
    return it->first;
  }

  std::mt19937 rng_;
};

/// Every id a record names exists; returns the first breach found, empty when whole.
std::string breach(const Model& m) {
  // Breaches accumulate, so one failure message lists all that were found.
  std::ostringstream out;
  auto node_ok = [&](Id id) { return m.nodes.contains(id); };
  auto seg_ok = [&](Id id) { return m.segments.contains(id); };
  for (const auto& [id, seg] : m.segments) {
    if (!node_ok(seg.a) || !node_ok(seg.b)) out << "segment " << id << " ends at a missing node; ";
  }
  for (const auto& [id, c] : m.cases) {
    for (const Support& s : c.supports) {
      if (!node_ok(s.node)) out << "case " << id << " supports missing node " << s.node << "; ";
    }
    for (const Load& load : c.loads) {
      if (const auto* f = std::get_if<NodalForce>(&load); f && !node_ok(f->node)) out << "force; ";
      if (const auto* mo = std::get_if<NodalMoment>(&load); mo && !node_ok(mo->node))
        out << "moment; ";
      if (const auto* d = std::get_if<Distributed>(&load); d && !seg_ok(d->segment))
        out << "distributed; ";
    }
    for (Id s : c.deactivated) {
      if (!seg_ok(s)) out << "case " << id << " deactivates missing " << s << "; ";
    }
  }
  for (const Sensor& s : m.sensors) {
    if (!node_ok(s.node)) out << "sensor on missing node " << s.node << "; ";
  }
  for (const Configuration& c : m.configurations) {
    for (Id s : c.deactivated) {
      if (!seg_ok(s)) out << "configuration names missing " << s << "; ";
    }
  }
  return out.str();
}

template <class Map>
void collect_keys(const Map& map, std::set<Id>& into) {
  for (const auto& entry : map) into.insert(entry.first);
}

// The ids of all five maps go into one set, so an id freed by a deleted node and later given to a
// segment counts as reused.
std::set<Id> all_keys(const Model& m) {
  std::set<Id> keys;
  collect_keys(m.nodes, keys);
  collect_keys(m.segments, keys);
  collect_keys(m.sections, keys);
  collect_keys(m.materials, keys);
  collect_keys(m.cases, keys);
  return keys;
}

TEST(EditProperties, RandomSequencesKeepTheModelWhole) {
  constexpr int k_models = 3000;
  constexpr int k_edits = 16;
  Fuzzer fuzz(20261215);
  for (int trial = 0; trial < k_models; ++trial) {
    Model m = fuzz.random_model();
    // Checking the starting model first separates a fault of the generator from one caused by an
    // edit.
    ASSERT_EQ(breach(m), "") << "generator, trial " << trial;
    // Holds every id seen since the trial began, including those of deleted records, while before
    // below holds only the ids present when the step starts.
    std::set<Id> ever = all_keys(m);
    std::vector<std::string> history;
    for (int step = 0; step < k_edits; ++step) {
      const Id next_before = m.next_id;
      const auto revision_before = m.revision;
      const std::set<Id> before = all_keys(m);
      // The edit is recorded before the checks run, so a failure trace ends with the edit that
      // caused it.
      history.push_back(fuzz.random_edit(m));
      // The text is built only on failure, since the streamed part of an ASSERT is not evaluated
      // otherwise.
      auto trace = [&] {
        std::string s = "trial " + std::to_string(trial) + ":";
        for (const auto& h : history) s += " / " + h;
        return s;
      };
      const std::string broken = breach(m);
      ASSERT_EQ(broken, "") << trace();
      ASSERT_GE(m.next_id, next_before) << trace();
      // Equality is allowed because a refused edit may leave the revision as it was.
      ASSERT_GE(m.revision, revision_before) << trace();
      ASSERT_FALSE(m.nodes.contains(k_missing_node)) << trace();
      for (Id id : all_keys(m)) {
        ASSERT_LT(id, m.next_id) << trace();
        if (before.contains(id)) continue;
        // A record that was not there a moment ago must carry a freshly drawn id.
        ASSERT_GE(id, next_before) << "id " << id << " reused; " << trace();
        // If id 5 is deleted at one step and returns at a later one, it is absent from before but
        // still in ever, so the insert fails.
        ASSERT_TRUE(ever.insert(id).second) << trace();
      }
    }
  }
}

}  // namespace
}  // namespace talvorn
