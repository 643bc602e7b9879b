#include "talvorn/core/solver/linsys.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "solve_chain.hpp"

namespace talvorn {
namespace {

// Tridiagonal 2, -1 matrix (both triangles) of size n, with its first diagonal entry split in two
// repeated triplets.
std::vector<Triplet> laplacian(std::size_t n) {
  std::vector<Triplet> t{{0, 0, 0.5}, {0, 0, 1.5}};
  for (std::size_t i = 1; i < n; ++i) t.push_back({i, i, 2.0});
  for (std::size_t i = 0; i + 1 < n; ++i) {
    t.push_back({i, i + 1, -1.0});
    t.push_back({i + 1, i, -1.0});
  }
  return t;
}

TEST(SparseSolve, RepeatedTripletsAreSummed) {
  auto f = factor_sparse_spd(1, {{0, 0, 2.0}, {0, 0, 3.0}});
  ASSERT_TRUE(f);
  const auto x = solve_with_factor(*f, {10.0});
  ASSERT_TRUE(x);
  EXPECT_DOUBLE_EQ((*x)[0], 2.0);
}

TEST(SparseSolve, FailuresYieldNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::size_t n;
    std::vector<Triplet> triplets;
  };
  std::vector<Triplet> zero_row = laplacian(3);
  zero_row.push_back({3, 3, 0.0});
  std::vector<Triplet> indefinite = laplacian(3);
  indefinite.push_back({2, 2, -5.0});
  std::vector<Triplet> singular{{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 1, 1.0}};
  // Singular only up to rounding: the second pivot is 1e-17 against entries of 1.
  std::vector<Triplet> nearly{{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 1, 1.0 + 1e-17}};
  std::vector<Triplet> nearly_b{{0, 0, 3.0}, {0, 1, 0.1}, {1, 0, 0.1}, {1, 1, 0.1 * 0.1 / 3.0}};
  const Case cases[] = {
      {"no triplet", 3, {}},
      {"row without stiffness", 4, zero_row},
      {"row index equal to n", 3, {{0, 0, 1.0}, {1, 1, 1.0}, {3, 2, 0.0}, {2, 2, 1.0}}},
      {"column index equal to n", 3, {{0, 0, 1.0}, {1, 1, 1.0}, {2, 3, 0.0}, {2, 2, 1.0}}},
      {"NaN value", 3, {{0, 0, 1.0}, {1, 1, nan}, {2, 2, 1.0}}},
      {"infinite value in the lower triangle", 2, {{0, 0, 1.0}, {1, 0, inf}, {1, 1, 1.0}}},
      {"negative pivot", 3, indefinite},
      {"exactly singular", 2, singular},
      {"singular up to rounding", 2, nearly},
      {"tiny pivot from cancellation", 2, nearly_b},
      {"zero dimension", 0, {}},
  };
  // Both routes fail alike.
  for (const SparseSolveRoute route : {SparseSolveRoute::Fast, SparseSolveRoute::Reference}) {
    SCOPED_TRACE(route == SparseSolveRoute::Fast ? "fast route" : "reference route");
    set_sparse_solve_route(route);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_FALSE(factor_sparse_spd(c.n, c.triplets).has_value());
    }
  }
  set_sparse_solve_route(SparseSolveRoute::Fast);
}

TEST(SparseSolve, SolvesRepeatablyAndInBlocks) {
  const std::size_t n = 50;
  auto f = factor_sparse_spd(n, laplacian(n));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->dimension(), n);
  EXPECT_GT(f->flop_count(), 0.0);
  std::vector<std::vector<double>> rhs(3, std::vector<double>(n));
  for (std::size_t j = 0; j < 3; ++j)
    for (std::size_t i = 0; i < n; ++i) rhs[j][i] = std::sin(0.1 * i + j) + (j == 1 ? 1.0 : 0.0);
  const auto x0 = solve_with_factor(*f, rhs[0]);
  const auto again = solve_with_factor(*f, rhs[0]);
  ASSERT_TRUE(x0 && again);
  EXPECT_EQ(*x0, *again);
  // A·x = b with A the tridiagonal matrix.
  for (std::size_t i = 0; i < n; ++i) {
    double ax = 2.0 * (*x0)[i];
    if (i > 0) ax -= (*x0)[i - 1];
    if (i + 1 < n) ax -= (*x0)[i + 1];
    EXPECT_NEAR(ax, rhs[0][i], 1e-10);
  }
  const auto block = solve_block_with_factor(*f, rhs);
  ASSERT_TRUE(block);
  ASSERT_EQ(block->size(), 3u);
  for (std::size_t j = 0; j < 3; ++j) {
    const auto xj = solve_with_factor(*f, rhs[j]);
    ASSERT_TRUE(xj);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR((*block)[j][i], (*xj)[i], 1e-12);
  }
  EXPECT_TRUE(solve_block_with_factor(*f, {})->empty());

  // Handing the list over gives the same factor and frees the list.
  std::vector<Triplet> list = laplacian(n);
  auto taken = factor_sparse_spd(n, std::move(list));
  ASSERT_TRUE(taken);
  EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move): emptied on purpose
  EXPECT_EQ(*solve_with_factor(*taken, rhs[0]), *x0);

  // A factor moves; the moved-to one still solves.
  SparseFactor moved = std::move(*f);
  EXPECT_EQ(*solve_with_factor(moved, rhs[0]), *x0);
}

