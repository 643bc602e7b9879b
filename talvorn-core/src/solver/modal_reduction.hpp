// Cholesky reduction of the generalised problem K φ = λ M φ, shifted to A = K + s·M, to the
// standard symmetric problem C v = μ v with C = L⁻¹·M·L⁻ᵀ and μ = 1 / (λ + s). Shared by the
// dense modal method and the Rayleigh–Ritz step of the subspace iteration.
#pragma once

#include <Eigen/Dense>
#include <optional>
#include <vector>

namespace talvorn::detail {

struct Reduction {
  /// Lower Cholesky factor of A (only its lower triangle is meaningful).
  Eigen::MatrixXd l;
  /// Eigenvalues μ of C, in the decomposition's order.
  Eigen::VectorXd mu;
  /// Eigenvectors of C as columns, same order.
  Eigen::MatrixXd v;
  /// Indices of `mu` by decreasing value, ties (and values that are not numbers) kept in index
  /// order.
  std::vector<Eigen::Index> order;
};

/// Lower Cholesky factor L of the symmetric `a` (factored in place), strict upper triangle 0.
/// Nothing when `a` is not positive definite, a pivot vanishes or a value is not finite.
std::optional<Eigen::MatrixXd> cholesky_lower(Eigen::MatrixXd a);

/// C = L⁻¹·M·L⁻ᵀ (symmetrised) from the factor `l`. Nothing when a value is not finite.
std::optional<Eigen::MatrixXd> reduce(const Eigen::MatrixXd& l, const Eigen::MatrixXd& m);

/// Eigenpairs of `c` with their order. Nothing when the decomposition fails.
std::optional<Reduction> decompose(Eigen::MatrixXd l, Eigen::MatrixXd c);

/// Both steps in one.
std::optional<Reduction> cholesky_reduction(Eigen::MatrixXd a, const Eigen::MatrixXd& m);

/// φ = L⁻ᵀ·v_j: the eigenvector of the generalised problem belonging to column j of `v`.
Eigen::VectorXd back_transform(const Reduction& reduction, Eigen::Index j);

}  // namespace talvorn::detail
