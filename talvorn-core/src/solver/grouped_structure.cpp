// The supernodal analysis of the groups' graph, each group widened to its unknowns, with the exact
// operation and entry counts of the factor; and the cache of the last graph analysed.
#include "solver/grouped_structure.hpp"

#include <algorithm>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "solver/linear_algebra_threads.hpp"
#include "solver/sparse_factor_impl.hpp"
#include "solver/sparse_matrix.hpp"

namespace talvorn::detail {
namespace {

// The supernodal analysis of the groups' graph in the order `order`, postordered; with `relax`,
// the library's merging of small supernodes, its limits in columns turned into groups of the
// mean size `unknowns_per_group`; without, the exact structure. Null when the library fails.
FactorPtr analyse_groups(const SparsePattern& groups, std::vector<SuiteSparse_long> order,
                         bool relax, double unknowns_per_group, Common& common) {
  cholmod_common* c = &common.c;
  cholmod_sparse graph = pattern_matrix(groups);
  c->method[0].ordering = CHOLMOD_GIVEN;
  c->supernodal = CHOLMOD_SUPERNODAL;
  const double nrelax[3] = {4, 16, 48};  // the library's own, in columns
  const double zrelax[3] = {0.8, 0.1, 0.05};
  for (int i = 0; i < 3; ++i) {
    c->nrelax[i] = relax ? static_cast<std::size_t>(nrelax[i] / unknowns_per_group) : 0;
    c->zrelax[i] = relax ? zrelax[i] : 0.0;
  }
  FactorPtr f(cholmod_l_analyze_p(&graph, order.data(), nullptr, 0, c), FactorDeleter{c});
  if (!f || c->status != CHOLMOD_OK || !f->is_super) return FactorPtr(nullptr, FactorDeleter{c});
  return f;
}

}  // namespace

std::unique_ptr<GroupedStructure> grouped_structure(const GroupedPattern& grouped,
                                                    const std::vector<SuiteSparse_long>& order) {
  using Int = SuiteSparse_long;
  const auto& first = grouped.group_starts;
  const std::size_t ng = grouped.groups.n;
  const Int n = first.back();
  const double mean = static_cast<double>(n) / static_cast<double>(ng);
  auto out = std::make_unique<GroupedStructure>();
  const auto size_of = [&](Int g) { return first[g + 1] - first[g]; };

  // The exact column counts, on a thread of their own while the relaxed structure is worked out:
  // column t of a supernode holds the rows from its t-th one on, and the u-th unknown of that
  // group u fewer.
  bool counted = false;
  const auto count_exact = [&] {
    try {
      Common common;
      FactorPtr exact = analyse_groups(grouped.groups, order, false, mean, common);
      if (!exact) return;
      const Int* perm = static_cast<const Int*>(exact->Perm);
      const Int* super = static_cast<const Int*>(exact->super);
      const Int* pi = static_cast<const Int*>(exact->pi);
      const Int* rows = static_cast<const Int*>(exact->s);
      for (std::size_t k = 0; k < exact->nsuper; ++k) {
        const Int columns = super[k + 1] - super[k];
        Int below = 0;  // unknowns in the rows after column t
        for (Int q = pi[k + 1]; q-- > pi[k] + columns;) below += size_of(perm[rows[q]]);
        for (Int t = columns; t-- > 0;) {
          const Int width = size_of(perm[rows[pi[k] + t]]);
          for (Int u = 0; u < width; ++u) {
            const double count = static_cast<double>(below + width - u);
            out->flops += count * count;
            out->entries += count;
          }
          below += width;
        }
      }
      counted = true;
    } catch (const std::bad_alloc&) {
    }
  };
  // No thread of its own where the library is kept sequential (inside the workers of
  // `parallel_map`), and where none can be started: counted here, after the relaxed structure.
  std::thread counting;
  if (may_start_threads()) {
    try {
      counting = std::thread(count_exact);
    } catch (const std::system_error&) {
    }
  }
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } join{counting};

  Common common;
  FactorPtr relaxed = analyse_groups(grouped.groups, order, true, mean, common);
  if (!relaxed) return nullptr;

