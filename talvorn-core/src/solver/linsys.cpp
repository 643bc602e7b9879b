// The sparse symmetric solve: the factorisation by its routes (entries placed into a structure
// worked out ahead, a compressed matrix ordered and analysed here, the tree of a large factor
// shared among threads, the library's own factorisation for small ones), its pivot checks, and
// the solves by columns.
#include "talvorn/core/solver/linsys.hpp"

#include <suitesparse/cholmod.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <stop_token>
#include <utility>

#include "solver/factor_placement.hpp"
#include "talvorn/core/solver/memory_room.hpp"
#include "solver/grouped_structure.hpp"
#include "solver/linear_algebra_threads.hpp"
#include "solver/memory_advice.hpp"
#include "solver/ordering.hpp"
#include "solver/reference_route.hpp"
#include "solver/sparse_factor_impl.hpp"
#include "solver/sparse_matrix.hpp"
#include "solver/super_factor.hpp"

namespace talvorn::detail {

// Solves for the k columns of `block` (column j at j·n), overwriting them with the solutions.
// False when the library fails or a solution is not finite (the block is then unspecified).
bool solve_in_place(SparseFactor::Impl& impl, double* block, std::size_t k) {
  const std::size_t n = impl.n;
  cholmod_dense b{};
  b.nrow = n;
  b.ncol = k;
  b.nzmax = n * k;
  b.d = n;
  b.x = block;
  b.xtype = CHOLMOD_REAL;
  b.dtype = CHOLMOD_DOUBLE;
  cholmod_common* c = &impl.common.c;
  if (!cholmod_l_solve2(CHOLMOD_A, impl.factor, &b, nullptr, &impl.x, nullptr, &impl.y, &impl.e,
                        c) ||
      !impl.x)
    return false;
  const double* xv = static_cast<const double*>(impl.x->x);
  const std::size_t d = impl.x->d;
  for (std::size_t j = 0; j < k; ++j) {
    if (!all_finite(xv + j * d, n)) return false;
    std::copy(xv + j * d, xv + j * d + n, block + j * n);
  }
  return true;
}

// Every pivot L(j,j)² must stand clear of the diagonal entry it came from.
bool pivots_sound(const cholmod_factor* L, const std::vector<double>& diagonal) {
  using Int = SuiteSparse_long;
  const Int* perm = static_cast<const Int*>(L->Perm);
  const double* x = static_cast<const double*>(L->x);
  auto check = [&](std::size_t j, double ljj) {
    const double a = diagonal[static_cast<std::size_t>(perm[j])];
    return a > 0.0 && detail::pivot_passes(ljj, k_min_pivot_ratio * a);
  };
  if (L->is_super) {
    const Int* super = static_cast<const Int*>(L->super);
    const Int* pi = static_cast<const Int*>(L->pi);
    const Int* px = static_cast<const Int*>(L->px);
    for (std::size_t s = 0; s < L->nsuper; ++s) {
      const Int k1 = super[s], k2 = super[s + 1];
      const Int nsrow = pi[s + 1] - pi[s];
      for (Int jj = 0; jj < k2 - k1; ++jj)
        if (!check(static_cast<std::size_t>(k1 + jj), x[px[s] + jj + jj * nsrow])) return false;
    }
    return true;
  }
  // Simplicial LL': the diagonal is the first entry of each column.
  const Int* p = static_cast<const Int*>(L->p);
  for (std::size_t j = 0; j < L->n; ++j)
    if (!check(j, x[p[j]])) return false;
  return true;
}

double numeric_factor_bytes(const cholmod_factor* L, double entries, int threads) {
  const double n = static_cast<double>(L->n);
  // A simplicial factor gets a row index beside each value, and grows its columns by a fifth.
  const double values = L->is_super ? std::max(static_cast<double>(L->xsize), entries)
                                    : 1.2 * entries * 2.0;
  const double front = L->is_super ? static_cast<double>(L->maxcsize) : 0.0;
  return 8.0 * (values + front + n * static_cast<double>(std::max(threads, 1)));
}

int threads_that_fit(const cholmod_factor* L, double entries, int threads, double& bytes) {
  // The address space each thread of the factorisation maps as it first runs there: the BLAS's
  // buffer (OpenBLAS on x86-64 takes 128 MiB; where it cannot map one it retries without end, so
  // a factorisation must not start on more threads than the address space leaves buffers for),
  // the allocator's heap for the thread (64 MiB reserved) and its stack (8 MiB).
  constexpr double k_thread_address_bytes = 200.0 * 1024.0 * 1024.0;
  // Thread stacks and the library's smaller allocations.
  constexpr double k_spare_bytes = 64.0 * 1024.0 * 1024.0;
  const MemoryRoom room = memory_room_now();
  for (int t = std::max(threads, 1); t >= 1; --t) {
    bytes = numeric_factor_bytes(L, entries, t);
    const bool memory = !room.available || bytes + k_spare_bytes <= *room.available;
    const bool address_space =
        !room.address_space ||
        bytes + k_spare_bytes + t * k_thread_address_bytes <= *room.address_space;
    if (memory && address_space) return t;
    // Fewer threads save only their buffers and maps: no help when the memory is short.
    if (!memory) break;
  }
  bytes = numeric_factor_bytes(L, entries, 1);
  return 0;
}

void report_failure(FactorFailure* failure, const cholmod_common* c, double bytes,
                    bool out_of_memory) {
  if (!failure) return;
  // A factor too large for the library's integers is one no memory holds.
  if (out_of_memory || c->status == CHOLMOD_OUT_OF_MEMORY || c->status == CHOLMOD_TOO_LARGE)
    *failure = {FactorFailureKind::OutOfMemory, bytes};
  else
    *failure = {FactorFailureKind::NotDefinite, 0.0};
}

}  // namespace talvorn::detail

