#include "talvorn/core/solver/subspace.hpp"

#include <Eigen/Dense>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "solver/blas.hpp"
#include "solver/cpu_features.hpp"
#include "solver/linear_algebra_threads.hpp"
#include "solver/memory_advice.hpp"
#include "solver/modal_reduction.hpp"
#include "solver/run_parts.hpp"

namespace talvorn {
namespace {

constexpr double k_shift_factor = 1e-6;
constexpr double k_shift_floor = 1e-12;
// The shift taken from the Ritz values when the first one lies above them all (see below).
constexpr double k_reshift_factor = 1e-3;
constexpr double k_projection_shift_factor = 1e-9;
constexpr double k_ritz_floor = 1e-14;
constexpr double k_convergence = 1e-9;
constexpr std::uint64_t k_lcg_multiplier = 6364136223846793005ULL;
constexpr std::uint64_t k_lcg_increment = 1442695040888963407ULL;

const char* const k_factor_failed =
    "factorisation impossible — degré de liberté sans raideur ni masse ?";
const char* const k_solve_not_finite =
    "résolution non finie dans l'itération de sous-espace — raideur ou masse hors d'échelle ?";
const char* const k_projection_failed = "projection modale singulière — sous-espace dégénéré";

tl::unexpected<SolveError> modal_failed(const char* text) {
  return tl::unexpected(SolveError{ModalFailed{text}});
}

// A block of c vectors of n values stored row by row: value j of row i at i·c + j. One pass over
// a triplet list then updates all c products of a row with contiguous loads and stores. The
// iteration keeps its blocks and reshapes them in place: a block of a large model is megabytes.
struct RowBlock {
  std::size_t n = 0;
  std::size_t c = 0;
  std::vector<double> v;

  RowBlock() = default;
  RowBlock(std::size_t rows, std::size_t cols) { reshape(rows, cols); }
  void reshape(std::size_t rows, std::size_t cols) {
    n = rows;
    c = cols;
    if (v.capacity() < rows * cols) {
      v = {};
      detail::reserve_large(v, rows * cols);
    }
    v.assign(rows * cols, 0.0);
  }
  // Same, for a block that is about to be written whole: skips clearing the values.
  void reshape_for_overwrite(std::size_t rows, std::size_t cols) {
    n = rows;
    c = cols;
    if (v.capacity() < rows * cols) {
      v = {};
      detail::reserve_large(v, rows * cols);
    }
    v.resize(rows * cols);
  }

