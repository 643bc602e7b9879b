// Modal analysis: the lowest natural frequencies and mode shapes of the frame, with the supports
// of one load case or free-free, by a dense reduction or a sparse subspace iteration.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/progress.hpp"
#include "talvorn/core/solver/solve_error.hpp"

namespace talvorn {

/// Outcome of one modal analysis.
struct ModalResults {
  /// Natural frequencies in Hz, ascending.
  std::vector<double> frequencies;
  /// One shape per frequency: ux, uy, uz (mm), rx, ry, rz (rad) per mesh node, global axes,
  /// scaled so that the largest translation is 1 (unless the mode has no translation).
  std::vector<std::vector<std::array<double, 6>>> shapes;
  /// Revision of the mesh the analysis ran on.
  std::uint64_t revision = 0;
  /// False when the sparse iteration stopped at its limit before the frequencies settled.
  bool converged = true;
  /// Subspace iterations run; 0 for the dense method.
  std::size_t iterations = 0;
  /// French notes to show with the modes (an iteration that did not settle, ...).
  std::vector<std::string> messages;
};

/// Most free degrees of freedom the dense method accepts.
inline constexpr std::size_t k_dense_modal_limit = 3600;

/// Name of the support-free case used when no load case is given.
inline constexpr const char* k_free_free_case_name = "libre-libre";

/// Lowest `modes` eigenpairs of K φ = λ M φ over the free degrees of freedom of `load_case`
/// (its supports and deactivated segments; free-free when null). `sparse` picks the subspace
/// iteration, otherwise the dense reduction (at most `k_dense_modal_limit` free degrees of
/// freedom). Fails with `MeshOutOfDate`, an element-preparation error or `ModalFailed`; with
/// `AnalysisStopped` once `stop` is asked, which it looks at between its steps and iterations.
tl::expected<ModalResults, SolveError> modal_solve(const Model& model, const FeMesh& mesh,
                                                   const LoadCase* load_case, std::size_t modes,
                                                   bool sparse, const ProgressFn& progress,
                                                   std::stop_token stop = {});

/// Free degrees of freedom `modal_solve` would work with for `load_case` (free-free when null).
/// Needs no section or material, ignores the revisions, never fails.
std::size_t count_free_dofs(const Model& model, const FeMesh& mesh, const LoadCase* load_case);

}  // namespace talvorn
