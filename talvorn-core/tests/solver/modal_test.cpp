#include "talvorn/core/solver/modal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "solve_chain.hpp"
#include "talvorn/core/solver/subspace.hpp"

namespace talvorn {
namespace {

using testing::fixed;
using testing::Frame;

struct Report {
  std::string text;
  float fraction;
};

struct Recorder {
  std::vector<Report> reports;
  ProgressFn fn() {
    return [this](const std::string& text, float f) { reports.push_back({text, f}); };
  }
  std::size_t count_starting(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& r : reports) n += r.text.rfind(prefix, 0) == 0;
    return n;
  }
};

// Steel round bar Ø20 mm, 1000 mm long along x, in `elements` elements; shear deformation off
// so that bending follows Euler–Bernoulli with rotary inertia.
constexpr double k_d = 20.0;
constexpr double k_len = 1000.0;
constexpr double k_e = 210000.0;
constexpr double k_rho = 7.85e-9;
constexpr double k_g = 210000.0 / 2.6;

struct Bar {
  Frame frame{RoundBar{k_d}, false};
  Id a = 0, b = 0, seg = 0;
  explicit Bar(std::uint32_t elements) {
    a = frame.node(0, 0, 0);
    b = frame.node(k_len, 0, 0);
    seg = frame.add_beam(a, b, elements);
  }
  Model& model() { return frame.model; }
};

// Euler–Bernoulli bending frequency for the root βL, Hz.
double bending_hz(double beta_l) {
  const double r2 = k_d * k_d / 16.0;  // I / A of a round bar
  return beta_l * beta_l / (2.0 * std::numbers::pi * k_len * k_len) * std::sqrt(k_e * r2 / k_rho);
}

// The computed frequency nearest to `want`.
double nearest(const std::vector<double>& f, double want) {
  double best = std::numeric_limits<double>::quiet_NaN();
  for (double x : f)
    if (!(std::fabs(x - want) >= std::fabs(best - want))) best = x;
  return best;
}

ModalResults solve_ok(const Model& model, const LoadCase* lc, std::size_t modes, bool sparse) {
  const FeMesh mesh = build_fe_mesh(model);
  auto r = modal_solve(model, mesh, lc, modes, sparse, no_progress());
  if (!r) {
    ADD_FAILURE() << solve_error_text(r.error());
    return {};
  }
  return *r;
}

std::string modal_error(const Model& model, const FeMesh& mesh, const LoadCase* lc,
                        std::size_t modes, bool sparse) {
  auto r = modal_solve(model, mesh, lc, modes, sparse, no_progress());
  if (r) return "(no error)";
  return solve_error_text(r.error());
}

LoadCase with_supports(std::vector<Support> supports) {
  LoadCase lc;
  lc.name = "appuis";
  lc.supports = std::move(supports);
  return lc;
}

// Both methods against closed-form frequencies: bending in the two planes (a pair per root),
// torsion and axial. Rotary inertia lowers the higher bending frequencies a little, the cubic
// elements raise them a very little.
TEST(ModalSolve, BeamsOfARoundBarMatchClosedForms) {
  struct Row {
    const char* name;
    std::vector<double> beta_l;
    double torsion_hz, axial_hz;
  };
  const double c_t = std::sqrt(k_g / k_rho), c_a = std::sqrt(k_e / k_rho);
  const std::vector<Row> rows{
      {"cantilever", {1.8751, 4.6941, 7.8548}, c_t / (4 * k_len), c_a / (4 * k_len)},
      {"simply supported", {std::numbers::pi, 2 * std::numbers::pi, 3 * std::numbers::pi}, 0, 0},
      {"free-free", {4.7300, 7.8532, 10.9956}, c_t / (2 * k_len), c_a / (2 * k_len)},
  };
  for (const Row& row : rows) {
    for (bool sparse : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (sparse ? " sparse" : " dense"));
      Bar bar(40);
      LoadCase lc = with_supports({});
      const LoadCase* use = &lc;
      const std::string name = row.name;
      if (name == "cantilever") {
        lc.supports = {fixed(bar.a)};
      } else if (name == "simply supported") {
        Support pin_a, roller_b;
        pin_a.node = bar.a;
        roller_b.node = bar.b;
        for (int d : {0, 1, 2, 3}) pin_a.dof[d] = 0.0;  // torsion held at one end only
        for (int d : {1, 2}) roller_b.dof[d] = 0.0;
        lc.supports = {pin_a, roller_b};
      } else {
        use = nullptr;
      }
      const ModalResults r = solve_ok(bar.model(), use, 24, sparse);
      ASSERT_EQ(r.frequencies.size(), 24u);
      EXPECT_TRUE(std::is_sorted(r.frequencies.begin(), r.frequencies.end()));
      EXPECT_TRUE(r.converged);
      EXPECT_TRUE(r.messages.empty());
      std::size_t first_elastic = 0;
      if (!use) {
        first_elastic = 6;
        for (std::size_t i = 0; i < 6; ++i)
          EXPECT_LT(r.frequencies[i], 1e-3 * bending_hz(4.73)) << "rigid mode " << i;
        EXPECT_GT(r.frequencies[6], 0.99 * bending_hz(4.73));
      }
      for (std::size_t k = 0; k < row.beta_l.size(); ++k) {
        const double want = bending_hz(row.beta_l[k]);
        // Two bending planes of the round bar: a pair of equal frequencies.
        const double f1 = r.frequencies[first_elastic + 2 * k];
        const double f2 = r.frequencies[first_elastic + 2 * k + 1];
        EXPECT_NEAR(f1, f2, 1e-7 * want);
        EXPECT_NEAR(f1, want, (k == 0 ? 1e-3 : 4e-3) * want) << "root " << row.beta_l[k];
        if (k > 0) {
          EXPECT_LT(f1, want) << "rotary inertia lowers the root " << row.beta_l[k];
        }
      }
      if (row.torsion_hz > 0) {
        EXPECT_NEAR(nearest(r.frequencies, row.torsion_hz), row.torsion_hz, 5e-4 * row.torsion_hz);
        EXPECT_NEAR(nearest(r.frequencies, row.axial_hz), row.axial_hz, 5e-4 * row.axial_hz);
      }
    }
  }
}