TEST(SparseSolve, InPlaceColumnsMatchBlockSolvesAcrossBlockSizes) {
  const std::size_t m = 12, n = m * m * m;
  auto f = factor_sparse_spd(n, testing::grid_laplacian(m));
  ASSERT_TRUE(f);
  std::vector<std::vector<double>> rhs(4, std::vector<double>(n));
  for (std::size_t j = 0; j < rhs.size(); ++j)
    for (std::size_t i = 0; i < n; ++i) rhs[j][i] = std::cos(0.37 * i * (j + 1)) + 0.1 * j;
  // Block sizes change from call to call, so the kept workspaces are reused and resized; each
  // in-place solve gives the values of the block solve of the same columns up to rounding (of the
  // column's largest value: the two solves sum in different orders, and a small entry keeps the
  // rounding of the large ones it is computed from), and the same block size gives the same values
  // again.
  std::vector<double> four;
  for (std::size_t count : {4u, 1u, 3u, 4u}) {
    SCOPED_TRACE(count);
    const std::vector<std::vector<double>> first(rhs.begin(),
                                                 rhs.begin() + static_cast<std::ptrdiff_t>(count));
    const auto expected = solve_block_with_factor(*f, first);
    ASSERT_TRUE(expected);
    std::vector<double> block;
    for (const auto& b : first) block.insert(block.end(), b.begin(), b.end());
    ASSERT_TRUE(solve_columns_in_place(*f, block.data(), count));
    for (std::size_t j = 0; j < count; ++j) {
      double largest = 0.0;
      for (std::size_t i = 0; i < n; ++i) largest = std::max(largest, std::fabs((*expected)[j][i]));
      for (std::size_t i = 0; i < n; ++i)
        ASSERT_NEAR(block[j * n + i], (*expected)[j][i], 1e-12 * largest)
            << "column " << j << " row " << i;
    }
    if (count != 4) continue;
    if (four.empty())
      four = block;
    else
      EXPECT_EQ(block, four);
  }
  std::vector<double> bad(rhs[0]);
  bad[n / 2] = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(solve_columns_in_place(*f, bad.data(), 1));
  EXPECT_TRUE(solve_columns_in_place(*f, nullptr, 0));
}

// Blocks stored by rows go through the factor's dense blocks with the whole block at once: every
// column equals the library's own solve up to rounding, and exactly the same column solved alone,
// whatever the block size (odd sizes leave part of the last group of lanes empty). The dense-block
// factors of a grid and of a dense matrix, and the column-by-column factor of a chain.
TEST(SparseSolve, RowBlocksMatchColumnSolves) {
  struct Case {
    const char* name;
    std::size_t n;
    std::vector<Triplet> triplets;
  };
  const std::size_t m = 12;
  // A dense matrix is one dense block, with no subtrees to share: its lanes are shared instead.
  const std::size_t d = 900;
  std::vector<Triplet> dense;
  for (std::size_t i = 0; i < d; ++i)
    for (std::size_t j = 0; j < d; ++j)
      dense.push_back({i, j, i == j ? 2.0 * d : 1.0 / (1.0 + static_cast<double>(i + j))});
  const Case cases[] = {{"grid", m * m * m, testing::grid_laplacian(m)},
                        {"chain", 50, laplacian(50)},
                        {"dense", d, dense}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = c.n;
    auto f = factor_sparse_spd(n, c.triplets);
    ASSERT_TRUE(f);
    const std::size_t widest = 27;
    std::vector<std::vector<double>> rhs(widest, std::vector<double>(n));
    for (std::size_t j = 0; j < widest; ++j)
      for (std::size_t i = 0; i < n; ++i)
        rhs[j][i] = std::cos(0.37 * static_cast<double>(i) * static_cast<double>(j + 1)) + 0.1 * j;
    // The library's own solve, column by column.
    std::vector<std::vector<double>> expected_columns;
    {
      std::vector<double> columns;
      for (const auto& b : rhs) columns.insert(columns.end(), b.begin(), b.end());
      ASSERT_TRUE(solve_columns_in_place(*f, columns.data(), widest));
      for (std::size_t j = 0; j < widest; ++j)
        expected_columns.emplace_back(columns.begin() + static_cast<std::ptrdiff_t>(j * n),
                                      columns.begin() + static_cast<std::ptrdiff_t>((j + 1) * n));
    }
    const auto* expected = &expected_columns;
    std::vector<std::vector<double>> alone(widest, std::vector<double>(n));
    for (std::size_t j = 0; j < widest; ++j)
      ASSERT_TRUE(solve_rows(*f, rhs[j].data(), alone[j].data(), 1));
    // Every width of lanes the registers hold at once, and past 20 lanes several chunks of lanes.
    for (std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{6},
                              std::size_t{9}, std::size_t{14}, std::size_t{18}, std::size_t{21},
                              widest}) {
      SCOPED_TRACE(count);
      std::vector<double> b(n * count), x(n * count);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < count; ++j) b[i * count + j] = rhs[j][i];
      ASSERT_TRUE(solve_rows(*f, b.data(), x.data(), count));
      for (std::size_t j = 0; j < count; ++j) {
        std::vector<double> column(n);
        double worst = 0.0, largest = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
          column[i] = x[i * count + j];
          worst = std::max(worst, std::fabs(column[i] - (*expected)[j][i]));
          largest = std::max(largest, std::fabs((*expected)[j][i]));
        }
        EXPECT_LE(worst, 1e-12 * largest) << "column " << j;
        EXPECT_EQ(column, alone[j]) << "column " << j << " alone and in a block";
      }
    }
    // The columns are shared among the factor's threads; one thread gives the same values.
    {
      const int before = linear_algebra_threads();
      set_linear_algebra_threads(4);
      auto f4 = factor_sparse_spd(n, c.triplets);
      ASSERT_TRUE(f4);
      std::vector<double> b(n * widest), shared(n * widest), alone_thread(n * widest);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < widest; ++j) b[i * widest + j] = rhs[j][i];
      ASSERT_TRUE(solve_rows(*f4, b.data(), shared.data(), widest));
      set_linear_algebra_threads(1);
      ASSERT_TRUE(solve_rows(*f4, b.data(), alone_thread.data(), widest));
      set_linear_algebra_threads(before);
      EXPECT_EQ(shared, alone_thread);
    }
    std::vector<double> b(n * 3, 1.0), x(n * 3);
    b[3 * (n / 2) + 2] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(solve_rows(*f, b.data(), x.data(), 3));
    EXPECT_TRUE(solve_rows(*f, nullptr, nullptr, 0));
  }
}

