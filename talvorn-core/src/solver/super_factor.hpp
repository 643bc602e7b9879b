// Numeric Cholesky factorisation of a supernodal factor on several threads at once: independent
// subtrees of the elimination tree side by side, then the large top blocks shared row by row.
#pragma once

#include <suitesparse/cholmod.h>

namespace talvorn::detail {

/// Fills the supernodal symbolic factor `L` (from the analysis of `a`, an upper-triangle matrix)
/// with L·Lᵀ of the permuted matrix, on `threads` threads (the BLAS is called one thread each).
/// Every block is computed in the same order whatever the thread count, so the factor is the
/// same for any count. `a` is freed (and set to null) once its entries are copied, before the
/// factor's values are allocated, so the two never take memory together. False when a pivot is
/// not positive (or not a number) or memory runs out; the factor is then unusable, and `a` may
/// be freed or not.
bool factor_supernodal_parallel(cholmod_sparse*& a, cholmod_factor* L, int threads,
                                cholmod_common* c);

}  // namespace talvorn::detail
