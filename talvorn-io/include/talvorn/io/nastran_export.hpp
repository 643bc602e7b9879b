// The model as Nastran free-field bulk-data decks for linear statics (SOL 101): one SUBCASE per
// load case, the finite-element mesh as GRID and CBAR, MAT1, PBAR, SPC and the loads; one deck
// per distinct set of segments that the cases leave active.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"

namespace talvorn::io {

struct NastranDeck {
  /// The whole input file.
  std::string text;
  /// The load cases it holds, ascending id.
  std::vector<Id> cases;
  /// Segments of the model, neither disabled nor missing, that these cases deactivate: their
  /// elements (and the distributed loads on them) are absent from this deck.
  std::set<Id> left_out;
  /// GRID, CBAR and SUBCASE entries the text holds.
  std::size_t grids = 0;
  std::size_t cbars = 0;
  std::size_t subcases = 0;
};

/// Writes the decks of `model` meshed as `mesh` (built from this very model). Units mm, N, MPa,
/// t/mm³, mm/s². `title` goes into the header comment and the TITLE line; the model's names are
/// cut as the reports cut them, and the case-control lines (TITLE, LABEL) to 72 columns, between
/// characters, with "…". The elements of rigid segments are CBARs with the section and the
/// material that the analysis puts in their place (very stiff, massless; one PBAR a segment),
/// which the header names. A subcase cannot remove
/// elements, so the cases are split by the segments they deactivate: one deck per distinct set,
/// in the order of each set's first case, holding only its cases and only their active elements.
/// Cases that all leave the same segments active (a model without per-case deactivation, or
/// without cases) give one deck. Subcase and set numbers are those of the case's position among
/// all the model's cases, so that a case keeps its numbers whichever deck holds it.
std::vector<NastranDeck> write_nastran(const Model& model, const FeMesh& mesh,
                                       std::string_view title);

/// File names of `count` decks written under the name the user chose: that name itself for one
/// deck; otherwise its stem, "_", the deck's number from 1 and its extension ("frame.bdf" gives
/// "frame_1.bdf", "frame_2.bdf"; "frame" gives "frame_1", "frame_2").
std::vector<std::string> nastran_deck_names(std::string_view chosen, std::size_t count);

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
