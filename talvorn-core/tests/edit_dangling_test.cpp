// Segments ending at a node that does not exist (a damaged or hand-edited file): every edit skips
// or refuses them and never brings the missing node into being.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "talvorn/core/geometry_edit.hpp"
#include "talvorn/core/mesh_rule.hpp"
#include "talvorn/core/mirror.hpp"
#include "talvorn/core/straight_chain.hpp"
#include "talvorn/core/topology_edit.hpp"

namespace talvorn {
namespace {

// No node may carry these ids, so they must stay well above the handful of ids an edit can draw
// here.
constexpr Id k_gone_a = 900, k_gone_b = 901, k_gone_c = 902;

// One sound segment n1-n2 and three damaged ones: missing at its second end, at its first end, and
// at both. n2 joins the sound segment to a damaged one, n3 holds a single damaged one, and two
// damaged segments name the same missing node.
struct Damaged {
  Model m;
  Id n1 = 0, n2 = 0, n3 = 0;
  Id good = 0, to_gone = 0, from_gone = 0, both_gone = 0;
  Damaged() {
    n1 = add_node(m, {0, 0, 0});
    n2 = add_node(m, {100, 0, 0});
    n3 = add_node(m, {100, 100, 0});
    good = add_segment(m, n1, n2);
    to_gone = add_segment(m, n2, k_gone_a);
    from_gone = add_segment(m, k_gone_b, n3);
    both_gone = add_segment(m, k_gone_b, k_gone_c);
  }
};

TEST(EditsOnDanglingSegments, NeverCreateTheMissingNodes) {
  using Edit = std::function<void(Damaged&, Id seg)>;
  // Return values are ignored, since an edit may either refuse or act; only the resulting model is
  // judged. Dissolving n2, for example, finds far ends n1 and 900, and joining them would leave a
  // segment ending nowhere, so dissolve_node refuses. Merging into the missing node returns at
  // once because the node to keep does not exist.
  const std::vector<std::pair<std::string, Edit>> edits = {
      {"delete_segment", [](Damaged& d, Id s) { delete_segment(d.m, s); }},
      {"delete_node", [](Damaged& d, Id) { delete_node(d.m, d.n2); }},
      {"merge_nodes", [](Damaged& d, Id) { merge_nodes(d.m, d.n1, d.n2); }},
      {"merge_nodes into missing", [](Damaged& d, Id) { merge_nodes(d.m, k_gone_a, d.n2); }},
      {"dissolve_node n2", [](Damaged& d, Id) { dissolve_node(d.m, d.n2); }},
      {"dissolve_node n3", [](Damaged& d, Id) { dissolve_node(d.m, d.n3); }},
      {"split_segment", [](Damaged& d, Id s) { split_segment(d.m, s, 0.5); }},
      {"split_at_projection", [](Damaged& d, Id s) { split_segment_at_projection(d.m, d.n3, s); }},
      {"move_node_onto_segment",
       [](Damaged& d, Id s) { move_node_onto_segment(d.m, d.n3, s, 0.5); }},
      {"extend to", [](Damaged& d, Id s) { extend_segment_to(d.m, d.n1, s); }},
      {"extend from n3", [](Damaged& d, Id) { extend_segment_to(d.m, d.n3, d.good); }},
      {"extend from n2", [](Damaged& d, Id) { extend_segment_to(d.m, d.n2, d.good); }},
      {"add_node_at",
       [](Damaged& d, Id) {
         add_node_at(d.m, {100, 50, 0});
       }},
      {"mirror",
       [](Damaged& d, Id s) {
         // The damaged segment is passed together with the sound one, so the edit cannot pass
         // merely by having nothing whole to work on.
         mirror_segments(d.m, {s, d.good}, MirrorPlane::Yz);
       }},
      {"chain", [](Damaged& d, Id s) { select_straight_chain(d.m, s, 3.2); }},
      {"apply_mesh_rule_to_all", [](Damaged& d, Id) { apply_mesh_rule_to_all(d.m); }},
      {"set_mesh_rule", [](Damaged& d, Id) { set_mesh_rule(d.m, 3, 10.0); }},
  };
  for (const auto& [name, edit] : edits) {
    for (int which = 0; which < 3; ++which) {
      // A fresh model for each edit and each damaged segment keeps one edit's changes from hiding
      // the next one's.
      Damaged d;
      const Id seg = which == 0 ? d.to_gone : which == 1 ? d.from_gone : d.both_gone;
      SCOPED_TRACE(name + " on segment " + std::to_string(seg));
      const auto segments_before = d.m.segments.size();
      edit(d, seg);
      for (Id gone : {k_gone_a, k_gone_b, k_gone_c}) EXPECT_FALSE(d.m.nodes.contains(gone));
      // No edit may add a segment that ends nowhere.
      std::size_t dangling = 0;
      for (const auto& [id, s] : d.m.segments) {
        if (!d.m.nodes.contains(s.a) || !d.m.nodes.contains(s.b)) ++dangling;
      }
      // The model starts with three such segments. Edits may delete some, so this is an upper
      // bound.
      EXPECT_LE(dangling, 3u);
      EXPECT_LE(d.m.segments.size(), segments_before + 3);
    }
  }
}

TEST(EditsOnDanglingSegments, CuttingOrMirroringThemIsRefused) {
  Damaged d;
  // The three segments share one model, which works because each refusal is checked to leave it
  // equal to the copy taken before.
  for (Id s : {d.to_gone, d.from_gone, d.both_gone}) {
    SCOPED_TRACE(s);
    const Model before = d.m;
    EXPECT_FALSE(split_segment(d.m, s, 0.5));
    EXPECT_FALSE(split_segment_at_projection(d.m, d.n1, s));
    EXPECT_FALSE(move_node_onto_segment(d.m, d.n1, s, 0.5));
    EXPECT_FALSE(extend_segment_to(d.m, d.n1, s));
    EXPECT_EQ(d.m, before);
    // The mirror has no failure value; a refusal shows as a report with nothing created or
    // updated.
    const MirrorReport r = mirror_segments(d.m, {s}, MirrorPlane::Xy);
    EXPECT_TRUE(r.created.empty() && r.updated.empty());
  }
}

}  // namespace
}  // namespace talvorn
