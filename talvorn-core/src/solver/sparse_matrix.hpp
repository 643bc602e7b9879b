// The compressed-column matrix of the sparse library built from a list of triplets, and the
// library's view of a pattern given by its arrays.
#pragma once

#include <suitesparse/cholmod.h>

#include <cstddef>
#include <vector>

#include "talvorn/core/solver/linsys.hpp"

namespace talvorn::detail {

/// Upper triangle of the summed triplets in compressed-column form, rows sorted in each column,
/// written straight into the library's arrays. Nothing (null) when an index is out of range, a
/// value is not finite or memory runs out. `diagonal` receives the summed diagonal entries.
cholmod_sparse* upper_matrix(std::size_t n, const std::vector<Triplet>& triplets, cholmod_common* c,
                             std::vector<double>& diagonal);

/// The upper triangle `pattern` as the library's pattern-only matrix, reading its arrays in place.
cholmod_sparse pattern_matrix(const SparsePattern& pattern);

}  // namespace talvorn::detail