// Enough entries that the columns are sorted by several threads: a tridiagonal matrix whose
// every entry is split into three repeats, listed in a scrambled order.
TEST(SparseSolve, LargeListOfRepeatedEntries) {
  const std::size_t n = 80'000;  // 480,000 upper-triangle entries
  std::vector<Triplet> t;
  for (std::size_t i = 0; i < n; ++i) {
    for (double part : {1.0, 1.5, 1.5}) t.push_back({i, i, part});
    if (i + 1 < n)
      for (double part : {-0.25, -0.5, -0.25}) {
        t.push_back({i, i + 1, part});
        t.push_back({i + 1, i, part});
      }
  }
  std::uint64_t state = 7;
  for (std::size_t i = t.size() - 1; i > 0; --i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    std::swap(t[i], t[(state >> 33) % (i + 1)]);
  }
  auto f = factor_sparse_spd(n, t);
  ASSERT_TRUE(f);
  // x_i = sin(i): b = A·x with A = tridiag(-1, 4, -1).
  std::vector<double> b(n);
  for (std::size_t i = 0; i < n; ++i) {
    b[i] = 4.0 * std::sin(static_cast<double>(i));
    if (i > 0) b[i] -= std::sin(static_cast<double>(i - 1));
    if (i + 1 < n) b[i] -= std::sin(static_cast<double>(i + 1));
  }
  const auto x = solve_with_factor(*f, b);
  ASSERT_TRUE(x);
  double worst = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    worst = std::max(worst, std::fabs((*x)[i] - std::sin(static_cast<double>(i))));
  EXPECT_LT(worst, 1e-12);
}

// 7-point grid of m³ unknowns with off-diagonal entries varied (still diagonally dominant), both
// triangles.
std::vector<Triplet> varied_grid(std::size_t m) {
  std::vector<Triplet> t = testing::grid_laplacian(m);
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i].row != t[i].col) t[i].value *= 1.0 + 0.02 * static_cast<double>(i % 5);
  const std::size_t upper = t.size();
  for (std::size_t i = 0; i < upper; ++i)
    if (t[i].row != t[i].col) t.push_back({t[i].col, t[i].row, t[i].value});
  return t;
}

// Factorises the n × n matrix of the triplets `t` and solves for the right-hand side whose
// solution is cos(rate · i): the largest error of the solution, infinity when a step fails.
// `flops`, when given, receives the factorisation's operation count.
double known_solution_error(std::size_t n, const std::vector<Triplet>& t, double rate,
                            double* flops = nullptr) {
  std::vector<double> want(n), b(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) want[i] = std::cos(rate * static_cast<double>(i));
  for (const Triplet& e : t) b[e.row] += e.value * want[e.col];
  const auto f = factor_sparse_spd(n, t);
  if (!f) return std::numeric_limits<double>::infinity();
  if (flops) *flops = f->flop_count();
  const auto x = solve_with_factor(*f, b);
  if (!x) return std::numeric_limits<double>::infinity();
  double worst = 0.0;
  for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs((*x)[i] - want[i]));
  return worst;
}

