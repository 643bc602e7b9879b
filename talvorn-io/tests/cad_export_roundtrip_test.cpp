// The written STEP and IGES wireframes read back through our own readers to the same wireframe.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "export_test_frame.hpp"
#include "talvorn/io/iges_export.hpp"
#include "talvorn/io/step_export.hpp"
#include "talvorn/io/wireframe.hpp"

namespace talvorn::io {
namespace {

struct Wire {
  std::vector<std::array<Vec3, 2>> lines;
  std::vector<Vec3> points;
};

// What the writers must carry: segments with two distinct finite ends, then free nodes.
Wire wire_of(const Model& m) {
  Wire w;
  std::set<Id> used;
  for (const auto& [id, s] : m.segments) {
    used.insert(s.a);
    used.insert(s.b);
    const Node* a = find_record(m.nodes, s.a);
    const Node* b = find_record(m.nodes, s.b);
    if (a && b && a->pos != b->pos) w.lines.push_back({a->pos, b->pos});
  }
  for (const auto& [id, n] : m.nodes) {
    if (!used.count(id)) w.points.push_back(n.pos);
  }
  return w;
}

Wire read_back(const std::string& name, const std::string& text) {
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  const auto imported = import_file(name, bytes);
  EXPECT_TRUE(imported.has_value()) << import_error_text(imported.error());
  Wire w;
  if (!imported) return w;
  for (const auto& warning : imported->warnings) ADD_FAILURE() << name << ": " << warning;
  EXPECT_TRUE(imported->unsupported.empty()) << name << ": " << imported->unsupported.front().first;
  for (const Curve& c : imported->curves) {
    if (const auto* l = std::get_if<Line>(&c)) {
      w.lines.push_back({l->a, l->b});
    } else if (const auto* p = std::get_if<Polyline>(&c); p && p->points.size() == 2) {
      w.lines.push_back({p->points[0], p->points[1]});
    } else {
      ADD_FAILURE() << name << ": a curve that is not a straight two-point line";
    }
  }
  w.points = imported->points;
  return w;
}

// Six decimals are written: the read-back is exact to half a micrometre.
void expect_same(const Wire& got, const Wire& want) {
  ASSERT_EQ(got.lines.size(), want.lines.size());
  ASSERT_EQ(got.points.size(), want.points.size());
  auto near = [](const Vec3& p, const Vec3& q) {
    for (int i = 0; i < 3; ++i) {
      if (!(std::fabs(p[i] - q[i]) <= 5e-7 * std::max(1.0, std::fabs(q[i])))) return false;
    }
    return true;
  };
  for (std::size_t i = 0; i < want.lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    EXPECT_TRUE(near(got.lines[i][0], want.lines[i][0]) && near(got.lines[i][1], want.lines[i][1]));
  }
  for (std::size_t i = 0; i < want.points.size(); ++i) {
    SCOPED_TRACE("point " + std::to_string(i));
    EXPECT_TRUE(near(got.points[i], want.points[i]));
  }
}

TEST(CadExportRoundTrip, OwnReadersGetTheSameWireframe) {
  auto f = test::make_frame();
  // Long and negative coordinates, fine decimals and a second free node.
  const Id far = add_node(f.model, {123456.789012, -2000.5, 3000.25});
  add_segment(f.model, f.base_right, far);
  add_node(f.model, {-0.125, 7, 1e-3});
  struct Case {
    const char* what;
    Model model;
  };
  Model awkward = f.model;
  // Left out by both writers: a zero-length segment and a segment to a missing node (whose
  // existing end is then no free point either).
  add_segment(awkward, f.top_left, add_node(awkward, {0, 0, 1000}));
  Segment dangling;
  dangling.a = f.lone;
  dangling.b = 4242;
  awkward.segments[awkward.next_id++] = dangling;
  for (const Case& c : std::vector<Case>{{"frame", f.model}, {"awkward", awkward}}) {
    SCOPED_TRACE(c.what);
    const Wire want = wire_of(c.model);
    expect_same(read_back("modele.stp",
                          write_step_wireframe(c.model, "cadre d'essai \\ 1.stp", "2026-12-14T14:05:30")),
                want);
    expect_same(read_back("modele.igs", write_iges(c.model, "cadre, d'essai; 1.igs", "20261214.140530")),
                want);
  }
}

}  // namespace
}  // namespace talvorn::io