namespace talvorn {
namespace {

using namespace detail;

// From this many operations on, a factorisation on several threads shares the tree of the factor
// among them instead of leaving the library to share each dense block.
constexpr double k_shared_factor_flops = 2e8;

// Threads of a factorisation and its solves: at most one for each `k_flops_per_thread` operations
// of the factorisation (at least one). A small factor is done before other threads would have
// started, and they would only spin afterwards.
constexpr double k_flops_per_thread = 1e8;


using OrderSource = std::function<std::vector<SuiteSparse_long>()>;

// `release`, when given, is the caller's list itself, emptied and freed once the matrix is built.
// `threads`, when positive, is the count to use whatever the machine's load. `structure`, when
// given, is the factor's structure worked out ahead: used when every entry fits it. Otherwise
// `order`, when given, is asked for the order of the unknowns once the matrix is built (it may
// still be at work); an order that is no permutation of the unknowns is not used.
// `stop`, once asked, ends the work at its next step (and between the supernodes of the numeric
// factorisation) with nothing.
std::optional<SparseFactor> factor(std::size_t n, const std::vector<Triplet>& triplets,
                                   std::vector<Triplet>* release, int threads = 0,
                                   const OrderSource& order = {},
                                   const GroupedStructure* structure = nullptr,
                                   FactorFailure* failure = nullptr,
                                   const std::stop_token& stop = {}) {
  init_threads();
  if (failure) *failure = {};
  if (n == 0) return std::nullopt;
  if (sparse_solve_route() == SparseSolveRoute::Reference)
    return reference_factor(n, triplets, release, threads, failure);
  // What the step under way asks for, should memory run out: the compressed matrix until the
  // analysis has sized the factor.
  double asked = static_cast<double>(triplets.size()) * 16.0;
  try {
    auto impl = std::make_unique<SparseFactor::Impl>();
    if (threads > 0) {
      apply_blas_threads(threads);
      impl->threads = threads;
    } else {
      impl->threads = blas_threads_for_factorisation();
    }
    cholmod_common* c = &impl->common.c;
    const auto fail = [&]() -> std::optional<SparseFactor> {
      report_failure(failure, c, asked);
      return std::nullopt;
    };
    const auto stiff = [](const std::vector<double>& diagonal) {
      // No entry may be lacking: that is a degree of freedom without stiffness.
      return std::all_of(diagonal.begin(), diagonal.end(), [](double d) { return d > 0.0; });
    };
    std::vector<double> diagonal;
    // With the entries placed, the square each pivot of the permuted matrix must exceed.
    std::vector<double> least_pivot;
    std::unique_ptr<cholmod_sparse, SparseDeleter> a(nullptr, SparseDeleter{c});
    std::vector<SuiteSparse_long> given;
    std::shared_ptr<const GroupedStructure> own;
    // With a structure given, the entries go straight into the factor's values. Entries that do
    // not all fit it (or fail), like those given no structure, go into a compressed matrix first,
    // to be ordered (in the order given, if any) and analysed.
    std::optional<PlacedEntries> placed;
    if (structure && placeable(*structure))
      placed = place_entries(*structure, n, triplets, parts_for_entries(triplets.size()));
    if (placed) {
      if (release) std::vector<Triplet>().swap(*release);
    } else {
      structure = nullptr;
      a.reset(upper_matrix(n, triplets, c, diagonal));
      if (release) std::vector<Triplet>().swap(*release);
      if (!a || !stiff(diagonal)) return fail();

      // A large system without an order of its own is ordered and analysed on the graph of the
      // groups found in it, as the ordering worked out ahead does on the groups it is given: for
      // the same groups, the same factor.
      if (order) {
        given = order();
        if (!is_permutation(given, n)) given.clear();
      }
      if (given.empty() && n >= k_dissection_unknowns) {
        const GroupedPattern grouped = matrix_groups(a.get());
        own = ordered_groups(grouped, [&] { return group_order(grouped.groups, c); }).structure;
        structure = own.get();
      }
    }
    const bool structured = structure != nullptr;
    if (structured) {
      FactorPtr symbolic = symbolic_factor(*structure, c);
      if (!symbolic) return fail();
      impl->factor = symbolic.release();
      impl->flops = structure->flops;
      impl->entries = structure->entries;
    } else if (!analyse_into(*impl, a.get(), std::move(given))) {
      return fail();
    }
    if (stop.stop_requested()) return std::nullopt;
    if (threads <= 0) {
      const double most = std::max(1.0, std::floor(impl->flops / k_flops_per_thread));
      if (most < impl->threads) {
        impl->threads = static_cast<int>(most);
        apply_blas_threads(impl->threads);
      }
    }
    // The factor is sized now: one that cannot fit is refused before its values are asked for,
    // rather than left to fail half-way (or to wait in a BLAS that retries its allocations).
    const int fitting = threads_that_fit(impl->factor, impl->entries, impl->threads, asked);
    if (fitting == 0) {
      report_failure(failure, c, asked, true);
      return std::nullopt;
    }
    if (fitting < impl->threads) {
      impl->threads = fitting;
      apply_blas_threads(impl->threads);
    }
    const auto numeric_start = std::chrono::steady_clock::now();
    // A structure worked out on the groups is factorised here whatever the thread count: the
    // library's own factorisation reads sizes of workspace that only its analysis sets.
    if (structured ||
        (impl->threads > 1 && impl->factor->is_super && impl->flops >= k_shared_factor_flops)) {
      bool ok = false;
      apply_blas_threads(1);
      if (a) {
        cholmod_sparse* matrix = a.release();
        ok = detail::factor_supernodal_parallel(matrix, impl->factor, impl->threads, c, stop);
        if (matrix) cholmod_l_free_sparse(&matrix, c);
      } else {
        const auto parts = static_cast<std::size_t>(impl->threads);
        ok = detail::factor_supernodal_parallel(
            impl->factor, impl->threads, c,
            [&](double* x) {
              const bool filled =
                  add_placed(*structure, *placed, x, parts, diagonal, least_pivot, stop);
              placed.reset();
              return filled && stiff(diagonal);
            },
            least_pivot, stop);
      }
      apply_blas_threads(impl->threads);
      if (!ok) return fail();
    } else {
      const int ok = cholmod_l_factorize(a.get(), impl->factor, c);
      if (!ok || c->status != CHOLMOD_OK || impl->factor->minor < n) return fail();
    }
    impl->numeric_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - numeric_start).count();
    // The placed route has each supernode's pivots checked as it is factorised.
    if (least_pivot.empty() && !pivots_sound(impl->factor, diagonal)) return fail();
    impl->n = n;
    return SparseFactor(std::move(impl));
  } catch (const std::bad_alloc&) {
    if (failure) *failure = {FactorFailureKind::OutOfMemory, asked};
    return std::nullopt;
  }
}

}  // namespace