// 3D grids below and above the size from which the factor is ordered by dissection: the
// permutation must come back out of every solve. The entries are scrambled so that a lost
// repeat or a transposed entry shows.
TEST(SparseSolve, GridsOfEverySizeSolveToTheirKnownSolution) {
  for (std::size_t m : {6, 20, 27}) {
    SCOPED_TRACE(m);
    const std::size_t n = m * m * m;
    EXPECT_LT(known_solution_error(n, varied_grid(m), 0.7), 1e-12);
  }
}

// Unknowns in groups, as the degrees of freedom of a frame's nodes: each point of a 3D grid
// carries three unknowns coupled to each other and to the neighbours' (the grid's matrix times a
// dense 3 × 3 one), some points only two. Numbered point by point, the factor is ordered on the
// points' graph; numbered at random, on the whole graph. Both must solve to the known solution
// and cost about the same work: a wrong grouping would still solve, but with far more fill.
TEST(SparseSolve, GroupedUnknownsAreOrderedAsWellAsTheWholeGraph) {
  const std::size_t m = 18, points = m * m * m;  // 17,496 unknowns: ordered by dissection
  const double block[3][3] = {{2.0, 0.5, 0.25}, {0.5, 1.5, 0.125}, {0.25, 0.125, 1.0}};
  struct Case {
    const char* name;
    bool by_point;
    bool fewer;
  };
  double by_point_flops = 0.0, random_flops = 0.0;
  for (const Case& c : {Case{"by point", true, false}, Case{"at random", false, false},
                        Case{"by point, some points with two", true, true}}) {
    SCOPED_TRACE(c.name);
    // Unknown `a` of point p, or none when the point lacks it.
    const auto carries = [&](std::size_t p, std::size_t a) {
      return !(c.fewer && a == 2 && p % 5 == 0);
    };
    std::vector<std::size_t> index(points * 3, SIZE_MAX);
    std::size_t n = 0;
    if (c.by_point) {
      for (std::size_t p = 0; p < points; ++p)
        for (std::size_t a = 0; a < 3; ++a)
          if (carries(p, a)) index[p * 3 + a] = n++;
    } else {
      n = points * 3;
      std::iota(index.begin(), index.end(), std::size_t{0});
      std::shuffle(index.begin(), index.end(), std::mt19937(11));
    }
    std::vector<Triplet> t;
    for (const Triplet& e : varied_grid(m))
      for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t b = 0; b < 3; ++b) {
          const std::size_t i = index[e.row * 3 + a], j = index[e.col * 3 + b];
          if (i != SIZE_MAX && j != SIZE_MAX) t.push_back({i, j, e.value * block[a][b]});
        }
    double flops = 0.0;
    EXPECT_LT(known_solution_error(n, t, 0.3, &flops), 1e-10);
    if (!c.fewer) (c.by_point ? by_point_flops : random_flops) = flops;
  }
  EXPECT_LT(by_point_flops, 1.2 * random_flops);
  EXPECT_GT(by_point_flops, random_flops / 1.2);
}

// An order worked out ahead from the points' graph: the factor is the one the matrix alone gives,
// since the factorisation finds the same groups in it. A pattern the order cannot come from (an
// unknown left out, a graph with its rows out of order) leaves the matrix to be ordered itself,
// and an order from the wrong graph costs fill but still solves: the structure worked out with
// it, which some entries of the matrix fall outside, is not used.
// The points of an m³ grid with three unknowns each, coupled to each other and to the
// neighbours' (both triangles), and the points' graph.
struct PointsGrid {
  std::size_t points = 0, n = 0;
  std::vector<Triplet> triplets;
  GroupedPattern graph;
};

PointsGrid points_grid(std::size_t m) {
  PointsGrid out;
  out.points = m * m * m;
  out.n = 3 * out.points;
  const double block[3][3] = {{2.0, 0.5, 0.25}, {0.5, 1.5, 0.125}, {0.25, 0.125, 1.0}};
  const std::vector<Triplet> grid = varied_grid(m);
  for (const Triplet& e : grid)
    for (std::size_t a = 0; a < 3; ++a)
      for (std::size_t b = 0; b < 3; ++b)
        out.triplets.push_back({e.row * 3 + a, e.col * 3 + b, e.value * block[a][b]});
  for (std::size_t p = 0; p <= out.points; ++p)
    out.graph.group_starts.push_back(static_cast<std::int64_t>(3 * p));
  std::vector<std::vector<std::int64_t>> below(out.points);
  for (const Triplet& e : grid)
    if (e.row <= e.col) below[e.col].push_back(static_cast<std::int64_t>(e.row));
  SparsePattern& g = out.graph.groups;
  g.n = out.points;
  g.column_starts.push_back(0);
  for (auto& rows : below) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    g.rows.insert(g.rows.end(), rows.begin(), rows.end());
    g.column_starts.push_back(static_cast<std::int64_t>(g.rows.size()));
  }
  return out;
}