  using ConstMap =
      Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>;
  using Map = Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>;
  ConstMap matrix() const {
    return ConstMap(v.data(), static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(c));
  }
  Map matrix() { return Map(v.data(), static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(c)); }
};

void to_rows(const VectorBlock& block, std::size_t n, RowBlock& out) {
  out.reshape(n, block.size());
  for (std::size_t j = 0; j < block.size(); ++j) {
    if (block[j].size() != n) throw std::logic_error("block vector of the wrong length");
    for (std::size_t i = 0; i < n; ++i) out.v[i * out.c + j] = block[j][i];
  }
}

void to_vectors(const RowBlock& block, VectorBlock& out) {
  out.resize(block.c);
  for (auto& vec : out) vec.resize(block.n);
  for (std::size_t i = 0; i < block.n; ++i)
    for (std::size_t j = 0; j < block.c; ++j) out[j][i] = block.v[i * block.c + j];
}

// For each vector j: y_j[row] += value · x_j[col], entry by entry in list order, so every
// column gets exactly the sums of a single-vector product.
void product(const std::vector<Triplet>& triplets, std::size_t n, const RowBlock& x, RowBlock& y) {
  y.reshape(n, x.c);
  const std::size_t c = x.c;
  double* __restrict yv = y.v.data();
  const double* __restrict xv = x.v.data();
  for (const Triplet& t : triplets) {
    if (t.row >= n || t.col >= x.n) throw std::logic_error("triplet outside the matrix");
    double* yr = yv + t.row * c;
    const double* xr = xv + t.col * c;
    const double value = t.value;
    for (std::size_t j = 0; j < c; ++j) yr[j] += value * xr[j];
  }
}

// Below this many entries the two products take less than starting a thread.
constexpr std::size_t k_parallel_product_entries = 200'000;

// ky = K·y and my = M·y; on a large model the two independent passes run side by side, each
// exactly as alone.
void products(const std::vector<Triplet>& k, const std::vector<Triplet>& m, std::size_t n,
              const RowBlock& y, RowBlock& ky, RowBlock& my) {
  if (k.size() + m.size() < k_parallel_product_entries) {
    product(k, n, y, ky);
    product(m, n, y, my);
    return;
  }
  std::future<void> side;
  try {
    side = std::async(std::launch::async, [&] { product(m, n, y, my); });
  } catch (const std::system_error&) {  // no thread to be had: one after the other
    product(k, n, y, ky);
    product(m, n, y, my);
    return;
  }
  try {
    product(k, n, y, ky);
  } catch (...) {
    side.wait();
    throw;
  }
  side.get();
}

// The terms of the element products, row by row: for each row of a share, the columns and the
// two matrix values of every element entry in that row, elements in assembly order and each
// element's columns in order, so that the terms of a row come in the order of its terms in the
// triplet lists.
struct RowTerms {
  std::size_t lo = 0, hi = 0;      // the rows [lo, hi)
  std::vector<std::size_t> start;  // row i's terms at [start[i − lo], start[i − lo + 1])
  // Left uninitialised until the thread that gathers the share writes them: its pages are
  // mapped in by the threads of the shares together.
  std::unique_ptr<std::uint32_t[]> col;
  std::unique_ptr<double[]> k, m;
};

// kr[q] += k·x[q] (when `WithK`) and mr[q] += m·x[q] for the terms [t0, t1) in order and the
// lanes q of [qlo, qhi), each row of x `c` wide from xv.
template <bool WithK>
void add_terms(double* kr, double* mr, const RowTerms& r, std::size_t t0, std::size_t t1,
               const double* xv, std::size_t c, std::size_t qlo, std::size_t qhi) {
  for (std::size_t t = t0; t < t1; ++t) {
    const double* x = xv + static_cast<std::size_t>(r.col[t]) * c;
    if constexpr (WithK) {
      const double kv = r.k[t];
      for (std::size_t q = qlo; q < qhi; ++q) kr[q] += kv * x[q];
    }
    const double mv = r.m[t];
    for (std::size_t q = qlo; q < qhi; ++q) mr[q] += mv * x[q];
  }
}

#if defined(__x86_64__)

// The same through vector registers, for rows not yet written: each row is held in them from +0
// across all its terms, every lane getting the same products and sums in the same order (a
// multiply, then an add, never fused).
template <bool WithK>
__attribute__((target("avx"))) void add_terms_avx(double* kr, double* mr, const RowTerms& r,
                                                  std::size_t t0, std::size_t t1,
                                                  const double* xv, std::size_t c) {
  std::size_t q = 0;
  for (; q + 16 <= c; q += 16) {
    __m256d k0 = _mm256_setzero_pd(), k1 = k0, k2 = k0, k3 = k0;
    __m256d m0 = k0, m1 = k0, m2 = k0, m3 = k0;
    for (std::size_t t = t0; t < t1; ++t) {
      const double* x = xv + static_cast<std::size_t>(r.col[t]) * c + q;
      const __m256d x0 = _mm256_loadu_pd(x), x1 = _mm256_loadu_pd(x + 4);
      const __m256d x2 = _mm256_loadu_pd(x + 8), x3 = _mm256_loadu_pd(x + 12);
      if constexpr (WithK) {
        const __m256d v = _mm256_set1_pd(r.k[t]);
        k0 = _mm256_add_pd(k0, _mm256_mul_pd(v, x0));
        k1 = _mm256_add_pd(k1, _mm256_mul_pd(v, x1));
        k2 = _mm256_add_pd(k2, _mm256_mul_pd(v, x2));
        k3 = _mm256_add_pd(k3, _mm256_mul_pd(v, x3));
      }
      const __m256d v = _mm256_set1_pd(r.m[t]);
      m0 = _mm256_add_pd(m0, _mm256_mul_pd(v, x0));
      m1 = _mm256_add_pd(m1, _mm256_mul_pd(v, x1));
      m2 = _mm256_add_pd(m2, _mm256_mul_pd(v, x2));
      m3 = _mm256_add_pd(m3, _mm256_mul_pd(v, x3));
    }
    if constexpr (WithK) {
      _mm256_storeu_pd(kr + q, k0);
      _mm256_storeu_pd(kr + q + 4, k1);
      _mm256_storeu_pd(kr + q + 8, k2);
      _mm256_storeu_pd(kr + q + 12, k3);
    }
    _mm256_storeu_pd(mr + q, m0);
    _mm256_storeu_pd(mr + q + 4, m1);
    _mm256_storeu_pd(mr + q + 8, m2);
    _mm256_storeu_pd(mr + q + 12, m3);
  }
  for (; q + 4 <= c; q += 4) {
    __m256d k0 = _mm256_setzero_pd(), m0 = k0;
    for (std::size_t t = t0; t < t1; ++t) {
      const __m256d x0 = _mm256_loadu_pd(xv + static_cast<std::size_t>(r.col[t]) * c + q);
      if constexpr (WithK) k0 = _mm256_add_pd(k0, _mm256_mul_pd(_mm256_set1_pd(r.k[t]), x0));
      m0 = _mm256_add_pd(m0, _mm256_mul_pd(_mm256_set1_pd(r.m[t]), x0));
    }
    if constexpr (WithK) _mm256_storeu_pd(kr + q, k0);
    _mm256_storeu_pd(mr + q, m0);
  }
  for (; q + 2 <= c; q += 2) {
    __m128d k0 = _mm_setzero_pd(), m0 = k0;
    for (std::size_t t = t0; t < t1; ++t) {
      const __m128d x0 = _mm_loadu_pd(xv + static_cast<std::size_t>(r.col[t]) * c + q);
      if constexpr (WithK) k0 = _mm_add_pd(k0, _mm_mul_pd(_mm_set1_pd(r.k[t]), x0));
      m0 = _mm_add_pd(m0, _mm_mul_pd(_mm_set1_pd(r.m[t]), x0));
    }
    if constexpr (WithK) _mm_storeu_pd(kr + q, k0);
    _mm_storeu_pd(mr + q, m0);
  }
  if (q < c) {
    if constexpr (WithK) std::fill(kr + q, kr + c, 0.0);
    std::fill(mr + q, mr + c, 0.0);
    add_terms<WithK>(kr, mr, r, t0, t1, xv, c, q, c);
  }
}
#else
template <bool WithK>
void add_terms_avx(double*, double*, const RowTerms&, std::size_t, std::size_t, const double*,
                   std::size_t) {}
#endif

// Below this many element rows one thread takes both products faster than several start.
constexpr std::size_t k_parallel_element_rows = 100'000;
// Shares of the element products at most: past four the memory traffic outweighs another thread.
constexpr std::size_t k_most_product_shares = 4;

// K·y and M·y element by element (see ElementMatrices): each row receives the terms of its
// triplet-list products in their list order, so the sums are exactly those of `product`, read
// from terms gathered once from the element matrices for both products instead of from two
// lists of triplets. An entry that is 0 in one matrix and not in the other adds ±0 to that
// product's row, which leaves it as it is: a row starts at +0 and a sum of finite values is −0
// only when both are, so a row is never −0. Threads own ranges of rows, so the result does not
// depend on the thread count.
class ElementProducts {
 public:
  ElementProducts(const ElementMatrices& e, std::size_t n, std::size_t threads) : n_(n) {
    const std::size_t count = e.dofs.size();
    if (e.k.size() != count || e.m.size() != count)
      throw std::logic_error("element matrices of unequal counts");
    if (n > std::numeric_limits<std::uint32_t>::max())
      throw std::logic_error("too many degrees of freedom for the element products");
    std::size_t parts = std::clamp<std::size_t>(threads, 1, k_most_product_shares);
    if (12 * count < k_parallel_element_rows) parts = 1;
    shares_.resize(parts);
    for (std::size_t p = 0; p < parts; ++p) {
      shares_[p].lo = n * p / parts;
      shares_[p].hi = n * (p + 1) / parts;
    }
    for (std::size_t el = 0; el < count; ++el)
      for (const std::size_t i : e.dofs[el])
        if (i != ElementMatrices::k_not_free && i >= n)
          throw std::logic_error("element degree of freedom outside the matrix");
    // Counted and then written on the threads, each share its rows; everything that can fail
    // to be allocated is taken here, on the calling thread.
    for (RowTerms& r : shares_) r.start.assign(r.hi - r.lo + 1, 0);
    detail::run_parts(parts, [&](std::size_t part) {
      RowTerms& r = shares_[part];
      each_term(e, r, [&](std::size_t i, std::size_t, double, double) { ++r.start[i + 1]; });
    });
    for (RowTerms& r : shares_) {
      for (std::size_t i = 0; i + 1 < r.start.size(); ++i) r.start[i + 1] += r.start[i];
      const std::size_t terms = r.start.back();
      r.col = std::make_unique_for_overwrite<std::uint32_t[]>(terms);
      r.k = std::make_unique_for_overwrite<double[]>(terms);
      r.m = std::make_unique_for_overwrite<double[]>(terms);
      detail::advise_huge_pages(r.col.get(), terms * sizeof(std::uint32_t));
      detail::advise_huge_pages(r.k.get(), terms * sizeof(double));
      detail::advise_huge_pages(r.m.get(), terms * sizeof(double));
    }
    std::vector<std::vector<std::size_t>> next(parts);  // where each row's next term goes
    for (std::size_t p = 0; p < parts; ++p) next[p] = shares_[p].start;
    detail::run_parts(parts, [&](std::size_t part) {
      RowTerms& r = shares_[part];
      each_term(e, r, [&](std::size_t i, std::size_t j, double kv, double mv) {
        const std::size_t t = next[part][i]++;
        r.col[t] = static_cast<std::uint32_t>(j);
        r.k[t] = kv;
        r.m[t] = mv;
      });
    });
  }