SparseFactor::SparseFactor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SparseFactor::SparseFactor(SparseFactor&&) noexcept = default;
SparseFactor& SparseFactor::operator=(SparseFactor&&) noexcept = default;
SparseFactor::~SparseFactor() = default;
std::size_t SparseFactor::dimension() const { return impl_->n; }
double SparseFactor::flop_count() const { return impl_->flops; }
double SparseFactor::factor_entries() const { return impl_->entries; }
double SparseFactor::numeric_seconds() const { return impl_->numeric_seconds; }
int SparseFactor::threads() const { return impl_->threads; }
SparseSolveRoute SparseFactor::route() const {
  return impl_->reference ? SparseSolveRoute::Reference : SparseSolveRoute::Fast;
}

std::optional<SparseFactor> factor_sparse_spd(std::size_t n, const std::vector<Triplet>& triplets) {
  return factor(n, triplets, nullptr);
}

std::optional<SparseFactor> factor_sparse_spd(std::size_t n, std::vector<Triplet>&& triplets) {
  return factor(n, triplets, &triplets);
}

std::optional<SparseFactor> factor_sparse_spd(std::size_t n, std::vector<Triplet>&& triplets,
                                              OrderingAhead* ahead, std::stop_token stop) {
  return factor_sparse_spd(n, std::move(triplets), ahead, nullptr, std::move(stop));
}

