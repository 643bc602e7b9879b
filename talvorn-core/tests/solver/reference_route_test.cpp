// The reference route of the sparse solve (the library's own factorisation and solve) against the
// fast route: frames with closed-form answers and grid frames solved both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "solve_chain.hpp"
#include "talvorn/core/solver/modal.hpp"
#include "talvorn/core/solver/static_analysis.hpp"

namespace talvorn::testing {
namespace {

constexpr double k_e = 210000.0;
// Both routes solve the same system with different orders and kernels: their solutions differ
// by rounding only.
constexpr double k_route_gap = 1e-10;

// The route for one scope, the previous one back at its end.
class RouteScope {
 public:
  explicit RouteScope(SparseSolveRoute route) : before_(sparse_solve_route()) {
    set_sparse_solve_route(route);
  }
  ~RouteScope() { set_sparse_solve_route(before_); }
  RouteScope(const RouteScope&) = delete;
  RouteScope& operator=(const RouteScope&) = delete;

 private:
  SparseSolveRoute before_;
};

constexpr SparseSolveRoute k_routes[] = {SparseSolveRoute::Fast, SparseSolveRoute::Reference};

const char* route_name(SparseSolveRoute route) {
  return route == SparseSolveRoute::Fast ? "fast route" : "reference route";
}

// The largest difference between two lists of nodal displacements, translations against the
// largest translation of `want` and rotations against its largest rotation (their units differ;
// a component that symmetry leaves at zero holds rounding noise alone).
void expect_same_displacements(const std::vector<std::array<double, 6>>& got,
                               const std::vector<std::array<double, 6>>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t first : {0u, 3u}) {
    SCOPED_TRACE(first == 0 ? "translations" : "rotations");
    double scale = 0.0, gap = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i)
      for (std::size_t d = first; d < first + 3; ++d) {
        scale = std::max(scale, std::fabs(want[i][d]));
        gap = std::max(gap, std::fabs(got[i][d] - want[i][d]));
      }
    EXPECT_LE(gap, k_route_gap * scale) << "largest magnitude " << scale;
  }
}

// A frame, the case to solve, and the one displacement whose closed-form value is known.
struct ClosedForm {
  std::string name;
  Frame frame;
  LoadCase load_case;
  Id node = 0;
  int dof = 0;
  double want = 0.0;
};

std::vector<ClosedForm> closed_form_frames() {
  std::vector<ClosedForm> out;
  const double L = 1200.0, P = 250.0, T = 4.0e4;
  // Cantilever along +X fixed at x = 0, in four elements, with a load at its tip.
  for (bool shear : {false, true}) {
    Frame probe(RectBar{60.0, 30.0}, shear);
    const SectionProperties p = probe.props();
    const double G = probe.g();
    const double sy = shear ? P * L / (G * p.asy) : 0.0;
    const double sz = shear ? P * L / (G * p.asz) : 0.0;
    const struct {
      const char* name;
      int dof;
      double want;
    } loads[] = {
        {"force along y", 1, P * L * L * L / (3 * k_e * p.iz) + sy},
        {"force along z", 2, P * L * L * L / (3 * k_e * p.iy) + sz},
        {"torque", 3, T * L / (G * p.j)},
        {"axial pull", 0, P * L / (k_e * p.a)},
    };
    for (const auto& l : loads) {
      ClosedForm c;
      c.name = std::string("cantilever, ") + l.name + (shear ? ", shear on" : ", shear off");
      c.frame = Frame(RectBar{60.0, 30.0}, shear);
      const Id a = c.frame.node(0, 0, 0), b = c.frame.node(L, 0, 0);
      c.frame.add_beam(a, b, 4);
      c.load_case.supports = {fixed(a)};
      switch (l.dof) {
        case 0: c.load_case.loads = {NodalForce{b, {P, 0, 0}}}; break;
        case 1: c.load_case.loads = {NodalForce{b, {0, P, 0}}}; break;
        case 2: c.load_case.loads = {NodalForce{b, {0, 0, P}}}; break;
        default: c.load_case.loads = {NodalMoment{b, {T, 0, 0}}}; break;
      }
      c.node = b;
      c.dof = l.dof;
      c.want = l.want;
      out.push_back(std::move(c));
    }
  }
  // Beam fixed at both ends, a point load at mid-span: P·L³ / (192·E·I) there.
  {
    const double span = 2000.0, F = 1000.0;
    ClosedForm c;
    c.name = "fixed-fixed beam, point load at mid-span";
    c.frame = Frame(RoundTube{60.3, 4.0});
    const Id a = c.frame.node(0, 0, 0), m = c.frame.node(span / 2, 0, 0),
             b = c.frame.node(span, 0, 0);
    c.frame.add_beam(a, m, 3);
    c.frame.add_beam(m, b, 3);
    c.load_case.supports = {fixed(a), fixed(b)};
    c.load_case.loads = {NodalForce{m, {0, -F, 0}}};
    c.node = m;
    c.dof = 1;
    c.want = -F * span * span * span / (192 * k_e * c.frame.props().iz);
    out.push_back(std::move(c));
  }
  return out;
}