// A small 3D frame with sloping members, an offset support and a rigid link, so that modes do
// not pair up.
Model portal_frame() {
  Frame f{RoundTube{42.4, 2.5}, true};
  const Id n0 = f.node(0, 0, 0), n1 = f.node(0, 0, 800), n2 = f.node(1200, 100, 900),
           n3 = f.node(1300, 0, 0), n4 = f.node(600, 700, 850), n5 = f.node(700, 800, 0);
  f.add_beam(n0, n1, 4);
  f.add_beam(n1, n2, 6);
  f.add_beam(n2, n3, 4);
  f.add_beam(n1, n4, 5, Roll{0.3});
  f.add_beam(n4, n2, 5);
  f.add_beam(n4, n5, 4, RefVector{{1, 1, 0}});
  // A stiff link without mass carrying an overhanging tube.
  const Id n6 = f.node(1250, 400, 950), n7 = f.node(1250, 900, 950);
  const Id link = f.add_beam(n2, n6, 2);
  f.model.segments.at(link).rigid = true;
  f.add_beam(n6, n7, 4);
  LoadCase lc = with_supports({fixed(n0), fixed(n3), testing::pinned(n5)});
  add_load_case(f.model, lc);
  return f.model;
}

TEST(ModalSolve, DenseAndSparseAgreeAndSparseRunsRepeat) {
  const Model model = portal_frame();
  const LoadCase& lc = model.cases.begin()->second;
  for (const LoadCase* use : {&lc, static_cast<const LoadCase*>(nullptr)}) {
    SCOPED_TRACE(use ? "supported" : "free-free");
    const ModalResults dense = solve_ok(model, use, 12, false);
    const ModalResults sparse = solve_ok(model, use, 12, true);
    const ModalResults again = solve_ok(model, use, 12, true);
    ASSERT_EQ(dense.frequencies.size(), 12u);
    ASSERT_EQ(sparse.frequencies.size(), 12u);
    EXPECT_TRUE(sparse.converged);
    EXPECT_GE(sparse.iterations, 2u);
    EXPECT_EQ(dense.iterations, 0u);
    const double top = dense.frequencies.back();
    for (std::size_t i = 0; i < 12; ++i) {
      const double want = dense.frequencies[i];
      if (want > 1e-3 * top) {
        EXPECT_NEAR(sparse.frequencies[i], want, 1e-6 * want) << "mode " << i;
      } else {
        EXPECT_LT(sparse.frequencies[i], 1e-3 * top) << "rigid mode " << i;
      }
    }
    // Same modes, signs included, on every run.
    EXPECT_EQ(sparse.frequencies, again.frequencies);
    EXPECT_EQ(sparse.shapes, again.shapes);
    // Shapes of well-separated elastic modes agree up to sign.
    for (std::size_t i = use ? 0 : 6; i + 1 < 12; ++i) {
      if (i > 0 && dense.frequencies[i] - dense.frequencies[i - 1] < 1e-3 * dense.frequencies[i])
        continue;
      if (dense.frequencies[i + 1] - dense.frequencies[i] < 1e-3 * dense.frequencies[i]) continue;
      double dot = 0, nd = 0, ns = 0;
      for (std::size_t k = 0; k < dense.shapes[i].size(); ++k)
        for (std::size_t d = 0; d < 3; ++d) {
          dot += dense.shapes[i][k][d] * sparse.shapes[i][k][d];
          nd += dense.shapes[i][k][d] * dense.shapes[i][k][d];
          ns += sparse.shapes[i][k][d] * sparse.shapes[i][k][d];
        }
      EXPECT_NEAR(std::fabs(dot) / std::sqrt(nd * ns), 1.0, 1e-6) << "mode " << i;
    }
  }
}

