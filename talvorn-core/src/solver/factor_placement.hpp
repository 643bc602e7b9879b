// The matrix's entries placed straight into the values of a supernodal factor whose structure was
// worked out ahead, without a compressed matrix in between.
#pragma once

#include <suitesparse/cholmod.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "solver/grouped_structure.hpp"
#include "solver/sparse_factor_impl.hpp"
#include "talvorn/core/solver/linsys.hpp"

namespace talvorn::detail {

/// The library's supernodal symbolic factor holding `structure`; null when memory runs out.
FactorPtr symbolic_factor(const GroupedStructure& structure, cholmod_common* c);

// Where the entries of a matrix land in the values of its supernodal factor, in the order of the
// list: the entries themselves can then be given back before the factor takes its memory.
struct PlacedEntries {
  static constexpr std::uint32_t k_left_out = UINT32_MAX;  // an entry of the lower triangle
  // Left uninitialised until the threads that place the entries write them, each its share: the
  // pages are mapped in by those threads together.
  std::size_t count = 0;
  std::unique_ptr<std::uint32_t[]> at;
  std::unique_ptr<double[]> values;
};

/// Whether every place in the factor of `structure` has a number in `PlacedEntries`.
bool placeable(const GroupedStructure& structure);

// The place of each upper-triangle entry of `triplets`, over n unknowns, in the permuted lower
// triangle, within the values of the supernodal factor of `structure` (which must be
// `placeable`); the `parts` threads take consecutive shares of the list. Nothing when the
// structure has another number of unknowns, or an entry is out of range, not finite or outside
// the structure.
std::optional<PlacedEntries> place_entries(const GroupedStructure& structure, std::size_t n,
                                           const std::vector<Triplet>& triplets,
                                           std::size_t parts);

// Adds the placed entries into x, the zeroed values of the factor of `structure`, sets
// `diagonal` to the summed diagonal entries, and `least_pivot` to the square each pivot must
// exceed (by permuted column, as `pivots_sound` has it). Each of the `parts` threads takes the
// places in one share of the values, in the order of the list: every place sums the same terms
// in the same order as the compressed matrix would, whatever the thread count. False, x half
// filled, once `stop` is asked: a large factor's values take seconds to reach.
bool add_placed(const GroupedStructure& structure, const PlacedEntries& placed, double* x,
                std::size_t parts, std::vector<double>& diagonal,
                std::vector<double>& least_pivot, const std::stop_token& stop = {});

}  // namespace talvorn::detail