TEST(ReferenceRoute, ClosedFormFramesSolveTheSameBothWays) {
  for (const ClosedForm& c : closed_form_frames()) {
    SCOPED_TRACE(c.name);
    std::vector<std::array<double, 6>> fast;
    for (const SparseSolveRoute route : k_routes) {
      SCOPED_TRACE(route_name(route));
      const RouteScope scope(route);
      const auto s = solve_case(c.frame.model, c.load_case);
      ASSERT_TRUE(s);
      expect_rel(node_u(*s, c.node)[c.dof], c.want);
      if (route == SparseSolveRoute::Fast)
        fast = s->result.displacements;
      else
        expect_same_displacements(s->result.displacements, fast);
    }
  }
}

// A grid tower of side × side columns and `storeys` storeys, fixed at its feet, pushed sideways
// at every top node.
struct Tower {
  Frame frame;
  Id load_case = 0;
};

Tower make_tower(int side, int storeys) {
  Tower t;
  LoadCase lc;
  lc.name = "Latéral";
  const GridTower grid = add_grid_tower(t.frame, side, storeys, 500.0, 500.0, 500.0, lc);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      lc.loads.push_back(NodalForce{grid.node(x, y, storeys), {100.0, 50.0, 0.0}});
  t.load_case = add_load_case(t.frame.model, lc);
  return t;
}

// A small grid (minimum degree order, the library's factorisation on both routes) and one past
// the size from which the fast route orders the nodes' graph ahead, places the entries straight
// into the factor and shares the factor's tree and its solves among threads.
TEST(ReferenceRoute, GridFramesSolveTheSameBothWays) {
  const struct {
    int side, storeys;
  } grids[] = {{6, 4}, {16, 10}};
  for (const auto& g : grids) {
    SCOPED_TRACE(std::to_string(g.side) + " × " + std::to_string(g.side) + " × " +
                 std::to_string(g.storeys));
    const Tower t = make_tower(g.side, g.storeys);
    const FeMesh mesh = build_fe_mesh(t.frame.model);
    std::vector<std::array<double, 6>> fast;
    std::vector<double> fast_frequencies;
    for (const SparseSolveRoute route : k_routes) {
      SCOPED_TRACE(route_name(route));
      const RouteScope scope(route);
      const StaticResults r =
          run_static_analysis(t.frame.model, mesh, {t.load_case}, no_progress());
      ASSERT_EQ(r.cases.size(), 1u);
      const auto modal = modal_solve(t.frame.model, mesh, &t.frame.model.cases.at(t.load_case),
                                     4, true, no_progress());
      ASSERT_TRUE(modal);
      ASSERT_TRUE(modal->converged);
      if (route == SparseSolveRoute::Fast) {
        fast = r.cases.begin()->second.displacements;
        fast_frequencies = modal->frequencies;
        continue;
      }
      expect_same_displacements(r.cases.begin()->second.displacements, fast);
      ASSERT_EQ(modal->frequencies.size(), fast_frequencies.size());
      for (std::size_t i = 0; i < fast_frequencies.size(); ++i)
        EXPECT_NEAR(modal->frequencies[i], fast_frequencies[i],
                    k_route_gap * fast_frequencies[i]);
    }
  }
}

// A factor keeps its route when the setting changes: its solves, by columns and by row blocks,
// are the library's own.
TEST(ReferenceRoute, FactorsKeepTheRouteThatMadeThem) {
  const std::size_t m = 12, n = m * m * m;
  const std::vector<Triplet> a = grid_laplacian(m);
  std::vector<double> b(n * 2);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::sin(0.37 * static_cast<double>(i));
  std::vector<double> fast(n * 2), reference(n * 2);
  {
    const auto f = factor_sparse_spd(n, a);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->route(), SparseSolveRoute::Fast);
    ASSERT_TRUE(solve_rows(*f, b.data(), fast.data(), 2));
  }
  std::optional<SparseFactor> f;
  {
    const RouteScope scope(SparseSolveRoute::Reference);
    f = factor_sparse_spd(n, a);
  }
  ASSERT_TRUE(f);
  EXPECT_EQ(f->route(), SparseSolveRoute::Reference);
  ASSERT_TRUE(solve_rows(*f, b.data(), reference.data(), 2));
  const auto column = solve_with_factor(*f, std::vector<double>(n, 1.0));
  ASSERT_TRUE(column);
  double scale = 0.0, gap = 0.0;
  for (std::size_t i = 0; i < fast.size(); ++i) {
    scale = std::max(scale, std::fabs(fast[i]));
    gap = std::max(gap, std::fabs(reference[i] - fast[i]));
  }
  EXPECT_LE(gap, k_route_gap * scale);
  // The grid with the identity: row sums of 1 where all six neighbours are there.
  EXPECT_NEAR((*column)[(6 * m + 6) * m + 6], 1.0, 0.05);
}

TEST(ReferenceRoute, ChosenByTheEnvironment) {
  const struct {
    const char* value;
    SparseSolveRoute route;
  } cases[] = {
      {nullptr, SparseSolveRoute::Fast},
      {"", SparseSolveRoute::Fast},
      {"reference", SparseSolveRoute::Reference},
      {" reference\n", SparseSolveRoute::Reference},
      {"Reference", SparseSolveRoute::Fast},
      {"fast", SparseSolveRoute::Fast},
      {"reference2", SparseSolveRoute::Fast},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : std::string("unset"));
    EXPECT_EQ(linear_algebra_environment_from(c.value).route, c.route);
  }
}

}  // namespace
}  // namespace talvorn::testing