TEST(SparseSolve, OrdersWorkedOutAheadGiveTheSameFactorOrAreLeftAside) {
  const PointsGrid grid = points_grid(18);  // ordered by dissection
  const std::size_t points = grid.points, n = grid.n;
  const std::vector<Triplet>& t = grid.triplets;
  const GroupedPattern& points_graph = grid.graph;
  std::vector<double> want(n), b(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) want[i] = std::cos(0.3 * static_cast<double>(i));
  for (const Triplet& e : t) b[e.row] += e.value * want[e.col];
  // One thread, whatever the machine's load, so that equal factors are equal bit for bit.
  const int previous = linear_algebra_threads();
  set_linear_algebra_threads(1);
  const auto plain = factor_sparse_spd(n, t);
  ASSERT_TRUE(plain);
  const std::vector<double> x_plain = solve_with_factor(*plain, b).value();

  GroupedPattern short_one = points_graph;
  short_one.group_starts.back() -= 1;
  GroupedPattern unordered = points_graph;
  std::reverse(unordered.groups.rows.begin() + unordered.groups.column_starts[points - 1],
               unordered.groups.rows.end());
  GroupedPattern diagonal_only = points_graph;
  diagonal_only.groups.rows.clear();
  diagonal_only.groups.column_starts.assign(1, 0);
  for (std::size_t p = 0; p < points; ++p) {
    diagonal_only.groups.rows.push_back(static_cast<std::int64_t>(p));
    diagonal_only.groups.column_starts.push_back(static_cast<std::int64_t>(p + 1));
  }
  // The graph without the coupling of the last point to the one before it.
  GroupedPattern one_missing = points_graph;
  {
    SparsePattern& g = one_missing.groups;
    const auto last = g.column_starts[points - 1], end = g.column_starts[points];
    const auto at = std::find(g.rows.begin() + last, g.rows.begin() + end,
                              static_cast<std::int64_t>(points - 2));
    ASSERT_NE(at, g.rows.begin() + end);
    g.rows.erase(at);
    --g.column_starts[points];
  }
  enum class Expect { SameFactor, MoreFill, Solves };
  struct Case {
    const char* name;
    const GroupedPattern* pattern;
    Expect expect;
  };
  for (const Case& c : {Case{"the points' graph", &points_graph, Expect::SameFactor},
                        Case{"an unknown left out", &short_one, Expect::SameFactor},
                        Case{"rows out of order", &unordered, Expect::SameFactor},
                        Case{"the wrong graph", &diagonal_only, Expect::MoreFill},
                        Case{"one coupling missing", &one_missing, Expect::Solves}}) {
    SCOPED_TRACE(c.name);
    OrderingAhead ahead([&c] { return *c.pattern; });
    std::vector<Triplet> copy = t;
    const auto f = factor_sparse_spd(n, std::move(copy), &ahead);
    ASSERT_TRUE(f);
    EXPECT_TRUE(copy.empty());
    const std::vector<double> x_ahead = solve_with_factor(*f, b).value();
    if (c.expect == Expect::SameFactor) {
      EXPECT_EQ(f->flop_count(), plain->flop_count());
      EXPECT_EQ(x_ahead, x_plain);
    } else {
      if (c.expect == Expect::MoreFill) {
        EXPECT_GT(f->flop_count(), plain->flop_count());
      }
      double worst = 0.0;
      for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(x_ahead[i] - want[i]));
      EXPECT_LT(worst, 1e-10);
    }
    EXPECT_TRUE(ahead.take().empty()) << "taken once only";
  }
  set_linear_algebra_threads(previous);
}

// The order and structure of the last graph worked out are kept for the next factorisation of the
// same graph: two frames factorised by turns each give their own factor every time, the same to
// the last bit as the first time.
TEST(SparseSolve, AFrameFactorisedAgainTakesItsOwnOrderAgain) {
  const PointsGrid grids[] = {points_grid(18), points_grid(19)};
  std::vector<double> first[2];
  double flops[2] = {0.0, 0.0};
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const int which = round % 2;
    const PointsGrid& g = grids[which];
    std::vector<double> want(g.n), b(g.n, 0.0);
    for (std::size_t i = 0; i < g.n; ++i) want[i] = std::sin(0.3 * static_cast<double>(i));
    for (const Triplet& e : g.triplets) b[e.row] += e.value * want[e.col];
    OrderingAhead ahead([&g] { return g.graph; });
    const auto f = factor_sparse_spd(g.n, std::vector<Triplet>(g.triplets), &ahead);
    ASSERT_TRUE(f);
    const std::vector<double> x = solve_with_factor(*f, b).value();
    double worst = 0.0;
    for (std::size_t i = 0; i < g.n; ++i) worst = std::max(worst, std::fabs(x[i] - want[i]));
    EXPECT_LT(worst, 1e-10);
    if (round < 2) {
      first[which] = x;
      flops[which] = f->flop_count();
    } else {
      EXPECT_EQ(x, first[which]);
      EXPECT_EQ(f->flop_count(), flops[which]);
    }
  }
}

