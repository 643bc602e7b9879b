// The fill-reducing order of a factorisation: minimum degree for small systems, nested dissection
// of the graph of the unknowns' groups (the nodes of a frame) for large ones.
#pragma once

#include <suitesparse/cholmod.h>

#include <cstddef>
#include <vector>

#include "solver/sparse_factor_impl.hpp"
#include "talvorn/core/solver/linsys.hpp"

namespace talvorn::detail {

/// A nested-dissection order of the groups of the upper triangle `groups`. Empty when the
/// partitioner cannot run.
std::vector<SuiteSparse_long> group_order(const SparsePattern& groups, cholmod_common* c);

/// The order of the groups of `grouped` that `group_order` gives; empty when it is malformed
/// (groups empty or out of order, a graph that does not fit them) or the partitioner cannot run.
std::vector<SuiteSparse_long> grouped_order(const GroupedPattern& grouped);

/// The unknowns of the groups in the order `order`: group g holds the unknowns first[g] …
/// first[g + 1] − 1, which stay together, in their own order.
std::vector<SuiteSparse_long> unknowns_in_order(std::size_t n, const SuiteSparse_long* first,
                                                const std::vector<SuiteSparse_long>& order);

/// The groups of the unknowns of the upper triangle `a` and their graph (see the source).
GroupedPattern matrix_groups(const cholmod_sparse* a);

/// Whether `order` is a permutation of 0 … n − 1.
bool is_permutation(const std::vector<SuiteSparse_long>& order, std::size_t n);

/// Orders the upper triangle `a` and works out the factor's structure into `impl` (values are not
/// read). `given`, when it holds a permutation of the unknowns, is the order to use. False when
/// the library fails.
bool analyse_into(SparseFactor::Impl& impl, const cholmod_sparse* a,
                  std::vector<SuiteSparse_long> given);

}  // namespace talvorn::detail