  // ky = K·y when `ky` is given, and my = M·y.
  void apply(const RowBlock& y, RowBlock* ky, RowBlock& my) const {
    if (ky) ky->reshape_for_overwrite(n_, y.c);
    my.reshape_for_overwrite(n_, y.c);
    detail::run_parts(shares_.size(), [&](std::size_t part) {
      if (ky)
        run<true>(shares_[part], y, ky->v.data(), my.v.data());
      else
        run<false>(shares_[part], y, nullptr, my.v.data());
    });
  }

 private:
  // Calls take(i − r.lo, j, k, m) for the terms of the rows i of `r`, in their order: the
  // elements in assembly order, each element's rows and then columns in order (terms of one row
  // come out in order, whatever the rows between them).
  template <class Take>
  static void each_term(const ElementMatrices& e, const RowTerms& r, const Take& take) {
    for (std::size_t el = 0; el < e.dofs.size(); ++el) {
      const auto& dofs = e.dofs[el];
      const Mat12& k = *e.k[el];
      const Mat12& m = *e.m[el];
      for (std::size_t row = 0; row < 12; ++row) {
        const std::size_t i = dofs[row];
        if (i < r.lo || i >= r.hi) continue;  // also a degree of freedom that is not free
        for (std::size_t col = 0; col < 12; ++col) {
          const std::size_t j = dofs[col];
          if (j == ElementMatrices::k_not_free) continue;
          if (k[row][col] == 0.0 && m[row][col] == 0.0) continue;
          take(i - r.lo, j, k[row][col], m[row][col]);
        }
      }
    }
  }