TEST(ModalSolve, ShapesAreScaledAndZeroOffTheFreeDegreesOfFreedom) {
  Frame f{RoundTube{42.4, 2.5}, true};
  const Id n0 = f.node(0, 0, 0), n1 = f.node(600, 0, 0), n2 = f.node(600, 500, 0);
  f.add_beam(n0, n1, 3);
  const Id off = f.add_beam(n1, n2, 3);
  LoadCase lc = with_supports({fixed(n0)});
  lc.deactivated = {off};
  const FeMesh mesh = build_fe_mesh(f.model);
  for (bool sparse : {false, true}) {
    SCOPED_TRACE(sparse ? "sparse" : "dense");
    auto r = modal_solve(f.model, mesh, &lc, 8, sparse, no_progress());
    ASSERT_TRUE(r) << solve_error_text(r.error());
    EXPECT_EQ(r->revision, f.model.revision);
    ASSERT_EQ(r->shapes.size(), 8u);
    for (const auto& shape : r->shapes) {
      ASSERT_EQ(shape.size(), mesh.nodes.size());
      // The fixed node, the far end of the deactivated segment and its interior nodes.
      std::vector<std::size_t> still{mesh.node_index.at(n0), mesh.node_index.at(n2)};
      for (std::size_t e : mesh.segment_elements.at(off)) still.push_back(mesh.elements[e].n2);
      for (std::size_t k : still)
        for (double v : shape[k]) EXPECT_EQ(v, 0.0);
      double largest = 0;
      for (const auto& s : shape) largest = std::max(largest, std::hypot(s[0], s[1], s[2]));
      if (largest > 1e-12) {
        EXPECT_NEAR(largest, 1.0, 1e-12);
      }
    }
  }
}

// The torsion mode of a straight bar only turns; its translations are rounding noise, which
// must not be scaled up to 1 (that would make the rotations huge).
TEST(ModalSolve, TorsionModeOfAStraightBarIsLeftUnscaled) {
  Bar bar(40);
  LoadCase lc = with_supports({fixed(bar.a)});
  const double torsion_hz = std::sqrt(k_g / k_rho) / (4 * k_len);
  for (bool sparse : {false, true}) {
    SCOPED_TRACE(sparse ? "sparse" : "dense");
    const ModalResults r = solve_ok(bar.model(), &lc, 10, sparse);
    ASSERT_EQ(r.frequencies.size(), 10u);
    std::size_t mode = 0;
    for (std::size_t i = 0; i < 10; ++i)
      if (std::fabs(r.frequencies[i] - torsion_hz) < 1e-3 * torsion_hz) mode = i;
    ASSERT_EQ(mode, 8u);
    double t = 0, rx = 0;
    for (const auto& s : r.shapes[mode]) {
      t = std::max(t, std::hypot(s[0], s[1], s[2]));
      rx = std::max(rx, std::fabs(s[3]));
    }
    EXPECT_GT(rx, 0.0);
    EXPECT_LT(rx, 1.0);
    EXPECT_LT(t, 1e-6 * rx * k_len);
    // The bending modes around it are scaled as usual.
    for (std::size_t i : {7u, 9u}) {
      double ti = 0;
      for (const auto& s : r.shapes[i]) ti = std::max(ti, std::hypot(s[0], s[1], s[2]));
      EXPECT_NEAR(ti, 1.0, 1e-12);
    }
  }
}

