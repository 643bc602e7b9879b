// Orders of the unknowns: the groups found in a matrix, the partitioner's nested dissection of
// their graph, the library's analysis in the order chosen, and the order worked out ahead on a
// thread of its own (`OrderingAhead`).
#include "solver/ordering.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "solver/grouped_structure.hpp"
#include "solver/linear_algebra_threads.hpp"
#include "solver/sparse_matrix.hpp"

namespace talvorn::detail {
namespace {

// Held by every call of the graph partitioner. It draws from one random stream for the whole
// process, seeded afresh by each call: two calls at once (the groups of cases of one analysis, the
// configurations of a study) would draw from each other's stream and order their systems
// differently from one run to the next.
std::mutex g_partitioner_mutex;

}  // namespace

std::vector<SuiteSparse_long> group_order(const SparsePattern& groups, cholmod_common* c) {
  cholmod_sparse graph = pattern_matrix(groups);
  std::vector<SuiteSparse_long> order(groups.n);
  // No postorder here: the analysis postorders the factor's own tree.
  std::lock_guard partitioner_lock(g_partitioner_mutex);
  if (!cholmod_l_metis(&graph, nullptr, 0, 0, order.data(), c) || c->status != CHOLMOD_OK)
    return {};
  return order;
}

std::vector<SuiteSparse_long> unknowns_in_order(std::size_t n, const SuiteSparse_long* first,
                                                const std::vector<SuiteSparse_long>& order) {
  using Int = SuiteSparse_long;
  std::vector<Int> perm;
  perm.reserve(n);
  for (Int g : order)
    for (Int j = first[static_cast<std::size_t>(g)]; j < first[static_cast<std::size_t>(g) + 1];
         ++j)
      perm.push_back(j);
  return perm;
}

namespace {

// A nested-dissection order of n unknowns from the graph of their groups: group g holds the
// unknowns first[g] … first[g + 1] − 1, and column g of the upper triangle `groups` lists the
// groups coupled to it. Empty when the partitioner cannot run.
std::vector<SuiteSparse_long> order_groups(std::size_t n, const SuiteSparse_long* first,
                                           const SparsePattern& groups, cholmod_common* c) {
  const std::vector<SuiteSparse_long> order = group_order(groups, c);
  if (order.empty()) return {};
  return unknowns_in_order(n, first, order);
}

}  // namespace

// The groups of the unknowns of the upper triangle `a` and their graph. The unknowns of one node
// of a frame are numbered together and share every neighbour: ordering and analysing the nodes,
// each node's unknowns kept together in their own order, hands the partitioner and the analysis
// a graph with a sixth of the vertices and a thirty-sixth of the edges. The graph joins two
// groups wherever `a` couples a member of one to a member of the other, so every entry of `a`
// lies within it, whatever the grouping.
GroupedPattern matrix_groups(const cholmod_sparse* a) {
  using Int = SuiteSparse_long;
  const auto n = static_cast<std::size_t>(a->nrow);
  const Int* ap = static_cast<const Int*>(a->p);
  const Int* ai = static_cast<const Int*>(a->i);
  // Each unknown's closed neighbourhood summed up as its size and a sum of a hash of its members.
  // Consecutive unknowns with equal summaries form a group; an accidental match would cost fill,
  // never correctness, since any order of the unknowns factorises the same matrix.
  const auto mix = [](std::uint64_t v) {
    v += 0x9e3779b97f4a7c15ull;
    v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ull;
    v = (v ^ (v >> 27)) * 0x94d049bb133111ebull;
    return v ^ (v >> 31);
  };
  std::vector<std::uint64_t> summary(n);
  std::vector<Int> degree(n, 1);
  for (std::size_t j = 0; j < n; ++j) summary[j] += mix(j);
  for (std::size_t j = 0; j < n; ++j)
    for (Int e = ap[j]; e < ap[j + 1]; ++e) {
      const auto i = static_cast<std::size_t>(ai[e]);
      if (i >= j) continue;
      summary[j] += mix(i);
      summary[i] += mix(j);
      ++degree[i];
      ++degree[j];
    }
  std::vector<Int> group_of(n);
  std::vector<Int> first{0};  // first unknown of each group, then n
  for (std::size_t j = 1; j < n; ++j) {
    if (summary[j] != summary[j - 1] || degree[j] != degree[j - 1])
      first.push_back(static_cast<Int>(j));
    group_of[j] = static_cast<Int>(first.size() - 1);
  }
  const std::size_t groups = first.size();
  first.push_back(static_cast<Int>(n));
  std::vector<std::uint64_t>().swap(summary);
  std::vector<Int>().swap(degree);

  // The groups' graph, upper triangle, each column's rows sorted.
  SparsePattern graph;
  graph.n = groups;
  std::vector<Int>& gp = graph.column_starts;
  std::vector<Int>& gi = graph.rows;
  gp.assign(groups + 1, 0);
  gi.reserve(static_cast<std::size_t>(ap[n]) / 8 + groups);
  std::vector<Int> seen(groups, -1);
  for (std::size_t g = 0; g < groups; ++g) {
    const auto begin = gi.size();
    for (Int j = first[g]; j < first[g + 1]; ++j)
      for (Int e = ap[j]; e < ap[j + 1]; ++e) {
        const Int h = group_of[static_cast<std::size_t>(ai[e])];
        if (h <= static_cast<Int>(g) && seen[h] != static_cast<Int>(g)) {
          seen[h] = static_cast<Int>(g);
          gi.push_back(h);
        }
      }
    std::sort(gi.begin() + static_cast<std::ptrdiff_t>(begin), gi.end());
    gp[g + 1] = static_cast<Int>(gi.size());
  }
  return GroupedPattern{std::move(first), std::move(graph)};
}

namespace {

// A nested-dissection order of the unknowns of `a`, worked out on the graph of their groups.
// Empty when the partitioner cannot run.
std::vector<SuiteSparse_long> dissection_order(const cholmod_sparse* a, cholmod_common* c) {
  const GroupedPattern grouped = matrix_groups(a);
  return order_groups(a->nrow, grouped.group_starts.data(), grouped.groups, c);
}

}  // namespace

bool analyse_into(SparseFactor::Impl& impl, const cholmod_sparse* a,
                  std::vector<SuiteSparse_long> given) {
  cholmod_common* c = &impl.common.c;
  auto* matrix = const_cast<cholmod_sparse*>(a);  // the library reads it only
  std::vector<SuiteSparse_long> order;
  if (!given.empty()) {
    order = std::move(given);
  } else if (a->nrow >= k_dissection_unknowns) {
    order = dissection_order(a, c);
  }
  if (!order.empty()) {
    c->method[0].ordering = CHOLMOD_GIVEN;
    impl.factor = cholmod_l_analyze_p(matrix, order.data(), nullptr, 0, c);
    if (!impl.factor || c->status != CHOLMOD_OK) {
      // The partitioner missing or out of memory: the minimum degree needs less.
      if (impl.factor) cholmod_l_free_factor(&impl.factor, c);
      c->status = CHOLMOD_OK;
    }
  }
  if (!impl.factor) {
    c->method[0].ordering = CHOLMOD_AMD;
    impl.factor = cholmod_l_analyze(matrix, c);
  }
  if (!impl.factor || c->status != CHOLMOD_OK) return false;
  impl.flops = c->fl;
  impl.entries = c->lnz;
  return true;
}

namespace {

// Whether the rows of each column of `pattern` are ascending and none is below the diagonal.
bool pattern_sound(const SparsePattern& pattern) {
  const std::size_t n = pattern.n;
  const auto& starts = pattern.column_starts;
  if (n == 0 || starts.size() != n + 1 || starts[0] != 0 ||
      starts[n] != static_cast<std::int64_t>(pattern.rows.size()))
    return false;
  for (std::size_t j = 0; j < n; ++j) {
    if (starts[j + 1] < starts[j]) return false;
    std::int64_t last = -1;
    for (std::int64_t e = starts[j]; e < starts[j + 1]; ++e) {
      const std::int64_t r = pattern.rows[static_cast<std::size_t>(e)];
      if (r <= last || r > static_cast<std::int64_t>(j)) return false;
      last = r;
    }
  }
  return true;
}

}  // namespace

std::vector<SuiteSparse_long> grouped_order(const GroupedPattern& grouped) {
  const auto& first = grouped.group_starts;
  if (first.size() != grouped.groups.n + 1 || !pattern_sound(grouped.groups) || first[0] != 0)
    return {};
  for (std::size_t g = 0; g + 1 < first.size(); ++g)
    if (first[g + 1] <= first[g]) return {};
  Common common;
  return group_order(grouped.groups, &common.c);
}

bool is_permutation(const std::vector<SuiteSparse_long>& order, std::size_t n) {
  if (order.size() != n) return false;
  std::vector<char> seen(n, 0);
  for (const SuiteSparse_long j : order) {
    const auto at = static_cast<std::size_t>(j);
    if (j < 0 || at >= n || seen[at]) return false;
    seen[at] = 1;
  }
  return true;
}

}  // namespace talvorn::detail