  template <bool WithK>
  static void run(const RowTerms& r, const RowBlock& y, double* kv, double* mv) {
    const std::size_t c = y.c;
    const double* xv = y.v.data();
    const bool vector = detail::have_avx();
    for (std::size_t i = r.lo; i < r.hi; ++i) {
      double* kr = WithK ? kv + i * c : nullptr;
      double* mr = mv + i * c;
      const std::size_t t0 = r.start[i - r.lo], t1 = r.start[i - r.lo + 1];
      if (vector) {
        add_terms_avx<WithK>(kr, mr, r, t0, t1, xv, c);
        continue;
      }
      if (WithK) std::fill(kr, kr + c, 0.0);
      std::fill(mr, mr + c, 0.0);
      add_terms<WithK>(kr, mr, r, t0, t1, xv, c, 0, c);
    }
  }

  std::size_t n_;
  std::vector<RowTerms> shares_;
};

// The products the iteration takes: from the triplet lists, or element by element when the
// elements are known. Both give the same sums.
struct Operators {
  const std::vector<Triplet>& k;
  const std::vector<Triplet>& m;
  std::size_t n;
  std::optional<ElementProducts> elements;

  void mass(const RowBlock& x, RowBlock& out) const {
    if (elements)
      elements->apply(x, nullptr, out);
    else
      product(m, n, x, out);
  }
  void both(const RowBlock& y, RowBlock& ky, RowBlock& my) const {
    if (elements)
      elements->apply(y, &ky, my);
    else
      products(k, m, n, y, ky, my);
  }
};

// The dense products of the projection, through the BLAS on one thread: with a few columns
// against tens of thousands of rows, the library's threads spend more time waiting for each other
// than they save (on 4 threads these products took nearly twice as long as on one). A block stored
// by rows is, read by columns, its transpose: c × n. Long blocks are cut instead into a fixed
// number of row shares, each through the BLAS on a thread of its own; the shares, and the order in
// which their partial sums are added, do not depend on how many threads take them.
constexpr std::size_t k_shared_product_rows = 20'000;
constexpr std::size_t k_product_row_shares = 4;

// Calls work(first, last, share) for the row shares of [0, n) on up to as many threads as the
// linear-algebra setting allows, this one taking share 0; one share when n is small.
template <class Work>
void on_row_shares(std::size_t n, const Work& work) {
  const std::size_t shares = n < k_shared_product_rows ? 1 : k_product_row_shares;
  const auto first = [&](std::size_t s) { return n * s / shares; };
  const std::size_t threads = std::min<std::size_t>(
      shares, static_cast<std::size_t>(std::max(linear_algebra_threads(), 1)));
  // Thread t takes the shares t, t + threads, …
  const auto run = [&](std::size_t t) {
    for (std::size_t s = t; s < shares; s += threads) work(first(s), first(s + 1), s);
  };
  detail::run_parts(threads, run);
}

// aᵀ·b for two blocks of the same n rows: a.c × b.c.
Eigen::MatrixXd cross(const RowBlock& a, const RowBlock& b) {
  const auto rows = static_cast<Eigen::Index>(a.c), cols = static_cast<Eigen::Index>(b.c);
  std::vector<Eigen::MatrixXd> part(k_product_row_shares, Eigen::MatrixXd::Zero(rows, cols));
  on_row_shares(a.n, [&](std::size_t lo, std::size_t hi, std::size_t s) {
    const int m = static_cast<int>(a.c), nc = static_cast<int>(b.c), k = static_cast<int>(hi - lo);
    const double one = 1.0, zero = 0.0;
    dgemm_("N", "T", &m, &nc, &k, &one, a.v.data() + lo * a.c, &m, b.v.data() + lo * b.c, &nc,
           &zero, part[s].data(), &m);
  });
  Eigen::MatrixXd out = part[0];
  for (std::size_t s = 1; s < part.size(); ++s) out += part[s];
  return out;
}

// out = a·q, for a block a of c vectors and a c × k matrix q: a block of k vectors.
void combine(const RowBlock& a, const Eigen::MatrixXd& q, RowBlock& out) {
  out.reshape_for_overwrite(a.n, static_cast<std::size_t>(q.cols()));
  on_row_shares(a.n, [&](std::size_t lo, std::size_t hi, std::size_t) {
    const int k = static_cast<int>(q.cols()), n = static_cast<int>(hi - lo);
    const int c = static_cast<int>(a.c);
    const double one = 1.0, zero = 0.0;
    dgemm_("T", "N", &k, &n, &c, &one, q.data(), &c, a.v.data() + lo * a.c, &c, &zero,
           out.v.data() + lo * out.c, &k);
  });
}

// Scratch of the block solve, kept from one iteration to the next: M·x.
struct SolveScratch {
  RowBlock mx;
};

// y_j solves A·y_j = M·x_j for every vector of x, all in one pass over the factor. `mx`, when
// given, already holds M·x. False as well once `stop` is asked.
bool solve_rows(const RowBlock& x, const Operators& ops, const SparseFactor& factor,
                SolveScratch& scratch, RowBlock& y, const RowBlock* mx = nullptr,
                const std::stop_token& stop = {}) {
  if (!mx) {
    ops.mass(x, scratch.mx);
    mx = &scratch.mx;
  }
  y.reshape_for_overwrite(x.n, x.c);
  return talvorn::solve_rows(factor, mx->v.data(), y.v.data(), x.c, stop);
}

float iteration_fraction(std::size_t k) {
  return 0.15f + 0.8f * (1.0f - std::pow(0.93f, static_cast<float>(k)));
}

}  // namespace

std::vector<double> triplet_product(std::size_t n, const std::vector<Triplet>& triplets,
                                    const std::vector<double>& x) {
  std::vector<double> y(n, 0.0);
  for (const Triplet& t : triplets) {
    if (t.row >= n || t.col >= x.size()) throw std::logic_error("triplet outside the matrix");
    y[t.row] += t.value * x[t.col];
  }
  return y;
}

VectorBlock apply_to_block(const VectorBlock& block, const std::vector<Triplet>& triplets,
                           std::size_t n) {
  if (block.empty()) return {};
  RowBlock x, y;
  to_rows(block, block.front().size(), x);
  product(triplets, n, x, y);
  VectorBlock out;
  to_vectors(y, out);
  return out;
}

std::optional<VectorBlock> solve_block(const VectorBlock& block, const std::vector<Triplet>& m,
                                       std::size_t n, const SparseFactor& factor) {
  if (block.empty()) return VectorBlock{};
  RowBlock x, y;
  to_rows(block, n, x);
  SolveScratch scratch;
  const Operators ops{m, m, n, std::nullopt};
  if (!solve_rows(x, ops, factor, scratch, y)) return std::nullopt;
  VectorBlock out;
  to_vectors(y, out);
  return out;
}

VectorBlock random_start_block(std::size_t count, std::size_t n, std::uint64_t& state) {
  VectorBlock block(count, std::vector<double>(n));
  for (auto& vec : block)
    for (double& value : vec) {
      state = state * k_lcg_multiplier + k_lcg_increment;
      value = static_cast<double>(state >> 33) * 0x1p-31 - 1.0;
    }
  return block;
}

tl::expected<SubspaceEigen, SolveError> subspace_iteration(
    double trace_k, double trace_m, std::size_t n, const std::vector<Triplet>& k,
    const std::vector<Triplet>& m, std::size_t modes, const ProgressFn& progress,
    const std::vector<Triplet>& structural_zeros, const ElementMatrices* elements,
    OrderingAhead* order, std::stop_token stop) {
  const auto stopped = [] { return tl::unexpected(SolveError{AnalysisStopped{}}); };
  if (n == 0) throw std::logic_error("subspace iteration without degrees of freedom");
  const std::size_t p = std::min(n, modes);
  const std::size_t b = std::max<std::size_t>(1, std::min({n, p + 8, 2 * p}));

  // A tiny shift makes K + σM definite on rigid-body motions without moving the spectrum.
  double sigma = k_shift_factor * trace_k / trace_m;
  if (!(sigma >= k_shift_floor)) sigma = k_shift_floor;  // also a quotient that is no number

  // The factorisation reads the upper triangle alone, so the lists' lower halves are left out of
  // A, which then takes half the memory and half the placing; the upper entries keep their order,
  // so every entry of A sums the same terms in the same order. An entry that the factorisation
  // would refuse (out of range, or a value that is no number) is kept, so that it still does.
  const auto in_a = [n](const Triplet& t) {
    return t.row <= t.col || t.row >= n || !std::isfinite(t.value);
  };
  const std::size_t a_size =
      static_cast<std::size_t>(std::count_if(k.begin(), k.end(), in_a) +
                               std::count_if(m.begin(), m.end(), in_a)) +
      structural_zeros.size();
  FactorFailure failure;
  auto factor_shifted = [&](double shift) {
    std::vector<Triplet> a;
    detail::reserve_large(a, a_size);
    std::copy_if(k.begin(), k.end(), std::back_inserter(a), in_a);
    for (const Triplet& t : m)
      if (in_a(t)) a.push_back({t.row, t.col, t.value * shift});
    a.insert(a.end(), structural_zeros.begin(), structural_zeros.end());
    // A later shift finds the order taken and orders the matrix itself, the same way.
    return factor_sparse_spd(n, std::move(a), order, &failure, stop);
  };
  progress("factorisation creuse de K + σM", 0.12f);
  std::optional<SparseFactor> factor = factor_shifted(sigma);
  if (stop.stop_requested()) return stopped();
  if (!factor && failure.kind == FactorFailureKind::OutOfMemory)
    return tl::unexpected(SolveError{OutOfMemory{"la factorisation de K + σM", failure.bytes}});
  if (!factor) return modal_failed(k_factor_failed);
  bool shift_checked = false;

  Operators ops{k, m, n, std::nullopt};
  // The element products step with the solves: the processors other work leaves free, as theirs.
  if (elements)
    ops.elements.emplace(*elements, n,
                         static_cast<std::size_t>(detail::stepping_threads(factor->threads())));
  std::uint64_t state = k_subspace_seed;
  // x with M·x beside it: every block after the first is Y·Q, whose product with M is
  // (M·Y)·Q, a small product of the block the iteration has just taken.
  RowBlock x, y, ky, my, next, mx, next_mx;
  bool have_mx = false;
  to_rows(random_start_block(b, n, state), n, x);
  SolveScratch scratch;
  std::vector<double> previous(p, std::numeric_limits<double>::infinity());

  SubspaceEigen out;
  std::vector<double> kept_values;
  std::vector<Eigen::Index> kept_columns;
  for (std::size_t iter = 0; iter < k_subspace_iteration_limit; ++iter) {
    if (stop.stop_requested()) return stopped();
    progress("itération de sous-espace " + std::to_string(iter + 1), iteration_fraction(iter));
    if (!solve_rows(x, ops, *factor, scratch, y, have_mx ? &mx : nullptr, stop)) {
      if (stop.stop_requested()) return stopped();
      return modal_failed(k_solve_not_finite);
    }
    if (stop.stop_requested()) return stopped();
    ops.both(y, ky, my);
    if (stop.stop_requested()) return stopped();

    detail::blas_one_thread_until_next_solve();
    const Eigen::MatrixXd kp = cross(y, ky);
    const Eigen::MatrixXd mp = cross(y, my);
    const Eigen::MatrixXd ks = (kp + kp.transpose()) * 0.5;
    const Eigen::MatrixXd ms = (mp + mp.transpose()) * 0.5;
    const double t = std::max(ms.trace(), 1e-300);
    const double tau =
        sigma + k_projection_shift_factor * std::fmax(std::fabs(ks.trace() / t), sigma);

    std::optional<detail::Reduction> red = detail::cholesky_reduction(ks + tau * ms, ms);
    if (!red) return modal_failed(k_projection_failed);

    kept_values.clear();
    kept_columns.clear();
    for (Eigen::Index j : red->order)
      if (red->mu(j) > k_ritz_floor) {
        kept_values.push_back(1.0 / red->mu(j) - tau);
        kept_columns.push_back(j);
      }
    if (kept_values.empty()) return modal_failed(k_projection_failed);

    Eigen::MatrixXd q(static_cast<Eigen::Index>(y.c),
                      static_cast<Eigen::Index>(kept_columns.size()));
    for (std::size_t i = 0; i < kept_columns.size(); ++i)
      q.col(static_cast<Eigen::Index>(i)) = detail::back_transform(*red, kept_columns[i]);
    if (!q.allFinite()) return modal_failed(k_projection_failed);
    combine(y, q, next);
    combine(my, q, next_mx);

    // The shift stands for a millionth of the frame's eigenvalues. Where a few very stiff, light
    // elements (a rigid link's substitute, a finely meshed short member) make trace K / trace M
    // stand for those alone, the shift can sit above every Ritz value of the block, that is above
    // the modes sought: the iteration then hardly tells them apart and crawls or settles on the
    // wrong ones. The Ritz values bound those eigenvalues from above, so the shift is then taken
    // from them instead, once, and the iteration goes on from its current block with the new
    // factor (or with the old one if the new shift cannot be factored).
    if (!shift_checked && kept_values.size() == y.c && sigma > kept_values.back()) {
      shift_checked = true;
      double lower = k_reshift_factor * kept_values.back();
      if (!(lower >= k_shift_floor)) lower = k_shift_floor;
      if (std::optional<SparseFactor> refactored = factor_shifted(lower)) {
        factor = std::move(refactored);
        sigma = lower;
      }
    }
    const std::size_t r = std::min(kept_values.size(), p);
    bool converged = true;
    for (std::size_t i = 0; i < r; ++i)
      if (!(std::fabs(kept_values[i] - previous[i]) <=
            k_convergence * std::max(std::fabs(kept_values[i]), sigma)))
        converged = false;
    previous.assign(kept_values.begin(), kept_values.end());
    if (previous.size() < p) previous.resize(p, std::numeric_limits<double>::infinity());

    std::swap(x, next);
    std::swap(mx, next_mx);
    have_mx = true;
    out.iterations = iter + 1;
    out.converged = converged;
    if (converged) break;
  }

  const std::size_t r = std::min(kept_values.size(), p);
  out.values.assign(kept_values.begin(), kept_values.begin() + static_cast<std::ptrdiff_t>(r));
  to_vectors(x, out.vectors);
  out.vectors.resize(r);
  return out;
}

}  // namespace talvorn
