// Sparse method of the modal analysis: block subspace iteration on (K + σM)⁻¹·M with a
// Rayleigh–Ritz projection at every step, and the triplet-list products it is built from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stop_token>
#include <tl/expected.hpp>
#include <vector>

#include "talvorn/core/solver/beam_element.hpp"
#include "talvorn/core/solver/linsys.hpp"
#include "talvorn/core/solver/progress.hpp"
#include "talvorn/core/solver/solve_error.hpp"

namespace talvorn {

/// A list of vectors of one length n (indexed by free degree of freedom).
using VectorBlock = std::vector<std::vector<double>>;

/// Start state of the start-block generator; every run draws the same block.
inline constexpr std::uint64_t k_subspace_seed = 0x2545F4914F6CDD1DULL;
/// Iterations run at most.
inline constexpr std::size_t k_subspace_iteration_limit = 100;

/// Lowest eigenpairs found by `subspace_iteration`.
struct SubspaceEigen {
  /// Eigenvalues λ (1/s²), ascending.
  std::vector<double> values;
  /// One eigenvector of n values per eigenvalue, same order.
  VectorBlock vectors;
  /// The values settled before the iteration limit.
  bool converged = false;
  /// Iterations run (1 to `k_subspace_iteration_limit`).
  std::size_t iterations = 0;
};

/// y = A·x for the n × n matrix A given as triplets (list order, y starting from 0). A triplet
/// outside n × len(x) is a violated invariant (throws std::logic_error).
std::vector<double> triplet_product(std::size_t n, const std::vector<Triplet>& triplets,
                                    const std::vector<double>& x);

/// The product of the triplet matrix with each vector of `block`, in block order.
VectorBlock apply_to_block(const VectorBlock& block, const std::vector<Triplet>& triplets,
                           std::size_t n);

/// One y per x of `block` solving A·y = M·x, with `factor` the factorisation of A; all
/// right-hand sides in one pass over the factor. Nothing when a solution is not finite.
std::optional<VectorBlock> solve_block(const VectorBlock& block, const std::vector<Triplet>& m,
                                       std::size_t n, const SparseFactor& factor);

/// `count` vectors of `n` values from the linear congruential generator whose state `state`
/// runs on from value to value (and is left after the last one drawn).
VectorBlock random_start_block(std::size_t count, std::size_t n, std::uint64_t& state);

/// K and M of the active elements, as their triplet lists were assembled from them: per element,
/// in assembly order, the reduced index of each of its 12 degrees of freedom (`k_not_free` for
/// one that is not free) and its two 12 × 12 matrices (owned by the caller's prepared elements).
/// The iteration then takes both products of a block in one pass over these, with exactly the
/// sums of the triplet products.
struct ElementMatrices {
  static constexpr std::size_t k_not_free = std::numeric_limits<std::size_t>::max();
  std::vector<std::array<std::size_t, 12>> dofs;
  std::vector<const Mat12*> k;
  std::vector<const Mat12*> m;
};

/// Lowest min(n, modes) eigenpairs of K φ = λ M φ over n ≥ 1 free degrees of freedom, K and M
/// given as triplet lists (both triangles) with their traces (trace M > 0). Fails with
/// `ModalFailed` when K + σM cannot be factored or the projection degenerates; stopping at the
/// iteration limit is no failure (`converged` tells). `structural_zeros` (values 0) only widen
/// the sparsity pattern the factorisation of K + σM is ordered on: passing the exact zeros of
/// the element couplings keeps that ordering as good as for the frame's full pattern. `elements`,
/// when given, must hold the elements that K and M were assembled from (see `ElementMatrices`).
/// `order`, when given, works out the order of the first factorisation of K + σM meanwhile (see
/// `OrderingAhead`). Once `stop` is asked the iteration ends before its next step, the
/// factorisation between its supernodes, with `AnalysisStopped`.
tl::expected<SubspaceEigen, SolveError> subspace_iteration(
    double trace_k, double trace_m, std::size_t n, const std::vector<Triplet>& k,
    const std::vector<Triplet>& m, std::size_t modes, const ProgressFn& progress,
    const std::vector<Triplet>& structural_zeros = {}, const ElementMatrices* elements = nullptr,
    OrderingAhead* order = nullptr, std::stop_token stop = {});

}  // namespace talvorn
