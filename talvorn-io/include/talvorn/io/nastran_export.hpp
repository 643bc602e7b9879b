// The model as a Nastran free-field bulk-data deck for linear statics (SOL 101): one SUBCASE per
// load case, the finite-element mesh as GRID and CBAR, MAT1, PBAR, SPC and the loads.
#pragma once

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

/// The deck's real form: "0." for zero; six decimals with trailing zeros stripped for
/// 1e-4 <= |v| < 1e8 (12.5, 3., 0.000125); otherwise 1.000000E-5, 2.500000E8. A value that is
/// not finite has no Nastran form and gives "0."; the deck writer never hands one over, it
/// replaces an entry that would hold one by a warning comment.
std::string nastran_real(double v);

}  // namespace talvorn::io
