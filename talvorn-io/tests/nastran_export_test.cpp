#include "talvorn/io/nastran_export.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <sstream>

#include "export_test_frame.hpp"
#include "export_test_tools.hpp"

namespace talvorn::io {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<std::string> starting_with(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines_of(text)) {
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  }
  return out;
}

bool has_line(const std::string& text, const std::string& line) {
  const auto all = lines_of(text);
  return std::find(all.begin(), all.end(), line) != all.end();
}

NastranDeck deck_of(const Model& m, std::string_view title = "modele") {
  return write_nastran(m, build_fe_mesh(m), title);
}

TEST(NastranExport, RealForm) {
  struct Case {
    double v;
    const char* want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : std::vector<Case>{{0.0, "0."},
                                         {-0.0, "0."},
                                         {12.5, "12.5"},
                                         {3.0, "3."},
                                         {-7.0, "-7."},
                                         {0.000125, "0.000125"},
                                         {0.0001, "0.0001"},
                                         {0.0000999, "9.990000E-5"},
                                         {0.00001, "1.000000E-5"},
                                         {-2.5e-12, "-2.500000E-12"},
                                         {99999999.0, "99999999."},
                                         {100000000.0, "1.000000E8"},
                                         {250000000.0, "2.500000E8"},
                                         {-1.5e300, "-1.500000E300"},
                                         {7.85e-9, "7.850000E-9"},
                                         {std::numeric_limits<double>::quiet_NaN(), "0."},
                                         {inf, "0."}}) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(nastran_real(c.v), c.want);
  }
}

TEST(NastranExport, FrameGolden) {
  const auto f = test::make_frame();
  const NastranDeck deck = deck_of(f.model);
  test::expect_golden("frame.bdf", deck.text);
  EXPECT_EQ(deck.deactivating_cases, std::vector<std::string>{"Vent & neige <sans diagonale>"});
}

// Two cases: supports and a nodal force, then self-weight alone (default gravity).
TEST(NastranExport, SubcasesSetsAndGravity) {
  Model m;
  const Id a = add_node(m, {0, 0, 0});
  const Id b = add_node(m, {500, 0, 0});
  const Id mat = add_material(m, default_materials()[0]);
  const Id sec = add_section(m, Section{"s", RoundBar{20}, std::nullopt, std::nullopt});
  const Id s = add_segment(m, a, b);
  m.segments.at(s).section = sec;
  m.segments.at(s).material = mat;
  m.segments.at(s).subdivisions = 4;
  LoadCase one;
  one.name = "un";
  one.supports = {{a, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
                  {b, {std::nullopt, std::nullopt, std::nullopt, 0.0, 0.0, 0.0}}};
  one.loads = {NodalForce{b, {0, 0, -100}}};
  add_load_case(m, one);
  LoadCase two;
  two.name = "deux";
  two.self_weight = true;
  add_load_case(m, two);
  LoadCase three;
  three.name = "trois";
  three.loads = {Distributed{s, {0, 0, -1000}, LoadFrame::Global}};
  add_load_case(m, three);

  const std::string text = deck_of(m).text;
  const auto all = lines_of(text);
  ASSERT_GE(all.size(), 18u);
  EXPECT_EQ(std::vector<std::string>(all.begin() + 8, all.begin() + 18),
            (std::vector<std::string>{"SUBCASE 1", "  LABEL = un", "  SPC = 100", "  LOAD = 200",
                                      "SUBCASE 2", "  LABEL = deux", "  LOAD = 201", "SUBCASE 3",
                                      "  LABEL = trois", "  LOAD = 202"}));
  EXPECT_EQ(starting_with(text, "SPC,"),
            (std::vector<std::string>{"SPC,100,1,1,0.", "SPC,100,1,2,0.", "SPC,100,1,3,0.",
                                      "SPC,100,1,4,0.", "SPC,100,1,5,0.", "SPC,100,1,6,0.",
                                      "SPC,100,2,4,0.", "SPC,100,2,5,0.", "SPC,100,2,6,0."}));
  EXPECT_EQ(starting_with(text, "FORCE,"), std::vector<std::string>{"FORCE,200,2,,1.,0.,0.,-100."});
  EXPECT_EQ(starting_with(text, "GRAV,"), std::vector<std::string>{"GRAV,301,,9810.,0.,0.,-1."});
  EXPECT_EQ(starting_with(text, "LOAD,"),
            (std::vector<std::string>{"LOAD,200,1.,1.,200", "LOAD,201,1.,1.,301",
                                      "LOAD,202,1.,1.,202"}));
  // 1000 N over 500 mm on four elements: -2 N/mm on each, no x or y line.
  EXPECT_EQ(starting_with(text, "PLOAD1,"),
            (std::vector<std::string>{"PLOAD1,202,1,FZ,FR,0.,-2.,1.,-2.",
                                      "PLOAD1,202,2,FZ,FR,0.,-2.,1.,-2.",
                                      "PLOAD1,202,3,FZ,FR,0.,-2.,1.,-2.",
                                      "PLOAD1,202,4,FZ,FR,0.,-2.,1.,-2."}));
  EXPECT_EQ(starting_with(text, "CBAR,").front(), "CBAR,1,1,1,3,0.,1.,0.");
  EXPECT_EQ(all.back(), "ENDDATA");
}

// No case may name a set that the bulk data does not define.
TEST(NastranExport, CasesWithoutLoadsOrSupportsNameNoSet) {
  Model m;
  const Id a = add_node(m, {0, 0, 0});
  const Id b = add_node(m, {0, 0, 100});
  const Id s = add_segment(m, a, b);
  LoadCase empty;
  empty.name = "vide\nSUBCASE 99";
  add_load_case(m, empty);
  LoadCase dangling;
  dangling.name = "hors maillage";
  dangling.supports = {{777, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}}, {a, {}}};
  dangling.loads = {NodalForce{777, {1, 0, 0}}, Distributed{s, {1, 0, 0}, LoadFrame::Global},
                    Distributed{424242, {1, 1, 1}, LoadFrame::Local}};
  add_load_case(m, dangling);
  const std::string text = deck_of(m).text;
  EXPECT_TRUE(starting_with(text, "  LOAD =").empty()) << text;
  EXPECT_TRUE(starting_with(text, "  SPC =").empty()) << text;
  EXPECT_TRUE(starting_with(text, "LOAD,").empty());
  EXPECT_TRUE(starting_with(text, "SUBCASE 99").empty());
  EXPECT_TRUE(has_line(text, "  LABEL = vide SUBCASE 99"));
  EXPECT_TRUE(has_line(text, "$ cas « vide SUBCASE 99 » sans chargement"));
  EXPECT_TRUE(has_line(text, "$ cas « hors maillage » sans chargement"));
}

