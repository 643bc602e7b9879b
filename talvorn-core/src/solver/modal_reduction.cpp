#include "solver/modal_reduction.hpp"

#include <cmath>
#include <utility>

namespace talvorn::detail {

std::optional<Eigen::MatrixXd> cholesky_lower(Eigen::MatrixXd a) {
  const Eigen::Index n = a.rows();
  // The library's factorisation only refuses a pivot that is not positive: a value that is not a
  // number slips through, so finiteness is checked here as well.
  if (!a.allFinite()) return std::nullopt;
  {
    Eigen::LLT<Eigen::Ref<Eigen::MatrixXd>, Eigen::Lower> llt(a);
    if (llt.info() != Eigen::Success) return std::nullopt;
  }
  a.triangularView<Eigen::StrictlyUpper>().setZero();
  for (Eigen::Index i = 0; i < n; ++i)
    if (!(a(i, i) > 0.0) || !std::isfinite(a(i, i))) return std::nullopt;
  if (!a.allFinite()) return std::nullopt;
  return a;
}

std::optional<Eigen::MatrixXd> reduce(const Eigen::MatrixXd& a, const Eigen::MatrixXd& m) {
  if (!m.allFinite()) return std::nullopt;
  // C = L⁻¹·M·L⁻ᵀ, symmetrised against rounding.
  Eigen::MatrixXd x = m;
  a.triangularView<Eigen::Lower>().solveInPlace(x);
  x.transposeInPlace();
  a.triangularView<Eigen::Lower>().solveInPlace(x);
  Eigen::MatrixXd c = 0.5 * (x + x.transpose());
  x = Eigen::MatrixXd();
  if (!c.allFinite()) return std::nullopt;
  return c;
}

std::optional<Reduction> decompose(Eigen::MatrixXd a, Eigen::MatrixXd c) {
  const Eigen::Index n = a.rows();
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(c, Eigen::ComputeEigenvectors);
  if (eigen.info() != Eigen::Success) return std::nullopt;
  c = Eigen::MatrixXd();

  Reduction r;
  r.l = std::move(a);
  r.mu = eigen.eigenvalues();
  r.v = eigen.eigenvectors();
  // Stable insertion into decreasing order: an index moves ahead of another only when its value
  // is strictly larger, so ties and values that are not numbers keep their index order. (The
  // library returns ascending values, the costly case, but n stays within the dense limit.)
  r.order.resize(static_cast<std::size_t>(n));
  for (Eigen::Index i = 0; i < n; ++i) {
    std::size_t k = static_cast<std::size_t>(i);
    while (k > 0 && r.mu(r.order[k - 1]) < r.mu(i)) {
      r.order[k] = r.order[k - 1];
      --k;
    }
    r.order[k] = i;
  }
  return r;
}

std::optional<Reduction> cholesky_reduction(Eigen::MatrixXd a, const Eigen::MatrixXd& m) {
  std::optional<Eigen::MatrixXd> l = cholesky_lower(std::move(a));
  if (!l) return std::nullopt;
  std::optional<Eigen::MatrixXd> c = reduce(*l, m);
  if (!c) return std::nullopt;
  return decompose(std::move(*l), std::move(*c));
}

Eigen::VectorXd back_transform(const Reduction& reduction, Eigen::Index j) {
  return reduction.l.triangularView<Eigen::Lower>().adjoint().solve(reduction.v.col(j));
}

}  // namespace talvorn::detail