TEST(ModalSolve, ZeroModesAndMoreModesThanDegreesOfFreedom) {
  Bar bar(1);
  LoadCase lc = with_supports({fixed(bar.a)});  // six free degrees of freedom
  for (bool sparse : {false, true}) {
    SCOPED_TRACE(sparse ? "sparse" : "dense");
    const ModalResults none = solve_ok(bar.model(), &lc, 0, sparse);
    EXPECT_TRUE(none.frequencies.empty());
    EXPECT_TRUE(none.shapes.empty());
    const ModalResults all = solve_ok(bar.model(), &lc, 50, sparse);
    EXPECT_LE(all.frequencies.size(), 6u);
    EXPECT_GE(all.frequencies.size(), 5u);
  }
}

TEST(ModalSolve, StaleMeshIsRefusedBeforeAnyProgress) {
  Bar bar(4);
  const FeMesh mesh = build_fe_mesh(bar.model());
  add_node(bar.model(), {5, 5, 5});
  Recorder rec;
  auto r = modal_solve(bar.model(), mesh, nullptr, 4, true, rec.fn());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), SolveError{MeshOutOfDate{}});
  EXPECT_TRUE(rec.reports.empty());
}

TEST(ModalSolve, FailureTexts) {
  struct Row {
    const char* name;
    std::function<void(Bar&, LoadCase&)> edit;
    bool sparse;
    std::string text;
  };
  const std::string no_free = "Analyse modale : aucun degré de liberté libre";
  const std::string no_mass =
      "Analyse modale : le modèle n'a aucune masse (matériaux de densité nulle ?)";
  const std::vector<Row> rows{
      {"every node fixed",
       [](Bar& b, LoadCase& lc) {
         b.model().segments.at(b.seg).subdivisions = 1;
         lc.supports = {fixed(b.a), fixed(b.b)};
       },
       true, no_free},
      {"an imposed value",
       [](Bar& b, LoadCase& lc) {
         b.model().segments.at(b.seg).subdivisions = 1;
         Support s = fixed(b.a);
         s.dof[2] = 3.5;  // an imposed value removes its degree of freedom all the same
         lc.supports = {s, fixed(b.b)};
       },
       false, no_free},
      {"every segment deactivated", [](Bar& b, LoadCase& lc) { lc.deactivated = {b.seg}; }, false,
       no_free},
      {"density 0", [](Bar& b, LoadCase&) { b.model().materials.at(b.frame.steel).density = 0.0; },
       true, no_mass},
      {"all rigid", [](Bar& b, LoadCase&) { b.model().segments.at(b.seg).rigid = true; }, false,
       no_mass},
      {"density not a number",
       [](Bar& b, LoadCase&) {
         b.model().materials.at(b.frame.steel).density = std::numeric_limits<double>::quiet_NaN();
       },
       true,
       "Le segment 5 a un matériau invalide (« Acier ») : masse volumique absent ou non "
       "numérique"},
      {"infinite coordinate",
       [](Bar& b, LoadCase&) {
         b.model().segments.at(b.seg).subdivisions = 1;
         b.model().nodes.at(b.b).pos[1] = std::numeric_limits<double>::infinity();
       },
       false,
       "Le segment 5 a une géométrie invalide : coordonnées non finies au nœud 4 (1000, inf, 0)"},
      {"modulus too large for the element products",
       [](Bar& b, LoadCase&) { b.model().materials.at(b.frame.steel).e = 1e308; }, false,
       "Le segment 5 a une rigidité non représentable : E = 1e+308 MPa hors d'échelle — corriger "
       "cette valeur"},
      {"modulus not a number",
       [](Bar& b, LoadCase&) {
         b.model().materials.at(b.frame.steel).e = std::numeric_limits<double>::quiet_NaN();
       },
       false, "Le segment 5 a un matériau invalide (« Acier ») : E absent ou non numérique"},
      {"coordinate not a number",
       [](Bar& b, LoadCase&) {
         b.model().nodes.at(b.b).pos[0] = std::numeric_limits<double>::quiet_NaN();
       },
       true,
       "Le segment 5 a une géométrie invalide : coordonnées non finies au nœud 4 (nan, 0, 0)"},
      {"zero-length segment",
       [](Bar& b, LoadCase&) {
         b.model().nodes.at(b.b).pos = {0, 0, 0};
       },
       false, "Le segment 5 a une longueur nulle (extrémités confondues)"},
      {"no material", [](Bar& b, LoadCase&) { b.model().segments.at(b.seg).material.reset(); },
       true, "Le segment 5 n'a pas de matériau affecté"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bar bar(3);
    ASSERT_EQ(bar.seg, 5u);
    LoadCase lc = with_supports({fixed(bar.a)});
    row.edit(bar, lc);
    const FeMesh mesh = build_fe_mesh(bar.model());
    EXPECT_EQ(modal_error(bar.model(), mesh, &lc, 5, row.sparse), row.text);
  }
}

// 601 nodes in a chain: 3606 degrees of freedom, less what the supports take.
TEST(ModalSolve, DenseMethodRefusesMoreThan3600FreeDegreesOfFreedom) {
  Frame f{RoundTube{42.4, 2.5}, false};
  Id prev = f.node(0, 0, 0);
  const Id first = prev;
  for (int i = 1; i <= 600; ++i) {
    const Id next = f.node(10.0 * i, 0, 0);
    f.add_beam(prev, next, 1);
    prev = next;
  }
  const FeMesh mesh = build_fe_mesh(f.model);
  Support s;
  s.node = first;
  for (int d = 0; d < 5; ++d) s.dof[d] = 0.0;
  LoadCase lc = with_supports({s});
  EXPECT_EQ(count_free_dofs(f.model, mesh, &lc), 3601u);
  EXPECT_EQ(count_free_dofs(f.model, mesh, nullptr), 3606u);
  EXPECT_EQ(modal_error(f.model, mesh, &lc, 3, false),
            "Analyse modale : modèle trop grand pour l'analyse modale dense (3601 ddl > 3600)");
  // The sparse method has no such limit.
  auto r = modal_solve(f.model, mesh, &lc, 3, true, no_progress());
  ASSERT_TRUE(r) << solve_error_text(r.error());
  EXPECT_EQ(r->frequencies.size(), 3u);
}

TEST(ModalSolve, CountFreeDofsNeedsNoSectionAndFollowsActivity) {
  Model m;
  const Id n0 = add_node(m, {0, 0, 0}), n1 = add_node(m, {100, 0, 0}),
           n2 = add_node(m, {0, 100, 0});
  add_node(m, {9, 9, 9});  // used by no segment
  const Id s1 = add_segment(m, n0, n1);
  m.segments.at(s1).subdivisions = 3;  // two interior nodes
  const Id s2 = add_segment(m, n0, n2);
  m.segments.at(s2).subdivisions = 1;
  const Id s3 = add_segment(m, n1, n2);
  m.segments.at(s3).disabled = true;
  const FeMesh mesh = build_fe_mesh(m);
  EXPECT_EQ(count_free_dofs(m, mesh, nullptr), 6u * 5);
  LoadCase lc = with_supports({fixed(n0)});
  lc.deactivated = {s2};
  EXPECT_EQ(count_free_dofs(m, mesh, &lc), 6u * 3);
  add_node(m, {1, 2, 3});  // a stale mesh is no concern here
  EXPECT_EQ(count_free_dofs(m, mesh, &lc), 6u * 3);
}

TEST(ModalSolve, ProgressOfBothMethods) {
  Bar bar(6);
  LoadCase lc = with_supports({fixed(bar.a)});
  const FeMesh mesh = build_fe_mesh(bar.model());
  {
    Recorder rec;
    ASSERT_TRUE(modal_solve(bar.model(), mesh, &lc, 3, false, rec.fn()));
    std::vector<std::string> texts;
    for (const auto& r : rec.reports) texts.push_back(r.text);
    EXPECT_EQ(texts,
              (std::vector<std::string>{
                  "préparation des éléments", "assemblage de K et M", "factorisation de Cholesky",
                  "réduction au problème standard", "valeurs propres (méthode dense)",
                  "reconstruction des déformées", "terminé"}));
    EXPECT_FLOAT_EQ(rec.reports.back().fraction, 1.0f);
  }
  {
    Recorder rec;
    auto r = modal_solve(bar.model(), mesh, &lc, 3, true, rec.fn());
    ASSERT_TRUE(r);
    ASSERT_GE(rec.reports.size(), 7u);
    EXPECT_EQ(rec.reports[2].text, "factorisation creuse de K + σM");
    EXPECT_FLOAT_EQ(rec.reports[2].fraction, 0.12f);
    EXPECT_EQ(rec.reports[3].text, "itération de sous-espace 1");
    EXPECT_FLOAT_EQ(rec.reports[3].fraction, 0.15f);
    EXPECT_EQ(rec.reports[4].text, "itération de sous-espace 2");
    EXPECT_NEAR(rec.reports[4].fraction, 0.206f, 1e-6);
    EXPECT_EQ(rec.count_starting("itération de sous-espace"), r->iterations);
    EXPECT_EQ(rec.reports[rec.reports.size() - 2].text, "reconstruction des déformées");
  }
}

// Three cantilevers a millimetre apart in length: their modes crowd so closely that one mode
// with a block of two cannot settle within the iteration limit. The result must say so.
TEST(ModalSolve, UnsettledIterationIsReportedWithTheModes) {
  Frame f{RoundBar{k_d}, false};
  LoadCase lc = with_supports({});
  for (int i = 0; i < 3; ++i) {
    const Id root = f.node(0, 100.0 * i, 0);
    f.add_beam(root, f.node(1000.0 + i, 100.0 * i, 0), 8);
    lc.supports.push_back(fixed(root));
  }
  const FeMesh mesh = build_fe_mesh(f.model);
  Recorder rec;
  auto r = modal_solve(f.model, mesh, &lc, 1, true, rec.fn());
  ASSERT_TRUE(r) << solve_error_text(r.error());
  EXPECT_FALSE(r->converged);
  EXPECT_EQ(r->iterations, 100u);
  EXPECT_EQ(rec.count_starting("itération de sous-espace"), 100u);
  EXPECT_EQ(rec.reports.back().text, "terminé");
  ASSERT_EQ(r->messages.size(), 1u);
  EXPECT_EQ(r->messages[0],
            "itération de sous-espace non convergée après 100 itérations — fréquences et "
            "déformées approchées");
  ASSERT_EQ(r->frequencies.size(), 1u);
  EXPECT_NEAR(r->frequencies[0], bending_hz(1.8751), 1e-2 * bending_hz(1.8751));

  // With a wider block the same model settles.
  auto wide = modal_solve(f.model, mesh, &lc, 6, true, no_progress());
  ASSERT_TRUE(wide);
  EXPECT_TRUE(wide->converged);
  EXPECT_TRUE(wide->messages.empty());
}

TEST(SubspaceIteration, StartBlockIsOneFixedStream) {
  std::uint64_t s1 = k_subspace_seed, s2 = k_subspace_seed;
  const VectorBlock two = random_start_block(2, 3, s1);
  const VectorBlock one = random_start_block(1, 6, s2);
  EXPECT_EQ(s1, s2);
  ASSERT_EQ(two.size(), 2u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(two[0][i], one[0][i]);
    EXPECT_EQ(two[1][i], one[0][3 + i]);
  }
  std::uint64_t s = k_subspace_seed;
  s = s * 6364136223846793005ULL + 1442695040888963407ULL;
  EXPECT_EQ(two[0][0], static_cast<double>(s >> 33) / 2147483648.0 - 1.0);
  for (const auto& v : one)
    for (double x : v) {
      EXPECT_GE(x, -1.0);
      EXPECT_LT(x, 1.0);
    }
}

TEST(SubspaceIteration, TripletProductsSumRepeatsInListOrder) {
  const std::vector<Triplet> t{{0, 0, 2.0}, {0, 0, 3.0}, {1, 0, 1.0}, {0, 1, 1.0}, {2, 2, 4.0}};
  EXPECT_EQ(triplet_product(3, t, {1, 2, 3}), (std::vector<double>{7, 1, 12}));
  const VectorBlock ab = apply_to_block({{1, 2, 3}, {0, 1, 0}}, t, 3);
  ASSERT_EQ(ab.size(), 2u);
  EXPECT_EQ(ab[0], (std::vector<double>{7, 1, 12}));
  EXPECT_EQ(ab[1], (std::vector<double>{1, 0, 0}));
  EXPECT_THROW(triplet_product(2, t, {1, 2, 3}), std::logic_error);
  EXPECT_THROW(triplet_product(3, t, {1, 2}), std::logic_error);
}

// A diagonal problem with known eigenvalues 1, 2, ..., 30 (K = diag(i+1), M = I).
struct Diagonal {
  std::size_t n = 30;
  std::vector<Triplet> k, m;
  double tk = 0, tm = 0;
  Diagonal() {
    for (std::size_t i = 0; i < n; ++i) {
      k.push_back({i, i, static_cast<double>(i + 1)});
      m.push_back({i, i, 1.0});
      tk += static_cast<double>(i + 1);
      tm += 1.0;
    }
  }
};

TEST(SubspaceIteration, BlockSizeStopsAndResults) {
  Diagonal d;
  struct Row {
    std::size_t modes, pairs;
  };
  for (const Row row : {Row{0, 0}, Row{1, 1}, Row{4, 4}, Row{40, 30}}) {
    SCOPED_TRACE(row.modes);
    Recorder rec;
    auto r = subspace_iteration(d.tk, d.tm, d.n, d.k, d.m, row.modes, rec.fn());
    ASSERT_TRUE(r) << solve_error_text(r.error());
    ASSERT_EQ(r->values.size(), row.pairs);
    ASSERT_EQ(r->vectors.size(), row.pairs);
    EXPECT_TRUE(r->converged);
    // Nothing to settle with no mode wanted; otherwise the first step never settles.
    if (row.modes == 0) {
      EXPECT_EQ(r->iterations, 1u);
    } else {
      EXPECT_GE(r->iterations, 2u);
    }
    for (std::size_t i = 0; i < row.pairs; ++i) {
      EXPECT_NEAR(r->values[i], static_cast<double>(i + 1), 1e-8 * (i + 1));
      // K φ = λ M φ, to the accuracy that settled eigenvalues give their vectors.
      const auto kphi = triplet_product(d.n, d.k, r->vectors[i]);
      double res = 0, norm = 0;
      for (std::size_t j = 0; j < d.n; ++j) {
        res += std::pow(kphi[j] - r->values[i] * r->vectors[i][j], 2);
        norm += std::pow(r->values[i] * r->vectors[i][j], 2);
      }
      EXPECT_LT(std::sqrt(res / norm), 1e-4);
    }
  }
}

TEST(SubspaceIteration, FactorisationFailureText) {
  // A degree of freedom with neither stiffness nor mass.
  const std::vector<Triplet> k{{0, 0, 1.0}}, m{{0, 0, 1.0}};
  auto r = subspace_iteration(1.0, 1.0, 2, k, m, 1, no_progress());
  ASSERT_FALSE(r);
  EXPECT_EQ(solve_error_text(r.error()),
            "Analyse modale : factorisation impossible — degré de liberté sans raideur ni masse ?");
}

// K + σM factorises, but the masses are so large that M·x overflows for some start vectors: the
// failure names the solve, not the factorisation.
TEST(SubspaceIteration, NonFiniteBlockSolveText) {
  const std::size_t blocks = 100, n = 2 * blocks;
  std::vector<Triplet> k, m;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t i = 2 * b, j = i + 1;
    k.push_back({i, i, 1.0});
    k.push_back({j, j, 1.0});
    for (const Triplet& t : {Triplet{i, i, 1.7e308}, Triplet{i, j, 1e308}, Triplet{j, i, 1e308},
                             Triplet{j, j, 1e308}})
      m.push_back(t);
  }
  std::uint64_t state = k_subspace_seed;
  const VectorBlock start = random_start_block(2, n, state);
  bool overflows = false;
  for (const auto& x : start)
    for (const double v : triplet_product(n, m, x)) overflows = overflows || !std::isfinite(v);
  ASSERT_TRUE(overflows);  // the fixture does what it is meant to
  auto r = subspace_iteration(0.0, 1.0, n, k, m, 1, no_progress());
  ASSERT_FALSE(r);
  EXPECT_EQ(solve_error_text(r.error()),
            "Analyse modale : résolution non finie dans l'itération de sous-espace — raideur ou "
            "masse hors d'échelle ?");
}

