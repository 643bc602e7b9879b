// The structure of a supernodal factor worked out on the graph of the unknowns' groups instead of
// the matrix, and the last one worked out, kept for the same graph next time.
#pragma once

#include <suitesparse/cholmod.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "talvorn/core/solver/linsys.hpp"

namespace talvorn::detail {

// The supernodal structure of the factor, unknown by unknown, worked out on the groups' graph:
// the unknowns of a group share every neighbour, so the factor of the matrix is the factor of
// the graph with each group widened to its unknowns, and the analysis of the graph takes a
// fraction of the matrix's time. The arrays are those of the library's supernodal factor.
struct GroupedStructure {
  std::vector<SuiteSparse_long> perm;  // the unknowns, first eliminated first
  std::vector<SuiteSparse_long> super, pi, px, s;
  std::size_t maxcsize = 1, maxesize = 1;
  // Operations and entries of the factor without its padding: what the analysis of the matrix
  // reports.
  double flops = 0.0;
  double entries = 0.0;
  // Which the group of each unknown is.
  std::vector<SuiteSparse_long> group_of;
};

// The structure of the factor of a matrix whose unknowns come in the groups of `grouped`, in the
// order of the groups `order`; null when the library fails.
std::unique_ptr<GroupedStructure> grouped_structure(const GroupedPattern& grouped,
                                                    const std::vector<SuiteSparse_long>& order);

// (`grouped_structure`): the order empty when it could not be worked out, the structure null when
// the analysis failed.
struct OrderedGroups {
  std::vector<SuiteSparse_long> order;
  std::shared_ptr<const GroupedStructure> structure;
};

// The last groups' graph ordered and analysed, with what came of it. A frame solved again with the

/// The order and structure of `grouped`: those kept when `grouped` is the last graph worked out,
/// otherwise the order `order_of` gives and the structure in it, then kept in their turn.
OrderedGroups ordered_groups(const GroupedPattern& grouped,
                             const std::function<std::vector<SuiteSparse_long>()>& order_of);

}  // namespace talvorn::detail

namespace talvorn {

struct OrderingAhead::Worked {
  std::vector<std::int64_t> order;
  std::shared_ptr<const detail::GroupedStructure> structure;
};

}  // namespace talvorn
