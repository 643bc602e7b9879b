// The reference route: every step through the sparse library's own calls, kept plain so that the
// fast route can be checked against it.
#include "solver/reference_route.hpp"

#include <suitesparse/cholmod.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <new>
#include <utility>

#include "solver/linear_algebra_threads.hpp"
#include "solver/sparse_factor_impl.hpp"

namespace talvorn::detail {
namespace {

// Frees a triplet list through the `cholmod_common` it was allocated with, so that common must
// outlive the list.
struct TripletDeleter {
  cholmod_common* c;
  void operator()(cholmod_triplet* t) const { cholmod_l_free_triplet(&t, c); }
};

}  // namespace

std::optional<SparseFactor> reference_factor(std::size_t n, const std::vector<Triplet>& triplets,
                                             std::vector<Triplet>* release, int threads,
                                             FactorFailure* failure) {
  using Int = SuiteSparse_long;
  // Clears a reason left from an earlier call. Bad input, a diagonal that is not positive and a
  // failed pivot test all return nothing with this default state; only the library's failures and
  // lack of memory fill it in.
  if (failure) *failure = {};
  if (n == 0) return std::nullopt;
  for (const Triplet& t : triplets)
    if (t.row >= n || t.col >= n || !std::isfinite(t.value)) return std::nullopt;
  // The library's triplets and compressed matrix until the analysis has sized the factor.
  double asked = static_cast<double>(triplets.size()) * 40.0;
  try {
    auto impl = std::make_unique<SparseFactor::Impl>();
    impl->reference = true;
    if (threads > 0) {
      apply_blas_threads(threads);
      impl->threads = threads;
    } else {
      impl->threads = blas_threads_for_factorisation();
    }
    cholmod_common* c = &impl->common.c;
    // Set before the analysis, which would otherwise be free to choose a simplicial factor for a
    // small system.
    c->supernodal = CHOLMOD_SUPERNODAL;
    const auto fail = [&]() -> std::optional<SparseFactor> {
      report_failure(failure, c, asked);
      return std::nullopt;
    };

    // The upper triangle as the library's triplets, which it sums into compressed columns.
    std::size_t upper = 0;
    // Entries below the diagonal are dropped, not mirrored: of (0,1), (1,0) and (1,1) two are
    // counted.
    for (const Triplet& t : triplets) upper += t.row <= t.col ? 1 : 0;
    // Declared after `impl`, so on every way out the matrix is freed while the common inside
    // `impl` still exists.
    std::unique_ptr<cholmod_sparse, SparseDeleter> a(nullptr, SparseDeleter{c});
    {
      // The argument 1 after the size marks the matrix symmetric with its upper triangle stored.
      std::unique_ptr<cholmod_triplet, TripletDeleter> list(
          cholmod_l_allocate_triplet(n, n, std::max<std::size_t>(upper, 1), 1, CHOLMOD_REAL, c),
          TripletDeleter{c});
      if (!list) return fail();
      Int* rows = static_cast<Int*>(list->i);
      Int* cols = static_cast<Int*>(list->j);
      double* values = static_cast<double*>(list->x);
      std::size_t k = 0;
      for (const Triplet& t : triplets) {
        if (t.row > t.col) continue;
        rows[k] = static_cast<Int>(t.row);
        cols[k] = static_cast<Int>(t.col);
        values[k] = t.value;
        ++k;
      }
      // The library allocates the list with a count of zero, so the entries written are invisible
      // to it until this is set.
      list->nnz = k;
      // The swap gives the memory back, which `clear()` would not, before the compressed matrix is
      // allocated. `triplets` may be this same list, so it must not be read from here on.
      if (release) std::vector<Triplet>().swap(*release);
      a.reset(cholmod_l_triplet_to_sparse(list.get(), upper, c));
    }
    if (!a || c->status != CHOLMOD_OK) return fail();

    // The summed diagonal, for the stiffness of every unknown and the pivot test.
    std::vector<double> diagonal(n, 0.0);
    const Int* ap = static_cast<const Int*>(a->p);
    const Int* ai = static_cast<const Int*>(a->i);
    const double* ax = static_cast<const double*>(a->x);
    for (std::size_t j = 0; j < n; ++j)
      for (Int e = ap[j]; e < ap[j + 1]; ++e) {
        if (!std::isfinite(ax[e])) return std::nullopt;  // sums can overflow
        if (static_cast<std::size_t>(ai[e]) == j) diagonal[j] += ax[e];
      }
    // An unknown with no diagonal entry still has 0.0 here and is refused too.
    for (const double d : diagonal)
      if (!(d > 0.0)) return std::nullopt;

    impl->factor = cholmod_l_analyze(a.get(), c);
    if (!impl->factor || c->status != CHOLMOD_OK) return fail();
    impl->flops = c->fl;
    impl->entries = c->lnz;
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
    // A matrix that is not positive definite can still return true: the status then carries a
    // warning, and `minor` is the column where the factorisation stopped, equal to n only on
    // success.
    if (!cholmod_l_factorize(a.get(), impl->factor, c) || c->status != CHOLMOD_OK ||
        impl->factor->minor < n)
      return fail();
    impl->numeric_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - numeric_start).count();
    if (!pivots_sound(impl->factor, diagonal)) return std::nullopt;
    impl->n = n;
    return SparseFactor(std::move(impl));
  } catch (const std::bad_alloc&) {
    // `asked` lives outside the try block so that it can still be reported here.
    if (failure) *failure = {FactorFailureKind::OutOfMemory, asked};
    return std::nullopt;
  }
}

}  // namespace talvorn::detail
