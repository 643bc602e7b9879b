// The row-block solve kernels: through 256-bit vector registers where the processor has them, the
// same sums in the same order without them.
#include "solver/row_solve_kernels.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "solver/cpu_features.hpp"
#include "solver/run_parts.hpp"

namespace talvorn::detail {
namespace {

#if defined(__x86_64__)
#define TALVORN_VECTOR_TARGET __attribute__((target("avx2,fma")))

// The kernels below hold a block of rows (forward) or columns (backward) across a chunk of lane
// groups in vector registers, so each entry of L is loaded once per chunk and each row of the
// block once per step. Every lane sums its terms in the same order from zero through fused
// multiply-adds, then is subtracted once, whatever the chunk or block it falls in. A block's
// lanes come in groups of four, the last of them possibly two wide (a half group).

// Lane groups a chunk takes at most (a half group counting as one), and the rows or columns a
// block holds for a chunk of `units` groups: R·units accumulators, R broadcasts and one loaded
// vector stay within the 16 registers.
constexpr std::size_t k_most_chunk_groups = 5;
constexpr std::size_t block_lines(std::size_t units) {
  return units == 1 ? 6 : units == 2 ? 4 : units == 3 ? 3 : 2;
}

// N sums of a block's lanes in registers, one for each of its rows (forward) or columns
// (backward): G groups of four lanes, then H (0 or 1) half groups.
template <std::size_t G, std::size_t H, std::size_t N>
struct LaneSums {
  __m256d acc[N][G > 0 ? G : 1];
  __m128d tail[N];