std::optional<SparseFactor> factor_sparse_spd(std::size_t n, std::vector<Triplet>&& triplets,
                                              OrderingAhead* ahead, FactorFailure* failure,
                                              std::stop_token stop) {
  if (!ahead) return factor(n, triplets, &triplets, 0, {}, nullptr, failure, stop);
  init_threads();
  std::unique_ptr<OrderingAhead::Worked> worked = ahead->take_all();
  if (stop.stop_requested()) return std::nullopt;
  const GroupedStructure* structure = worked ? worked->structure.get() : nullptr;
  return factor(n, triplets, &triplets, 0, [&worked]() -> std::vector<SuiteSparse_long> {
    if (!worked) return {};
    return std::move(worked->order);
  }, structure, failure, stop);
}

std::optional<SparseFactor> factor_sparse_spd_on_threads(std::size_t n,
                                                         const std::vector<Triplet>& triplets,
                                                         int threads) {
  return factor(n, triplets, nullptr, std::max(threads, 1));
}

std::optional<std::vector<std::vector<double>>> solve_block_with_factor(
    const SparseFactor& factor, const std::vector<std::vector<double>>& rhs) {
  // The library's solve writes statistics into its common block and the kept workspaces live in
  // the factor; a factor is used by one thread at a time, so this is no data race.
  init_threads();
  SparseFactor::Impl& impl = const_cast<SparseFactor::Impl&>(factor.impl());
  blas_threads_for_solve(impl.threads);
  const std::size_t n = impl.n;
  for (const auto& b : rhs)
    if (b.size() != n) throw std::logic_error("right-hand side of the wrong length");
  if (rhs.empty()) return std::vector<std::vector<double>>{};
  const std::size_t k = rhs.size();
  if (impl.factor->is_super && !impl.reference) {
    // A dense-block factor goes through the row-block solve, which shares the blocks among the
    // factor's threads where the library's own solve reads them on one.
    std::vector<double> rows(n * k), solved(n * k);
    for (std::size_t j = 0; j < k; ++j)
      for (std::size_t i = 0; i < n; ++i) rows[i * k + j] = rhs[j][i];
    if (!solve_rows(factor, rows.data(), solved.data(), k)) return std::nullopt;
    std::vector<std::vector<double>> out(k, std::vector<double>(n));
    for (std::size_t j = 0; j < k; ++j)
      for (std::size_t i = 0; i < n; ++i) out[j][i] = solved[i * k + j];
    return out;
  }
  std::vector<double>& work = impl.rhs;
  if (work.capacity() < n * k) {
    work = {};
    detail::reserve_large(work, n * k);
  }
  work.resize(n * k);
  for (std::size_t j = 0; j < k; ++j) {
    if (!all_finite(rhs[j].data(), n)) return std::nullopt;
    std::copy(rhs[j].begin(), rhs[j].end(), work.begin() + static_cast<std::ptrdiff_t>(j * n));
  }
  if (!solve_in_place(impl, work.data(), k)) return std::nullopt;
  std::vector<std::vector<double>> out(k);
  for (std::size_t j = 0; j < k; ++j)
    out[j].assign(work.begin() + static_cast<std::ptrdiff_t>(j * n),
                  work.begin() + static_cast<std::ptrdiff_t>((j + 1) * n));
  return out;
}

bool solve_columns_in_place(const SparseFactor& factor, double* block, std::size_t count) {
  init_threads();
  SparseFactor::Impl& impl = const_cast<SparseFactor::Impl&>(factor.impl());
  if (count == 0) return true;
  blas_threads_for_solve(impl.threads);
  if (!all_finite(block, impl.n * count)) return false;
  return solve_in_place(impl, block, count);
}

std::optional<std::vector<double>> solve_with_factor(const SparseFactor& factor,
                                                     const std::vector<double>& b) {
  if (b.size() != factor.dimension()) throw std::logic_error("right-hand side of the wrong length");
  auto x = solve_block_with_factor(factor, {b});
  if (!x) return std::nullopt;
  return std::move(x->front());
}

}  // namespace talvorn