// With the structure worked out ahead, the entries go straight into the factor's values: a list
// cut into unequal repeats and shuffled must give, on every thread count, the factor the plain
// route gives, and whatever the plain route refuses is refused.
TEST(SparseSolve, EntriesPlacedInAStructureWorkedOutAheadSumAndFailAsTheMatrixDoes) {
  const PointsGrid grid = points_grid(18);  // ordered by dissection, as the ahead route is
  const std::size_t n = grid.n;
  std::vector<Triplet> t;
  for (const Triplet& e : grid.triplets) {
    const double a = e.value * 0.1137, b = e.value * 0.2291;
    for (double part : {a, b, e.value - a - b}) t.push_back({e.row, e.col, part});
  }
  std::mt19937 random(11);
  std::shuffle(t.begin(), t.end(), random);
  std::vector<double> want(n), b(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) want[i] = std::sin(0.3 * static_cast<double>(i));
  for (const Triplet& e : t) b[e.row] += e.value * want[e.col];
  const auto ahead_factor = [&](std::vector<Triplet> list) {
    OrderingAhead ahead([&grid] { return grid.graph; });
    return factor_sparse_spd(n, std::move(list), &ahead);
  };
  // Each factorisation takes at most the threads set, fewer for a small factor; the row solves
  // depend on the factor alone, so they compare the two factors whatever each one took.
  const int previous = linear_algebra_threads();
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    set_linear_algebra_threads(threads);
    const auto plain = factor_sparse_spd(n, t);
    const auto placed = ahead_factor(t);
    ASSERT_TRUE(plain && placed);
    EXPECT_EQ(placed->flop_count(), plain->flop_count());
    std::vector<double> x(n), x_plain(n);
    ASSERT_TRUE(solve_rows(*placed, b.data(), x.data(), 1));
    ASSERT_TRUE(solve_rows(*plain, b.data(), x_plain.data(), 1));
    EXPECT_EQ(x, x_plain);
    double worst = 0.0;
    for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(x[i] - want[i]));
    EXPECT_LT(worst, 1e-11);
  }
  set_linear_algebra_threads(previous);

  const std::size_t u = n / 2;
  std::vector<Triplet> no_stiffness;  // unknown u keeps its couplings but loses its diagonal
  for (const Triplet& e : t)
    if (e.row != u || e.col != u) no_stiffness.push_back(e);
  std::vector<Triplet> indefinite = t;
  indefinite.push_back({u, u, -100.0});
  std::vector<Triplet> not_a_number = t;
  not_a_number[t.size() / 3].value = std::numeric_limits<double>::quiet_NaN();
  std::vector<Triplet> out_of_range = t;
  out_of_range.push_back({0, n, 1.0});
  // Two unknowns of one point tied by a spring 1e16 times stiffer than the rest: the second
  // pivot stays positive, but its square is a rounding error beside its diagonal entry.
  std::vector<Triplet> near_mechanism = t;
  const std::size_t v = 3 * (grid.points / 2);
  const double tie = 1e16;
  for (const Triplet& e : {Triplet{v, v, tie}, Triplet{v + 1, v + 1, tie}, Triplet{v, v + 1, -tie},
                           Triplet{v + 1, v, -tie}})
    near_mechanism.push_back(e);
  for (const auto& [name, list] : {std::pair{"an unknown without stiffness", &no_stiffness},
                                   std::pair{"a negative pivot", &indefinite},
                                   std::pair{"a value that is no number", &not_a_number},
                                   std::pair{"an index out of range", &out_of_range},
                                   std::pair{"a mechanism left by rounding", &near_mechanism}}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(factor_sparse_spd(n, *list).has_value());
    EXPECT_FALSE(ahead_factor(*list).has_value());
  }
}

// A factor large enough to be shared among threads by its tree: exact whatever the count, and the
// same for every count from two on (the row solves depend on the factor alone), so no thread
// reads a block before it is final. On more than four threads the first solves of a factor try
// two counts of their own before keeping one: each solve still gives the same values. A pivot
// that fails anywhere fails the whole factorisation.
TEST(SparseSolve, FactorsSharedAmongThreadsAreExactAndIndependentOfTheCount) {
  const std::size_t m = 26, n = m * m * m, count = 3;
  const std::vector<Triplet> t = varied_grid(m);
  std::vector<double> want(n * count), b(n * count, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < count; ++j)
      want[i * count + j] = std::cos(0.7 * static_cast<double>(i) + static_cast<double>(j));
  for (const Triplet& e : t)
    for (std::size_t j = 0; j < count; ++j)
      b[e.row * count + j] += e.value * want[e.col * count + j];
  std::vector<double> shared;
  const int setting = linear_algebra_threads();
  set_linear_algebra_threads(8);
  for (int threads : {1, 2, 3, 4, 8}) {
    SCOPED_TRACE(threads);
    auto f = factor_sparse_spd_on_threads(n, t, threads);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->threads(), threads);
    EXPECT_GT(f->flop_count(), 2e8);  // large enough to be shared
    std::vector<double> x(n * count);
    ASSERT_TRUE(solve_rows(*f, b.data(), x.data(), count));
    double worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::fabs(x[i] - want[i]));
    EXPECT_LT(worst, 1e-12);
    if (threads == 2) shared = x;
    if (threads > 2) {
      EXPECT_EQ(x, shared);
      // The solves after the first, on whatever count they try or keep.
      for (int again = 0; again < 3; ++again) {
        std::vector<double> y(n * count);
        ASSERT_TRUE(solve_rows(*f, b.data(), y.data(), count));
        EXPECT_EQ(y, shared) << "solve " << again + 2;
      }
    }
    if (threads == 4) {
      // A block wide enough that its rows are copied in and out on several threads: a value that
      // is no number in the last row still fails the solve.
      const std::size_t wide = 24;
      std::vector<double> many(n * wide, 1.0), out(n * wide);
      EXPECT_TRUE(solve_rows(*f, many.data(), out.data(), wide));
      many.back() = std::numeric_limits<double>::quiet_NaN();
      EXPECT_FALSE(solve_rows(*f, many.data(), out.data(), wide));
    }
  }
  for (std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
    SCOPED_TRACE(at);
    std::vector<Triplet> bad = t;
    bad.push_back({at, at, -20.0});
    EXPECT_FALSE(factor_sparse_spd_on_threads(n, bad, 3).has_value());
  }
  set_linear_algebra_threads(setting);
}

