// The reference route of the sparse solve: the sparse library's own analysis, supernodal
// factorisation and solve, with nothing of this library's fast route in between.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "talvorn/core/solver/linsys.hpp"

namespace talvorn::detail {

/// `factor_sparse_spd` by the reference route: the library builds the matrix from the triplets
/// (repeats summed), orders it by approximate minimum degree and factorises it supernodally on
/// the BLAS's threads; the same checks as the fast route (indices, finite values, a stiffness on
/// every diagonal, the pivot test). `release`, when given, is the caller's list, emptied once the
/// matrix is built; `threads`, when positive, the BLAS threads whatever the machine's load;
/// `failure`, when given, is told why nothing came.
std::optional<SparseFactor> reference_factor(std::size_t n, const std::vector<Triplet>& triplets,
                                             std::vector<Triplet>* release, int threads,
                                             FactorFailure* failure = nullptr);

}  // namespace talvorn::detail
