// The kernels of the solves of a block stored by rows with a supernodal factor: the rows below a
// supernode's columns, the triangle of its columns, one supernode forward and back, and a whole
// solve shared by lanes among threads.
#pragma once

#include <suitesparse/cholmod.h>

#include <algorithm>
#include <cstddef>

namespace talvorn::detail {

// Solves of a block stored by rows with a supernodal factor. Each supernode holds the columns
// k1…k2−1 of L as one dense nsrow × nscol block (column-major, its rows listed in `s`); its
// first nscol rows are the columns themselves (lower triangle used). The block w holds the permuted
// right-hand sides, `stride` values a row, a multiple of the lane width; rows of one supernode
// are updated through vector registers for four rows (forward) or four columns (backward) at
// once, so each entry of L is read once per solve whatever the block size.
struct SuperView {
  const SuiteSparse_long* super;
  const SuiteSparse_long* pi;
  const SuiteSparse_long* px;
  const SuiteSparse_long* s;
  const double* x;
  std::size_t nsuper;
};


inline SuperView super_view(const cholmod_factor* L) {
  using Int = SuiteSparse_long;
  return {static_cast<const Int*>(L->super), static_cast<const Int*>(L->pi),
          static_cast<const Int*>(L->px),    static_cast<const Int*>(L->s),
          static_cast<const double*>(L->x),  L->nsuper};
}

constexpr std::size_t k_lanes = 4;

// The lane groups of [qlo, qhi) (qlo a multiple of four, the width even): groups of four, the
// last one two wide when the width calls for it.
inline std::size_t lane_units(std::size_t qlo, std::size_t qhi) {
  return (qhi - qlo + k_lanes - 1) / k_lanes;
}

// The first lane of the share `part` of `parts` of the lane groups of a block `stride` wide.
inline std::size_t lane_share(std::size_t stride, std::size_t part, std::size_t parts) {
  return std::min(stride, lane_units(0, stride) * part / parts * k_lanes);
}

/// w[rows[r]] −= Σ_j l[r + j·ld]·w[first + j] for the rows r of [lo, hi) and the lanes [qlo, qhi).
void forward_rows(const double* l, std::size_t ld, std::size_t ncol, const SuiteSparse_long* rows,
                  std::size_t lo, std::size_t hi, double* w, std::size_t stride,
                  std::size_t first, std::size_t qlo, std::size_t qhi);

/// w[first + j] −= Σ_r l[r + j·ld]·w[rows[r]] over the rows r of [lo, hi), for the columns j of
/// [0, ncol) and the lanes [qlo, qhi).
void backward_rows(const double* l, std::size_t ld, std::size_t ncol, const SuiteSparse_long* rows,
                   std::size_t lo, std::size_t hi, double* w, std::size_t stride,
                   std::size_t first, std::size_t qlo, std::size_t qhi);

// The triangle of the columns [jb, je) of a supernode (l, nrow rows, its columns' rows of the
// block from x on): forward, x_j /= l_jj then x_i −= l_ij·x_j below it; backward, x_j −= l_ij·x_i
// for the rows below it then x_j /= l_jj. Every lane is divided, multiplied and subtracted in
// the same order whether through vector registers or not (never a fused multiply-add).
void forward_triangle(const double* l, std::size_t nrow, std::size_t jb, std::size_t je,
                      double* x, std::size_t stride, std::size_t qlo, std::size_t qhi);
void backward_triangle(const double* l, std::size_t nrow, std::size_t jb, std::size_t je,
                       double* x, std::size_t stride, std::size_t qlo, std::size_t qhi);

/// Forward step of supernode s, its rows below its columns listed at `rows`.
void forward_super(const SuperView& f, const SuiteSparse_long* rows, std::size_t s, double* w,
                   std::size_t stride, std::size_t qlo, std::size_t qhi);
/// Backward step of supernode s.
void backward_super(const SuperView& f, std::size_t s, double* w, std::size_t stride,
                    std::size_t qlo, std::size_t qhi);

// The solve shared among up to `threads` threads, each taking whole groups of lanes from start
// to end (one start and one join per solve, so a thread that waits for a processor delays the
// others once, not at every step). Lanes do not depend on each other, so the result is the same
// for any number of threads.
void super_solve_shared(const SuperView& f, double* w, std::size_t stride, int threads);

}  // namespace talvorn::detail