// A long list of triplets, every entry split in unequal repeats and the list shuffled, is cut
// into as many shares as the factorisation has threads: each column must still sum its repeats in
// the order of the list, so the solution is the same to the last bit for every count from two on.
TEST(SparseSolve, LongTripletListsGiveTheSameSolutionOnEveryThreadCount) {
  const std::size_t m = 26, n = m * m * m;
  std::vector<Triplet> t;
  for (const Triplet& e : varied_grid(m)) {
    const double a = e.value * 0.1137, b = e.value * 0.2291, c = e.value * 0.3303;
    for (double part : {a, b, c, e.value - a - b - c}) t.push_back({e.row, e.col, part});
  }
  std::mt19937 random(7);
  std::shuffle(t.begin(), t.end(), random);
  ASSERT_GT(t.size(), 400'000u);  // long enough to be shared among threads
  std::vector<double> want(n), b(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) want[i] = std::sin(0.3 * static_cast<double>(i));
  for (const Triplet& e : t) b[e.row] += e.value * want[e.col];
  std::vector<double> first;
  for (int threads : {2, 3, 4, 8}) {
    SCOPED_TRACE(threads);
    auto f = factor_sparse_spd_on_threads(n, t, threads);
    ASSERT_TRUE(f);
    std::vector<double> x(n);
    ASSERT_TRUE(solve_rows(*f, b.data(), x.data(), 1));  // a function of the factor alone
    double worst = 0.0;
    for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(x[i] - want[i]));
    EXPECT_LT(worst, 1e-11);
    if (first.empty()) {
      first = x;
    } else {
      EXPECT_EQ(x, first);
    }
  }
}

TEST(SparseSolve, BadRightHandSides) {
  auto f = factor_sparse_spd(4, laplacian(4));
  ASSERT_TRUE(f);
  EXPECT_THROW((void)solve_with_factor(*f, {1.0, 2.0}), std::logic_error);
  EXPECT_THROW((void)solve_block_with_factor(*f, {{1, 2, 3, 4}, {1}}), std::logic_error);
  EXPECT_FALSE(solve_with_factor(*f, {1.0, std::nan(""), 0.0, 0.0}));
  EXPECT_FALSE(solve_with_factor(*f, {1e308, 1e308, 1e308, 1e308}));  // x = (2, 3, 3, 2)·1e308
}

TEST(SparseSolve, OneElementCantilever) {
  using namespace talvorn::testing;
  for (bool shear : {false, true}) {
    SCOPED_TRACE(shear);
    Frame f(RoundTube{42.4, 2.5}, shear);
    const Id a = f.node(0, 0, 0), b = f.node(1000, 0, 0);
    f.add_beam(a, b, 1);
    LoadCase lc;
    lc.supports = {fixed(a)};
    const FeMesh mesh = build_fe_mesh(f.model);
    const auto prepared = *prepare_elements(f.model, mesh);
    const auto act = element_activity(f.model, mesh, lc);
    const DofMap map = number_dofs(mesh, lc, act);
    ASSERT_EQ(map.free_count, 6u);
    const auto k = assemble_stiffness(mesh, prepared, act, map);
    const auto factor = factor_sparse_spd(6, k.triplets);
    ASSERT_TRUE(factor);
    const auto x = solve_with_factor(*factor, {0, 100, 0, 0, 0, 0});
    ASSERT_TRUE(x);
    const SectionProperties p = f.props();
    const double ei = 210000.0 * p.iz;
    expect_rel((*x)[1], 100e9 / (3 * ei) + (shear ? 100e3 / (f.g() * p.asy) : 0.0), 1e-12);
    expect_rel((*x)[5], 100e6 / (2 * ei), 1e-12);
  }
}