// A tower of 3 × 3 columns, 420 storeys high: over 8,000 elements, enough for the element
// products to be shared among threads, with a cheap banded factorisation. The iteration gives
// exactly the same modes from the element matrices as from the triplet lists.
TEST(SubspaceIteration, ElementProductsGiveTheTripletSumsExactly) {
  using namespace talvorn::testing;
  Frame f;
  LoadCase lc;
  add_grid_tower(f, 3, 420, 1000.0, 1000.0, 700.0, lc);
  const FeMesh mesh = build_fe_mesh(f.model);
  const auto prepared = *prepare_elements(f.model, mesh);
  const auto act = element_activity(f.model, mesh, lc);
  const DofMap map = number_dofs(mesh, lc, act);
  // K and M assembled as the modal analysis does, and the same elements.
  std::vector<Triplet> k, m;
  ElementMatrices elements;
  double tk = 0, tm = 0;
  for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
    if (!act[e]) continue;
    const ElementData& d = *prepared[e];
    std::array<std::size_t, 12> index;
    for (std::size_t r = 0; r < 12; ++r) {
      const std::size_t node = r < 6 ? mesh.elements[e].n1 : mesh.elements[e].n2;
      const DofSlot& slot = map.slots[6 * node + r % 6];
      index[r] = slot.kind == DofKind::Free ? slot.index : ElementMatrices::k_not_free;
    }
    for (std::size_t r = 0; r < 12; ++r)
      for (std::size_t c = 0; c < 12; ++c) {
        if (index[r] == ElementMatrices::k_not_free || index[c] == ElementMatrices::k_not_free)
          continue;
        if (d.k_global[r][c] != 0.0) k.push_back({index[r], index[c], d.k_global[r][c]});
        if (d.m_global[r][c] != 0.0) m.push_back({index[r], index[c], d.m_global[r][c]});
        if (r == c) {
          tk += d.k_global[r][c];
          tm += d.m_global[r][c];
        }
      }
    elements.dofs.push_back(index);
    elements.k.push_back(&d.k_global);
    elements.m.push_back(&d.m_global);
  }
  ASSERT_GT(elements.dofs.size(), 8'400u);
  const int before = linear_algebra_threads();
  set_linear_algebra_threads(1);  // one thread: the factorisation takes no more, whatever the load
  // Blocks of 2, 6, 8 and 17 vectors: every width the products take in vector registers, with
  // the leftover lanes of each.
  for (const std::size_t modes : {1u, 3u, 4u, 9u}) {
    SCOPED_TRACE(std::to_string(modes) + " modes");
    const auto lists = subspace_iteration(tk, tm, map.free_count, k, m, modes, no_progress());
    const auto by_element =
        subspace_iteration(tk, tm, map.free_count, k, m, modes, no_progress(), {}, &elements);
    ASSERT_TRUE(lists && by_element);
    EXPECT_EQ(lists->iterations, by_element->iterations);
    EXPECT_EQ(lists->values, by_element->values);
    EXPECT_EQ(lists->vectors, by_element->vectors);
  }
  set_linear_algebra_threads(before);
}