  TALVORN_VECTOR_TARGET LaneSums() {
    _Pragma("GCC unroll 8")
    for (std::size_t i = 0; i < N; ++i) {
      _Pragma("GCC unroll 8")
      for (std::size_t g = 0; g < G; ++g) acc[i][g] = _mm256_setzero_pd();
      tail[i] = _mm_setzero_pd();
    }
  }
  // Sum i += v[i]·x for the lanes of x.
  TALVORN_VECTOR_TARGET void add(const __m256d (&v)[N], const double* x) {
    _Pragma("GCC unroll 8")
    for (std::size_t g = 0; g < G; ++g) {
      __m256d xg = _mm256_loadu_pd(x + g * k_lanes);
      if constexpr (N > 1) asm("" : "+x"(xg));  // one load for all the sums, not one each
      _Pragma("GCC unroll 8")
      for (std::size_t i = 0; i < N; ++i) acc[i][g] = _mm256_fmadd_pd(v[i], xg, acc[i][g]);
    }
    if constexpr (H > 0) {
      __m128d xh = _mm_loadu_pd(x + G * k_lanes);
      if constexpr (N > 1) asm("" : "+x"(xh));
      _Pragma("GCC unroll 8")
      for (std::size_t i = 0; i < N; ++i)
        tail[i] = _mm_fmadd_pd(_mm256_castpd256_pd128(v[i]), xh, tail[i]);
    }
  }
  // y −= sum i, over the block's lanes.
  TALVORN_VECTOR_TARGET void subtract_from(std::size_t i, double* y) const {
    _Pragma("GCC unroll 8")
    for (std::size_t g = 0; g < G; ++g)
      _mm256_storeu_pd(y + g * k_lanes,
                       _mm256_sub_pd(_mm256_loadu_pd(y + g * k_lanes), acc[i][g]));
    if constexpr (H > 0)
      _mm_storeu_pd(y + G * k_lanes, _mm_sub_pd(_mm_loadu_pd(y + G * k_lanes), tail[i]));
  }
};

// w[rows[r + i]] −= Σ_j l[r + i + j·ld]·w[first + j] for the R rows i of a block and the lanes
// from q.
template <std::size_t G, std::size_t H, std::size_t R>
TALVORN_VECTOR_TARGET inline void forward_block(const double* l, std::size_t ld, std::size_t ncol,
                                                const SuiteSparse_long* rows, std::size_t r,
                                                double* w, std::size_t stride, std::size_t first,
                                                std::size_t q) {
  LaneSums<G, H, R> sums;
  const double* xj = w + first * stride + q;
  const double* lj = l + r;
  for (std::size_t j = 0; j < ncol; ++j, xj += stride, lj += ld) {
    __m256d v[R];
    _Pragma("GCC unroll 8")
    for (std::size_t i = 0; i < R; ++i) v[i] = _mm256_broadcast_sd(lj + i);
    sums.add(v, xj);
  }
  _Pragma("GCC unroll 8")
  for (std::size_t i = 0; i < R; ++i)
    sums.subtract_from(i, w + static_cast<std::size_t>(rows[r + i]) * stride + q);
}

template <std::size_t G, std::size_t H>
TALVORN_VECTOR_TARGET void forward_chunk(const double* l, std::size_t ld, std::size_t ncol,
                                         const SuiteSparse_long* rows, std::size_t lo,
                                         std::size_t hi, double* w, std::size_t stride,
                                         std::size_t first, std::size_t q) {
  constexpr std::size_t R = block_lines(G + H);
  std::size_t r = lo;
  for (; r + R <= hi; r += R) forward_block<G, H, R>(l, ld, ncol, rows, r, w, stride, first, q);
  for (; r < hi; ++r) forward_block<G, H, 1>(l, ld, ncol, rows, r, w, stride, first, q);
}

// w[first + j + c] −= Σ_r l[r + (j + c)·ld]·w[rows[r]] over the rows r of [lo, hi), for the C
// columns c of a block and the lanes from q.
template <std::size_t G, std::size_t H, std::size_t C>
TALVORN_VECTOR_TARGET inline void backward_block(const double* l, std::size_t ld,
                                                 const SuiteSparse_long* rows, std::size_t lo,
                                                 std::size_t hi, double* w, std::size_t stride,
                                                 std::size_t first, std::size_t j, std::size_t q) {
  LaneSums<G, H, C> sums;
  const double* lj = l + j * ld;
  for (std::size_t r = lo; r < hi; ++r) {
    __m256d v[C];
    _Pragma("GCC unroll 8")
    for (std::size_t c = 0; c < C; ++c) v[c] = _mm256_broadcast_sd(lj + c * ld + r);
    sums.add(v, w + static_cast<std::size_t>(rows[r]) * stride + q);
  }
  _Pragma("GCC unroll 8")
  for (std::size_t c = 0; c < C; ++c) sums.subtract_from(c, w + (first + j + c) * stride + q);
}

template <std::size_t G, std::size_t H>
TALVORN_VECTOR_TARGET void backward_chunk(const double* l, std::size_t ld, std::size_t ncol,
                                          const SuiteSparse_long* rows, std::size_t lo,
                                          std::size_t hi, double* w, std::size_t stride,
                                          std::size_t first, std::size_t q) {
  constexpr std::size_t C = block_lines(G + H);
  std::size_t j = 0;
  for (; j + C <= ncol; j += C)
    backward_block<G, H, C>(l, ld, rows, lo, hi, w, stride, first, j, q);
  for (; j < ncol; ++j) backward_block<G, H, 1>(l, ld, rows, lo, hi, w, stride, first, j, q);
}

// Calls chunk(q, groups, halves) for the lane range [qlo, qhi), cut into as few chunks of at
// most `k_most_chunk_groups` groups as it takes, of nearly equal sizes, the half group (if any)
// in the last.
template <class Chunk>
inline void for_lane_chunks(std::size_t qlo, std::size_t qhi, const Chunk& chunk) {
  const std::size_t units = lane_units(qlo, qhi);
  const std::size_t halves = (qhi - qlo) % k_lanes == 0 ? 0 : 1;
  const std::size_t groups = units - halves;
  const std::size_t chunks = (units + k_most_chunk_groups - 1) / k_most_chunk_groups;
  for (std::size_t c = 0; c < chunks; ++c) {
    const std::size_t u0 = units * c / chunks, u1 = units * (c + 1) / chunks;
    chunk(qlo + u0 * k_lanes, std::min(u1, groups) - std::min(u0, groups),
          u1 == units ? halves : 0);
  }
}

// Runs kernel.template operator()<G, H>() for the chunk of G groups and H half groups.
template <class Kernel>
TALVORN_VECTOR_TARGET void for_chunk_shape(std::size_t groups, std::size_t halves,
                                           const Kernel& kernel) {
  if (halves == 0) {
    switch (groups) {
      case 1: return kernel.template operator()<1, 0>();
      case 2: return kernel.template operator()<2, 0>();
      case 3: return kernel.template operator()<3, 0>();
      case 4: return kernel.template operator()<4, 0>();
      default: return kernel.template operator()<5, 0>();
    }
  }
  switch (groups) {
    case 0: return kernel.template operator()<0, 1>();
    case 1: return kernel.template operator()<1, 1>();
    case 2: return kernel.template operator()<2, 1>();
    case 3: return kernel.template operator()<3, 1>();
    default: return kernel.template operator()<4, 1>();
  }
}

// w[rows[r]] −= Σ_j l[r + j·ld]·w[first + j] for the rows r of [lo, hi) and the lanes [qlo, qhi).
TALVORN_VECTOR_TARGET void forward_rows_avx2(const double* l, std::size_t ld, std::size_t ncol,
                                             const SuiteSparse_long* rows, std::size_t lo,
                                             std::size_t hi, double* w, std::size_t stride,
                                             std::size_t first, std::size_t qlo, std::size_t qhi) {
  for_lane_chunks(qlo, qhi, [&](std::size_t q, std::size_t groups, std::size_t halves) {
    for_chunk_shape(groups, halves, [&]<std::size_t G, std::size_t H>() {
      forward_chunk<G, H>(l, ld, ncol, rows, lo, hi, w, stride, first, q);
    });
  });
}

// w[first + j] −= Σ_r l[r + j·ld]·w[rows[r]] over the rows r of [lo, hi), for the columns j of
// [0, ncol) and the lanes [qlo, qhi).
TALVORN_VECTOR_TARGET void backward_rows_avx2(const double* l, std::size_t ld, std::size_t ncol,
                                              const SuiteSparse_long* rows, std::size_t lo,
                                              std::size_t hi, double* w, std::size_t stride,
                                              std::size_t first, std::size_t qlo,
                                              std::size_t qhi) {
  for_lane_chunks(qlo, qhi, [&](std::size_t q, std::size_t groups, std::size_t halves) {
    for_chunk_shape(groups, halves, [&]<std::size_t G, std::size_t H>() {
      backward_chunk<G, H>(l, ld, ncol, rows, lo, hi, w, stride, first, q);
    });
  });
}

#else
void forward_rows_avx2(const double*, std::size_t, std::size_t, const SuiteSparse_long*,
                       std::size_t, std::size_t, double*, std::size_t, std::size_t, std::size_t,
                       std::size_t) {}
void backward_rows_avx2(const double*, std::size_t, std::size_t, const SuiteSparse_long*,
                        std::size_t, std::size_t, double*, std::size_t, std::size_t, std::size_t,
                        std::size_t) {}
#endif

}  // namespace

// The same without vector instructions, lane by lane in the same order.
void forward_rows(const double* l, std::size_t ld, std::size_t ncol, const SuiteSparse_long* rows,
                  std::size_t lo, std::size_t hi, double* w, std::size_t stride,
                  std::size_t first, std::size_t qlo, std::size_t qhi) {
  if (have_avx2_fma())
    return forward_rows_avx2(l, ld, ncol, rows, lo, hi, w, stride, first, qlo, qhi);
  for (std::size_t r = lo; r < hi; ++r) {
    double* y = w + static_cast<std::size_t>(rows[r]) * stride;
    for (std::size_t q = qlo; q < qhi; ++q) {
      double acc = 0.0;
      for (std::size_t j = 0; j < ncol; ++j) acc += l[r + j * ld] * w[(first + j) * stride + q];
      y[q] -= acc;
    }
  }
}

void backward_rows(const double* l, std::size_t ld, std::size_t ncol, const SuiteSparse_long* rows,
                   std::size_t lo, std::size_t hi, double* w, std::size_t stride,
                   std::size_t first, std::size_t qlo, std::size_t qhi) {
  if (have_avx2_fma())
    return backward_rows_avx2(l, ld, ncol, rows, lo, hi, w, stride, first, qlo, qhi);
  for (std::size_t j = 0; j < ncol; ++j) {
    double* y = w + (first + j) * stride;
    for (std::size_t q = qlo; q < qhi; ++q) {
      double acc = 0.0;
      for (std::size_t r = lo; r < hi; ++r)
        acc += l[r + j * ld] * w[static_cast<std::size_t>(rows[r]) * stride + q];
      y[q] -= acc;
    }
  }
}

namespace {


// The triangle of the columns [jb, je) of a supernode (l, nrow rows, its columns' rows of the
// block from x on): forward, x_j /= l_jj then x_i −= l_ij·x_j below it; backward, x_j −= l_ij·x_i
// for the rows below it then x_j /= l_jj. Every lane is divided, multiplied and subtracted in
// the same order whether through vector registers or not (never a fused multiply-add).
void forward_triangle_plain(const double* l, std::size_t nrow, std::size_t jb, std::size_t je,
                            double* x, std::size_t stride, std::size_t qlo, std::size_t qhi) {
  for (std::size_t j = jb; j < je; ++j) {
    double* xj = x + j * stride;
    const double d = l[j + j * nrow];
    for (std::size_t q = qlo; q < qhi; ++q) xj[q] /= d;
    for (std::size_t i = j + 1; i < je; ++i) {
      const double v = l[i + j * nrow];
      double* xi = x + i * stride;
      for (std::size_t q = qlo; q < qhi; ++q) xi[q] -= v * xj[q];
    }
  }
}

void backward_triangle_plain(const double* l, std::size_t nrow, std::size_t jb, std::size_t je,
                             double* x, std::size_t stride, std::size_t qlo, std::size_t qhi) {
  for (std::size_t j = je; j-- > jb;) {
    double* xj = x + j * stride;
    for (std::size_t i = j + 1; i < je; ++i) {
      const double v = l[i + j * nrow];
      const double* xi = x + i * stride;
      for (std::size_t q = qlo; q < qhi; ++q) xj[q] -= v * xi[q];
    }
    const double d = l[j + j * nrow];
    for (std::size_t q = qlo; q < qhi; ++q) xj[q] /= d;
  }
}

#if defined(__x86_64__)
// The same, for lane ranges from a multiple of four, in groups of four and a last one of two (those
// of `super_solve`).
__attribute__((target("avx"))) void forward_triangle_avx(const double* l, std::size_t nrow,
                                                         std::size_t jb, std::size_t je,
                                                         double* x, std::size_t stride,
                                                         std::size_t qlo, std::size_t qhi) {
  const std::size_t qv = qhi - (qhi - qlo) % k_lanes;  // a half group from here on
  for (std::size_t j = jb; j < je; ++j) {
    double* xj = x + j * stride;
    const __m256d d = _mm256_set1_pd(l[j + j * nrow]);
    for (std::size_t q = qlo; q < qv; q += k_lanes)
      _mm256_storeu_pd(xj + q, _mm256_div_pd(_mm256_loadu_pd(xj + q), d));
    if (qv < qhi)
      _mm_storeu_pd(xj + qv, _mm_div_pd(_mm_loadu_pd(xj + qv), _mm256_castpd256_pd128(d)));
    for (std::size_t i = j + 1; i < je; ++i) {
      const __m256d v = _mm256_set1_pd(l[i + j * nrow]);
      double* xi = x + i * stride;
      for (std::size_t q = qlo; q < qv; q += k_lanes)
        _mm256_storeu_pd(xi + q, _mm256_sub_pd(_mm256_loadu_pd(xi + q),
                                               _mm256_mul_pd(v, _mm256_loadu_pd(xj + q))));
      if (qv < qhi)
        _mm_storeu_pd(xi + qv, _mm_sub_pd(_mm_loadu_pd(xi + qv),
                                          _mm_mul_pd(_mm256_castpd256_pd128(v),
                                                     _mm_loadu_pd(xj + qv))));
    }
  }
}

__attribute__((target("avx"))) void backward_triangle_avx(const double* l, std::size_t nrow,
                                                          std::size_t jb, std::size_t je,
                                                          double* x, std::size_t stride,
                                                          std::size_t qlo, std::size_t qhi) {
  const std::size_t qv = qhi - (qhi - qlo) % k_lanes;  // a half group from here on
  for (std::size_t j = je; j-- > jb;) {
    double* xj = x + j * stride;
    for (std::size_t i = j + 1; i < je; ++i) {
      const __m256d v = _mm256_set1_pd(l[i + j * nrow]);
      const double* xi = x + i * stride;
      for (std::size_t q = qlo; q < qv; q += k_lanes)
        _mm256_storeu_pd(xj + q, _mm256_sub_pd(_mm256_loadu_pd(xj + q),
                                               _mm256_mul_pd(v, _mm256_loadu_pd(xi + q))));
      if (qv < qhi)
        _mm_storeu_pd(xj + qv, _mm_sub_pd(_mm_loadu_pd(xj + qv),
                                          _mm_mul_pd(_mm256_castpd256_pd128(v),
                                                     _mm_loadu_pd(xi + qv))));
    }
    const __m256d d = _mm256_set1_pd(l[j + j * nrow]);
    for (std::size_t q = qlo; q < qv; q += k_lanes)
      _mm256_storeu_pd(xj + q, _mm256_div_pd(_mm256_loadu_pd(xj + q), d));
    if (qv < qhi)
      _mm_storeu_pd(xj + qv, _mm_div_pd(_mm_loadu_pd(xj + qv), _mm256_castpd256_pd128(d)));
  }
}

#else
void forward_triangle_avx(const double*, std::size_t, std::size_t, std::size_t, double*,
                          std::size_t, std::size_t, std::size_t) {}
void backward_triangle_avx(const double*, std::size_t, std::size_t, std::size_t, double*,
                           std::size_t, std::size_t, std::size_t) {}
#endif

}  // namespace

void forward_triangle(const double* l, std::size_t nrow, std::size_t jb, std::size_t je,
                      double* x, std::size_t stride, std::size_t qlo, std::size_t qhi) {
  if (have_avx() && qlo % k_lanes == 0 && (qhi - qlo) % 2 == 0)
    return forward_triangle_avx(l, nrow, jb, je, x, stride, qlo, qhi);
  forward_triangle_plain(l, nrow, jb, je, x, stride, qlo, qhi);
}

void backward_triangle(const double* l, std::size_t nrow, std::size_t jb, std::size_t je,
                       double* x, std::size_t stride, std::size_t qlo, std::size_t qhi) {
  if (have_avx() && qlo % k_lanes == 0 && (qhi - qlo) % 2 == 0)
    return backward_triangle_avx(l, nrow, jb, je, x, stride, qlo, qhi);
  backward_triangle_plain(l, nrow, jb, je, x, stride, qlo, qhi);
}

// Columns of a supernode taken together: the triangle of a panel column by column, then every
// row below it at once through the vector kernels.
constexpr std::size_t k_panel = 16;

// Forward step of supernode s, its rows below its columns listed at `rows`.
void forward_super(const SuperView& f, const SuiteSparse_long* rows, std::size_t s, double* w,
                   std::size_t stride, std::size_t qlo, std::size_t qhi) {
  const auto k1 = static_cast<std::size_t>(f.super[s]);
  const auto ncol = static_cast<std::size_t>(f.super[s + 1]) - k1;
  const auto nrow = static_cast<std::size_t>(f.pi[s + 1] - f.pi[s]);
  const double* l = f.x + f.px[s];
  for (std::size_t jb = 0; jb < ncol; jb += k_panel) {
    const std::size_t je = std::min(jb + k_panel, ncol);
    forward_triangle(l, nrow, jb, je, w + k1 * stride, stride, qlo, qhi);
    forward_rows(l + jb * nrow, nrow, je - jb, rows, je, nrow, w, stride, k1 + jb, qlo, qhi);
  }
}

void backward_super(const SuperView& f, std::size_t s, double* w, std::size_t stride,
                    std::size_t qlo, std::size_t qhi) {
  const auto k1 = static_cast<std::size_t>(f.super[s]);
  const auto ncol = static_cast<std::size_t>(f.super[s + 1]) - k1;
  const auto nrow = static_cast<std::size_t>(f.pi[s + 1] - f.pi[s]);
  const double* l = f.x + f.px[s];
  const SuiteSparse_long* rows = f.s + f.pi[s];
  const std::size_t panels = (ncol + k_panel - 1) / k_panel;
  for (std::size_t p = panels; p-- > 0;) {
    const std::size_t jb = p * k_panel;
    const std::size_t je = std::min(jb + k_panel, ncol);
    backward_rows(l + jb * nrow, nrow, je - jb, rows, je, nrow, w, stride, k1 + jb, qlo, qhi);
    backward_triangle(l, nrow, jb, je, w + k1 * stride, stride, qlo, qhi);
  }
}


namespace {

// independent: each is computed the same way whichever other lanes a call takes.
void super_solve(const SuperView& f, double* w, std::size_t stride, std::size_t qlo,
                 std::size_t qhi) {
  for (std::size_t s = 0; s < f.nsuper; ++s)
    forward_super(f, f.s + f.pi[s], s, w, stride, qlo, qhi);
  for (std::size_t s = f.nsuper; s-- > 0;) backward_super(f, s, w, stride, qlo, qhi);
}

}  // namespace

void super_solve_shared(const SuperView& f, double* w, std::size_t stride, int threads) {
  const std::size_t parts = std::min<std::size_t>(lane_units(0, stride),
                                                  static_cast<std::size_t>(std::max(threads, 1)));
  run_parts(parts, [&](std::size_t part) {
    super_solve(f, w, stride, lane_share(stride, part, parts), lane_share(stride, part + 1, parts));
  });
}

}  // namespace talvorn::detail
