// The STEP and IGES wireframes of the shared frame: golden files, and an OpenCASCADE-based
// reader (gmsh) opening them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

#include "export_test_frame.hpp"
#include "export_test_tools.hpp"
#include "talvorn/io/iges_export.hpp"
#include "talvorn/io/step_export.hpp"

namespace talvorn::io {
namespace {

TEST(CadExport, FrameGoldenFiles) {
  const auto f = test::make_frame();
  test::expect_golden("frame.stp", write_step_wireframe(f.model, "frame.stp", "2026-12-14T14:05:30"));
  test::expect_golden("frame.igs", write_iges(f.model, "frame.igs", "20261214.140530"));
}

// Prints the curves' end points and the free points that OpenCASCADE finds, rounded to 1e-6 mm.
constexpr const char* k_gmsh_check = R"PY(
import sys, gmsh
gmsh.initialize(["gmsh"], readConfigFiles=False)
gmsh.option.setNumber("General.Terminal", 0)
gmsh.option.setNumber("Geometry.OCCFixDegenerated", 0)
gmsh.option.setNumber("Geometry.OCCFixSmallEdges", 0)
ents = gmsh.model.occ.importShapes(sys.argv[1], highestDimOnly=False)
gmsh.model.occ.synchronize()
def pt(tag):
    x = gmsh.model.getValue(0, tag, [])
    return "(%s)" % ",".join("%.6f" % (round(c, 6) + 0.0) for c in x)
curves = sorted(t for d, t in gmsh.model.getEntities(1))
ends = set()
lines = []
for c in curves:
    _, down = gmsh.model.getAdjacencies(1, c)
    ends.update(down)
    lines.append("curve " + " ".join(sorted(pt(t) for t in down)))
free = sorted(pt(t) for d, t in gmsh.model.getEntities(0) if t not in ends)
for l in sorted(lines):
    print(l)
for p in free:
    print("point " + p)
gmsh.finalize()
)PY";

std::string expected_wireframe(const Model& m) {
  // One sorted line per segment, then the free nodes, as the check prints them.
  auto pt = [](const Vec3& p) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "(%.6f,%.6f,%.6f)", p[0] + 0.0, p[1] + 0.0, p[2] + 0.0);
    return std::string(buf);
  };
  std::vector<std::string> curves;
  std::set<Id> used;
  for (const auto& [id, s] : m.segments) {
    std::string p = pt(m.nodes.at(s.a).pos), q = pt(m.nodes.at(s.b).pos);
    if (q < p) std::swap(p, q);
    curves.push_back("curve " + p + " " + q);
    used.insert(s.a);
    used.insert(s.b);
  }
  std::sort(curves.begin(), curves.end());
  std::string out;
  for (const auto& c : curves) out += c + "\n";
  std::vector<std::string> free;
  for (const auto& [id, n] : m.nodes) {
    if (!used.count(id)) free.push_back("point " + pt(n.pos));
  }
  std::sort(free.begin(), free.end());
  for (const auto& p : free) out += p + "\n";
  return out;
}

TEST(CadExport, OpenCascadeReadsStepAndIges) {
  if (!test::python_has("gmsh")) GTEST_SKIP() << "python3-gmsh is not installed";
  auto f = test::make_frame();
  // Long coordinates make the IGES parameter text run over two lines; a number cut across them
  // is misread by OpenCASCADE (3000.25 cut after "300" reads as 300), so lines end at delimiters.
  const Id far = add_node(f.model, {123456.789012, -2000.5, 3000.25});
  const Id s = add_segment(f.model, f.base_right, far);
  add_node(f.model, {-0.125, 7, 1e-3});
  test::TempDir dir("cad");
  test::write_text(dir.path() / "frame.stp", write_step_wireframe(f.model, "frame.stp", "2026-12-14T14:05:30"));
  const std::string iges = write_iges(f.model, "frame.igs", "20261214.140530");
  ASSERT_NE(iges.find("-2000.500000,   "), std::string::npos) << iges;
  test::write_text(dir.path() / "frame.igs", iges);
  (void)s;
  const std::string want = expected_wireframe(f.model);
  for (const char* file : {"frame.stp", "frame.igs"}) {
    SCOPED_TRACE(file);
    const auto r = test::run_python(dir.path(), k_gmsh_check, (dir.path() / file).string());
    ASSERT_EQ(r.status, 0) << r.output;
    std::string got;
    std::istringstream lines(r.output);
    for (std::string l; std::getline(lines, l);) {
      if (l.rfind("curve ", 0) == 0 || l.rfind("point ", 0) == 0) got += l + "\n";
    }
    EXPECT_EQ(got, want) << r.output;
  }
}

}  // namespace
}  // namespace talvorn::io