// The 10 lowest modes of `model` held as `lc` says, solved on each thread count in turn: the same
// to the last bit every time.
void expect_same_modes_on_thread_counts(const Model& model, const LoadCase& lc,
                                        std::initializer_list<int> thread_counts) {
  const FeMesh mesh = build_fe_mesh(model);
  const int before = linear_algebra_threads();
  std::vector<ModalResults> runs;
  for (const int threads : thread_counts) {
    SCOPED_TRACE(threads);
    set_linear_algebra_threads(threads);
    auto r = modal_solve(model, mesh, &lc, 10, true, no_progress());
    ASSERT_TRUE(r) << solve_error_text(r.error());
    EXPECT_TRUE(r->converged);
    runs.push_back(std::move(*r));
  }
  set_linear_algebra_threads(before);
  for (std::size_t i = 1; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].iterations, runs[0].iterations);
    EXPECT_EQ(runs[i].frequencies, runs[0].frequencies);
    EXPECT_EQ(runs[i].shapes, runs[0].shapes);
  }
}

// A ladder of 4 × 840 joints held along its foot: 20,000 unknowns, enough for the projection
// products to be cut into row shares, with a factor too small to take more than one thread. The
// shares are fixed, so the modes are the same to the last bit whatever the thread count.
TEST(SubspaceIteration, ProjectionsGiveTheSameModesOnEveryThreadCount) {
  Frame f;
  const int side = 4, rungs = 840;
  std::vector<Id> ids;
  for (int z = 0; z < rungs; ++z)
    for (int x = 0; x < side; ++x) ids.push_back(f.node(700.0 * x, 0.0, 700.0 * z));
  auto at = [&](int x, int z) { return ids[static_cast<std::size_t>(z * side + x)]; };
  LoadCase lc;
  for (int z = 0; z < rungs; ++z)
    for (int x = 0; x < side; ++x) {
      if (x + 1 < side) f.add_beam(at(x, z), at(x + 1, z));
      if (z + 1 < rungs) f.add_beam(at(x, z), at(x, z + 1));
      if (z == 0) lc.supports.push_back(fixed(at(x, z)));
    }
  expect_same_modes_on_thread_counts(f.model, lc, {1, 4, 3});
}

// A grid of 15 × 15 columns, 14 storeys high: over 9,000 elements, enough for the element
// products to be gathered and taken in shares of rows, as many as the factorisation takes
// threads (on a free machine, several). Every thread count gives the same modes to the last bit.
TEST(SubspaceIteration, ElementProductsGiveTheSameModesOnEveryThreadCount) {
  Frame f;
  LoadCase lc;
  add_grid_tower(f, 15, 14, 1000.0, 900.0, 700.0, lc);
  ASSERT_GT(f.model.segments.size(), 9'000u);
  expect_same_modes_on_thread_counts(f.model, lc, {1, 4});
}

}  // namespace
}  // namespace talvorn
