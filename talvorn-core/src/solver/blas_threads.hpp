// How many threads the linear-algebra library runs the dense products of the analysis on, beside
// what the factorisations and solves set for themselves.
#pragma once

namespace talvorn::detail {

/// Leaves the linear-algebra library one thread until the next factorisation or solve applies its
/// own count: for dense products of tall blocks of a few columns, on which several threads mostly
/// wait for each other. The process-wide setting is unchanged.
void blas_one_thread_until_next_solve();

}  // namespace talvorn::detail
