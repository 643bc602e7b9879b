// The model as a Nastran free-field bulk-data deck for linear statics (SOL 101): one SUBCASE per
// load case, the finite-element mesh as GRID and CBAR, MAT1, PBAR, SPC and the loads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"

namespace talvorn::io {

struct NastranDeck {
  /// The whole input file.
  std::string text;
  /// Names of the load cases that deactivate segments, in case order: a subcase cannot remove
  /// elements, so the deck solves them with every segment in place and the caller warns.
  std::vector<std::string> deactivating_cases;
};

/// Writes the deck of `model` meshed as `mesh` (built from this very model). Units mm, N, MPa,
/// t/mm³, mm/s². `title` goes into the header comment and the TITLE line.
NastranDeck write_nastran(const Model& model, const FeMesh& mesh, std::string_view title);

/// Widest real the deck writes, in characters: what a large field holds.
inline constexpr std::size_t k_nastran_real_width = 16;

/// The deck's real form: "0." for zero; otherwise the shortest decimal that reads back as the
/// same value, always with a decimal point, in positional form (12.5, 3., 1000., 0.000125) unless
/// the exponent form is shorter by more than two characters (2.5E8, 7.85E-9); a value whose
/// shortest form is wider than `k_nastran_real_width` keeps as many significant digits as fit.
/// A value that is not finite has no Nastran form and gives "0."; the deck writer never hands
/// one over, it replaces an entry that would hold one by a warning comment.
std::string nastran_real(double v);

/// Load-set and constraint-set ids of the load case at position k (from 0) of `case_count`
/// cases. With the block B = 100 (or the power of ten that exceeds the count, beyond 100 cases):
/// constraints B + k, the subcase's LOAD combination 2B + k, gravity 3B + k, the case's own
/// forces, moments and distributed loads 12B + k. No two ids of the deck coincide.
struct NastranSets {
  std::size_t spc = 0;
  std::size_t load = 0;
  std::size_t grav = 0;
  std::size_t own = 0;
};
NastranSets nastran_sets(std::size_t k, std::size_t case_count);

}  // namespace talvorn::io