// Property ids that name nothing count as absent: no CBAR refers to a PBAR that is not written
// and no element silently takes the first material.
TEST(NastranExport, DanglingSectionOrMaterialGivesNoElement) {
  struct Case {
    const char* name;
    bool section_exists;
    bool material_exists;
    bool disabled;
    std::size_t pbar;
    std::size_t cbar;
  };
  for (const Case& c : std::vector<Case>{{"complete", true, true, false, 1, 2},
                                         {"disabled", true, true, true, 1, 0},
                                         {"section names nothing", false, true, false, 0, 0},
                                         {"material names nothing", true, false, false, 0, 0},
                                         {"both name nothing", false, false, false, 0, 0}}) {
    SCOPED_TRACE(c.name);
    Model m;
    const Id a = add_node(m, {0, 0, 0});
    const Id b = add_node(m, {0, 200, 0});
    const Id mat = add_material(m, default_materials()[1]);
    const Id sec = add_section(m, Section{"t", RoundTube{30, 2}, std::nullopt, std::nullopt});
    const Id s = add_segment(m, a, b);
    Segment& seg = m.segments.at(s);
    seg.section = c.section_exists ? sec : 9001;
    seg.material = c.material_exists ? mat : 9002;
    seg.disabled = c.disabled;
    seg.subdivisions = 2;
    LoadCase lc;
    lc.name = "q";
    lc.loads = {Distributed{s, {0, 0, -400}, LoadFrame::Local}};
    add_load_case(m, lc);
    const std::string text = deck_of(m).text;
    EXPECT_EQ(starting_with(text, "MAT1,").size(), 1u);
    EXPECT_EQ(starting_with(text, "PBAR,").size(), c.pbar);
    const auto cbars = starting_with(text, "CBAR,");
    EXPECT_EQ(cbars.size(), c.cbar);
    EXPECT_EQ(starting_with(text, "PLOAD1,").size(), c.cbar);
    if (c.cbar) {
      EXPECT_EQ(starting_with(text, "PBAR,")[0].rfind("PBAR,1,1,", 0), 0u);
      // Along global y with Auto axes, local y is -x.
      EXPECT_EQ(cbars[0], "CBAR,1,1,1,3,-1.,0.,0.");
      EXPECT_EQ(starting_with(text, "PLOAD1,")[0], "PLOAD1,200,1,FZE,FR,0.,-2.,1.,-2.");
    }
  }
}