// A beam on an oblique axis held by pins at both ends turns freely about its axis. Rounding leaves
// that pivot as noise, which the pivot test refuses instead of solving.
TEST(SparseSolve, MechanismLeftByRoundingIsRefused) {
  using namespace talvorn::testing;
  for (std::uint32_t n : {1u, 4u}) {
    SCOPED_TRACE(n);
    Frame f;
    const Id a = f.node(0, 0, 0), b = f.node(1000, 700, 300);
    f.add_beam(a, b, n);
    LoadCase lc;
    lc.supports = {pinned(a), pinned(b)};
    const FeMesh mesh = build_fe_mesh(f.model);
    const auto prepared = *prepare_elements(f.model, mesh);
    const auto act = element_activity(f.model, mesh, lc);
    const DofMap map = number_dofs(mesh, lc, act);
    const auto k = assemble_stiffness(mesh, prepared, act, map);
    EXPECT_FALSE(factor_sparse_spd(map.free_count, k.triplets).has_value());
    EXPECT_TRUE(has_free_rigid_motion(mesh, act, map));
  }
}

// Every processor this process may run on, at most eight, until set; a factorisation too small to
// share keeps one thread whatever the setting, and its solves with it.
TEST(LinearAlgebraThreads, DefaultAndSet) {
  const int before = linear_algebra_threads();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(before, std::clamp(CPU_COUNT(&allowed), 1, 8));
  auto small = factor_sparse_spd(400, laplacian(400));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->threads(), 1);
  set_linear_algebra_threads(1);
  EXPECT_EQ(linear_algebra_threads(), 1);
  set_linear_algebra_threads(0);
  EXPECT_EQ(linear_algebra_threads(), 1);
  set_linear_algebra_threads(before);
  EXPECT_EQ(linear_algebra_threads(), before);
}

// The BLAS splits its work by thread count, so results may differ in the last bits from one count
// to another, never between two runs on the same count. A factorisation takes fewer threads than
// the setting when the factor is small; it never takes more.
// Small systems and large ones (ordered another way) alike.
TEST(LinearAlgebraThreads, SameThreadCountGivesBitIdenticalResults) {
  for (std::size_t m : {16, 26}) {
    SCOPED_TRACE(m);
    const std::size_t n = m * m * m;
    std::vector<Triplet> t = testing::grid_laplacian(m);
    for (std::size_t i = 0; i < t.size(); ++i)
      t[i].value *= 1.0 + 1e-3 * static_cast<double>(i % 7);
    std::vector<std::vector<double>> rhs(6, std::vector<double>(n));
    for (std::size_t j = 0; j < rhs.size(); ++j)
      for (std::size_t i = 0; i < n; ++i) rhs[j][i] = std::sin(0.3 * static_cast<double>(i) + j);
    const int before = linear_algebra_threads();
    for (int threads : {1, 2, 4}) {
      SCOPED_TRACE(threads);
      set_linear_algebra_threads(threads);
      int used[2] = {0, 0};
      std::vector<std::vector<double>> x[2];
      for (int run = 0; run < 2; ++run) {
        auto f = factor_sparse_spd(n, t);
        ASSERT_TRUE(f);
        used[run] = f->threads();
        EXPECT_GE(used[run], 1);
        EXPECT_LE(used[run], threads);
        auto block = solve_block_with_factor(*f, rhs);
        ASSERT_TRUE(block);
        x[run] = std::move(*block);
      }
      if (used[0] == used[1]) {
        EXPECT_EQ(x[0], x[1]);
      }
    }
    set_linear_algebra_threads(before);
  }
}

// Systems factorised on several threads at once, as the groups of cases of one analysis or the
// configurations of a study are: each result is the one the same system gives alone, to the last
// bit, however the threads interleave. Large enough to be ordered by dissection, and each ordered
// on a graph of its own.
TEST(LinearAlgebraThreads, FactorisationsRunAtOnceGiveWhatEachGivesAlone) {
  const std::vector<std::size_t> sides = {25, 26, 25, 26};
  const auto solve = [](std::size_t m) -> std::vector<double> {
    const std::size_t n = m * m * m;
    std::vector<double> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::sin(0.3 * static_cast<double>(i));
    const auto f = factor_sparse_spd(n, varied_grid(m));
    if (!f) return {};
    auto x = solve_with_factor(*f, b);
    return x ? std::move(*x) : std::vector<double>{};
  };
  const int before = linear_algebra_threads();
  set_linear_algebra_threads(1);
  std::vector<std::vector<double>> alone;
  for (std::size_t i = 0; i < 2; ++i) {
    alone.push_back(solve(sides[i]));
    ASSERT_EQ(alone.back().size(), sides[i] * sides[i] * sides[i]);
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::vector<double>> at_once(sides.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sides.size(); ++i)
      threads.emplace_back([&, i] { at_once[i] = solve(sides[i]); });
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < sides.size(); ++i) {
      SCOPED_TRACE(sides[i]);
      EXPECT_TRUE(at_once[i] == alone[i % 2]);  // bit for bit
    }
  }
  set_linear_algebra_threads(before);
}

}  // namespace
}  // namespace talvorn