  // The relaxed structure, each group widened to its unknowns.
  const Int* perm = static_cast<const Int*>(relaxed->Perm);
  const Int* super = static_cast<const Int*>(relaxed->super);
  const Int* pi = static_cast<const Int*>(relaxed->pi);
  const Int* rows = static_cast<const Int*>(relaxed->s);
  const std::size_t ns = relaxed->nsuper;
  std::vector<Int> start(ng + 1, 0);  // first unknown of each group's place
  for (std::size_t p = 0; p < ng; ++p) start[p + 1] = start[p] + size_of(perm[p]);
  out->perm.reserve(static_cast<std::size_t>(n));
  for (std::size_t p = 0; p < ng; ++p)
    for (Int j = first[perm[p]]; j < first[perm[p] + 1]; ++j) out->perm.push_back(j);
  out->super.resize(ns + 1);
  out->pi.assign(ns + 1, 0);
  out->px.assign(ns + 1, 0);
  std::vector<Int> owner(ng);
  for (std::size_t k = 0; k < ns; ++k) {
    out->super[k] = start[super[k]];
    for (Int p = super[k]; p < super[k + 1]; ++p) owner[p] = static_cast<Int>(k);
    Int height = 0;
    for (Int q = pi[k]; q < pi[k + 1]; ++q) height += start[rows[q] + 1] - start[rows[q]];
    out->pi[k + 1] = out->pi[k] + height;
  }
  out->super[ns] = n;
  out->s.resize(static_cast<std::size_t>(out->pi[ns]));
  for (std::size_t k = 0; k < ns; ++k) {
    Int at = out->pi[k];
    for (Int q = pi[k]; q < pi[k + 1]; ++q)
      for (Int j = start[rows[q]]; j < start[rows[q] + 1]; ++j) out->s[at++] = j;
    const Int width = out->super[k + 1] - out->super[k], height = out->pi[k + 1] - out->pi[k];
    out->px[k + 1] = out->px[k] + width * height;
    out->maxesize = std::max(out->maxesize, static_cast<std::size_t>(height - width));
    // The largest update it sends: the rows landing in one supernode above by all its rows from
    // there down.
    Int from_there = height - width;
    Int q = pi[k] + (super[k + 1] - super[k]);
    while (q < pi[k + 1]) {
      const Int target = owner[rows[q]];
      Int landing = 0;
      for (; q < pi[k + 1] && owner[rows[q]] == target; ++q)
        landing += start[rows[q] + 1] - start[rows[q]];
      out->maxcsize = std::max(out->maxcsize, static_cast<std::size_t>(landing * from_there));
      from_there -= landing;
    }
  }
  out->group_of.resize(static_cast<std::size_t>(n));
  for (std::size_t g = 0; g < ng; ++g)
    for (Int j = first[g]; j < first[g + 1]; ++j) out->group_of[j] = static_cast<Int>(g);
  if (counting.joinable()) {
    counting.join();
  } else {
    count_exact();
  }
  if (!counted) return nullptr;
  return out;
}

namespace {

// of a study, a modal analysis after a static one) takes them as they are: the partitioner is
// deterministic and runs one call at a time, so ordering the graph again would give them again.
struct OrderingCache {
  std::mutex mutex;
  GroupedPattern groups;
  OrderedGroups ordered;
};
OrderingCache g_ordering_cache;

}  // namespace

OrderedGroups ordered_groups(const GroupedPattern& grouped,
                             const std::function<std::vector<SuiteSparse_long>()>& order_of) {
  {
    std::lock_guard lock(g_ordering_cache.mutex);
    if (g_ordering_cache.ordered.structure && g_ordering_cache.groups == grouped)
      return g_ordering_cache.ordered;
  }
  OrderedGroups out;
  out.order = order_of();
  if (out.order.empty()) return out;
  out.structure = grouped_structure(grouped, out.order);
  if (!out.structure) return out;
  // Kept only where there is memory for it: the factorisation itself does not need it.
  try {
    GroupedPattern key = grouped;
    OrderedGroups kept = out;
    std::lock_guard lock(g_ordering_cache.mutex);
    g_ordering_cache.groups = std::move(key);
    g_ordering_cache.ordered = std::move(kept);
  } catch (const std::bad_alloc&) {
  }
  return out;
}

}  // namespace talvorn::detail