TEST(NastranExport, NamesCannotInjectLines) {
  Model m;
  Material mat = default_materials()[1];
  mat.name = "acier\r\nMAT1,99,1.,,0.3,1.";
  add_material(m, mat);
  const NastranDeck deck = deck_of(m, "titre\nENDDATA");
  EXPECT_TRUE(has_line(deck.text, "$ titre ENDDATA — exporté par Talvorn 0.55.1"));
  EXPECT_TRUE(has_line(deck.text, "TITLE = titre ENDDATA"));
  EXPECT_TRUE(has_line(deck.text, "$ acier  MAT1,99,1.,,0.3,1."));
  EXPECT_EQ(starting_with(deck.text, "MAT1,").size(), 1u);
  EXPECT_EQ(starting_with(deck.text, "ENDDATA").size(), 1u);

  // Other control characters and bytes that are not UTF-8 never reach the deck.
  Model n;
  Material odd = default_materials()[1];
  odd.name = std::string("a\0b\x0C\x1B", 5) + "caf\xE9";
  add_material(n, odd);
  const NastranDeck other = deck_of(n, "t\x0Bitre");
  EXPECT_TRUE(has_line(other.text, "$ a b  caf\xEF\xBF\xBD"));
  EXPECT_TRUE(has_line(other.text, "TITLE = t itre"));
  for (const char c : other.text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
}

// A value without a Nastran form leaves its entry out with a note, and nothing refers to it.
TEST(NastranExport, NonFiniteValuesNeverReachAnEntry) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Model m;
  const Id a = add_node(m, {0, 0, 0});
  const Id b = add_node(m, {100, 0, 0});
  const Id c = add_node(m, {nan, 0, 0});
  const Id mat = add_material(m, default_materials()[1]);
  const Id sec = add_section(m, Section{"t", RoundBar{10}, std::nullopt, std::nullopt});
  for (auto [p, q] : {std::pair{a, b}, std::pair{b, c}}) {
    const Id s = add_segment(m, p, q);
    m.segments.at(s).section = sec;
    m.segments.at(s).material = mat;
    m.segments.at(s).subdivisions = 1;
  }
  m.settings.gravity = {0, 0, std::numeric_limits<double>::infinity()};
  LoadCase lc;
  lc.name = "valeurs";
  lc.self_weight = true;
  lc.supports = {{a, {0.0, nan, std::nullopt, std::nullopt, std::nullopt, std::nullopt}}};
  lc.loads = {NodalForce{b, {nan, 0, 0}}, NodalMoment{c, {1, 2, 3}}};
  add_load_case(m, lc);
  const std::string text = deck_of(m).text;
  for (const char* bad : {"nan", "inf", "NaN", "INF"}) EXPECT_EQ(text.find(bad), std::string::npos) << bad;
  EXPECT_TRUE(has_line(text, "$ ATTENTION : GRID 3 omis (valeur non finie)"));
  EXPECT_EQ(starting_with(text, "CBAR,"), std::vector<std::string>{"CBAR,1,1,1,2,0.,1.,0."});
  EXPECT_EQ(starting_with(text, "SPC,"), std::vector<std::string>{"SPC,100,1,1,0."});
  EXPECT_TRUE(starting_with(text, "FORCE,").empty());
  EXPECT_TRUE(starting_with(text, "MOMENT,").empty());  // its node was left out
  EXPECT_TRUE(starting_with(text, "GRAV,").empty());
  EXPECT_TRUE(starting_with(text, "LOAD,").empty());
  EXPECT_TRUE(starting_with(text, "  LOAD =").empty());
  EXPECT_TRUE(has_line(text, "  SPC = 100"));
}

// gmsh reads Nastran bulk data (GRID and CBAR in free field): it must find every element with
// its two grid points at their coordinates.
constexpr const char* k_gmsh_bdf = R"PY(
import sys, gmsh
gmsh.initialize(["gmsh"], readConfigFiles=False)
gmsh.option.setNumber("General.Terminal", 0)
gmsh.open(sys.argv[1])
tags, coords, _ = gmsh.model.mesh.getNodes()
xyz = {int(t): tuple(coords[3 * i:3 * i + 3]) for i, t in enumerate(tags)}
types, etags, enodes = gmsh.model.mesh.getElements()
lines = []
for ty, et, en in zip(types, etags, enodes):
    if ty != 1:
        sys.exit("unexpected element type %d" % ty)
    for k in range(len(et)):
        a, b = int(en[2 * k]), int(en[2 * k + 1])
        lines.append("%d %d %s %s" % (a, b, ",".join("%g" % c for c in xyz[a]), ",".join("%g" % c for c in xyz[b])))
for l in sorted(lines):
    print(l)
gmsh.finalize()
)PY";

TEST(NastranExport, GmshReadsTheDeck) {
  if (!test::python_has("gmsh")) GTEST_SKIP() << "python3-gmsh is not installed";
  const auto f = test::make_frame();
  const FeMesh mesh = build_fe_mesh(f.model);
  test::TempDir dir("bdf");
  test::write_text(dir.path() / "frame.bdf", write_nastran(f.model, mesh, "frame").text);
  const auto r = test::run_python(dir.path(), k_gmsh_bdf, (dir.path() / "frame.bdf").string());
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> want;
  auto xyz = [](const Vec3& p) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%g,%g,%g", p[0], p[1], p[2]);
    return std::string(buf);
  };
  for (const MeshElement& e : mesh.elements) {
    want.push_back(std::to_string(e.n1 + 1) + " " + std::to_string(e.n2 + 1) + " " +
                   xyz(mesh.nodes[e.n1]) + " " + xyz(mesh.nodes[e.n2]));
  }
  std::sort(want.begin(), want.end());
  std::vector<std::string> got;
  std::istringstream in(r.output);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && std::isdigit(static_cast<unsigned char>(l[0]))) got.push_back(l);
  }
  EXPECT_EQ(got, want) << r.output;
}

}  // namespace
}  // namespace talvorn::io