namespace talvorn {

using detail::grouped_order;
using detail::init_threads;
using detail::k_dissection_unknowns;
using detail::ordered_groups;
using detail::OrderedGroups;
using detail::unknowns_in_order;

bool OrderingAhead::pays(std::size_t n) {
  return n >= k_dissection_unknowns && sparse_solve_route() == SparseSolveRoute::Fast;
}

OrderingAhead::OrderingAhead(std::function<GroupedPattern()> pattern, std::stop_token stop)
    : pattern_(std::move(pattern)), stop_(std::move(stop)) {
  try {
    thread_ = std::thread([this] {
      init_threads();
      result_ = run();
    });
  } catch (const std::system_error&) {  // `take` does the work
  }
}

OrderingAhead::~OrderingAhead() {
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<OrderingAhead::Worked> OrderingAhead::run() {
  try {
    auto worked = std::make_unique<Worked>();
    if (stop_.stop_requested()) return worked;
    const GroupedPattern grouped = pattern_();
    if (stop_.stop_requested()) return worked;
    // A stop asked meanwhile leaves out the structure, as long again as the order.
    OrderedGroups ordered = ordered_groups(grouped, [&]() -> std::vector<SuiteSparse_long> {
      std::vector<SuiteSparse_long> order = grouped_order(grouped);
      if (stop_.stop_requested()) return {};
      return order;
    });
    if (ordered.order.empty()) return worked;
    worked->order = unknowns_in_order(static_cast<std::size_t>(grouped.group_starts.back()),
                                      grouped.group_starts.data(), ordered.order);
    worked->structure = std::move(ordered.structure);
    return worked;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<OrderingAhead::Worked> OrderingAhead::take_all() {
  if (taken_) return nullptr;
  taken_ = true;
  if (thread_.joinable()) {
    thread_.join();
  } else {
    result_ = run();
  }
  return std::move(result_);
}

std::vector<std::int64_t> OrderingAhead::take() {
  std::unique_ptr<Worked> worked = take_all();
  if (!worked) return {};
  return std::move(worked->order);
}

}  // namespace talvorn
