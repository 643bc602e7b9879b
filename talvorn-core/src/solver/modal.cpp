#include "talvorn/core/solver/modal.hpp"

#include <fmt/format.h>

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <utility>

#include "solver/memory_advice.hpp"
#include "solver/modal_reduction.hpp"
#include "solver/run_parts.hpp"
#include "talvorn/core/solver/linsys.hpp"
#include "talvorn/core/solver/assembly.hpp"
#include "talvorn/core/solver/subspace.hpp"

namespace talvorn {
namespace {

constexpr double k_dense_shift_floor = 1e-6;
constexpr double k_dense_eigen_floor = 1e-12;
constexpr double k_shape_floor = 1e-30;
// Translations below this fraction of (largest rotation × size of the frame) are rounding noise
// of a mode that only turns (torsion of a straight bar): scaling them up to 1 would blow the
// rotations up to some 1e9 rad.
constexpr double k_translation_noise = 1e-9;
constexpr double k_two_pi = 6.283185307179586;

const char* const k_no_free_dof = "aucun degré de liberté libre";
const char* const k_no_mass = "le modèle n'a aucune masse (matériaux de densité nulle ?)";
const char* const k_reduction_failed =
    "réduction impossible — degré de liberté sans raideur ni masse ?";
const char* const k_not_finite =
    "raideur ou masse non finie (coordonnée, section ou matériau invalide ?)";

tl::unexpected<SolveError> modal_failed(std::string text) {
  return tl::unexpected(SolveError{ModalFailed{std::move(text)}});
}

tl::unexpected<SolveError> modal_stopped() {
  return tl::unexpected(SolveError{AnalysisStopped{}});
}

LoadCase free_free_case() {
  LoadCase lc;
  lc.name = k_free_free_case_name;
  return lc;
}

struct Eigenpairs {
  std::vector<double> values;
  std::vector<std::vector<double>> vectors;
};

// K and M over the free degrees of freedom, as lists of their non-zero entries.
struct Assembled {
  std::vector<Triplet> k;
  std::vector<Triplet> m;
  // Upper-triangle positions inside an element's coupling where both K and M hold an exact zero
  // (members along the axes decouple most of their degrees of freedom). They add nothing to any
  // value, but without them the fill-reducing ordering sees a sparser graph than the frame's and
  // orders it into nearly twice the factorisation work.
  std::vector<Triplet> zeros;
  // The same K and M element by element, for the products of the sparse method.
  ElementMatrices elements;
  double trace_k = 0.0;
  double trace_m = 0.0;
  // trace K of the ordinary elements alone: the measure of the frame's stiffness that sets the
  // shift of the dense method. A rigid link's substitute is stiff by design, and beside short
  // members it can outweigh all the rest of trace K by many orders of magnitude: a shift taken
  // from that sits far above the lowest eigenvalues, whose digits are then lost in
  // λ = 1/μ − σ.
  double trace_k_ordinary = 0.0;
  bool finite = true;
};

// Elements a share of the assembly takes at least: below that one thread fills the lists
// faster than several start.
constexpr std::size_t k_elements_per_share = 2'000;

// Once `stop` is asked the lists are left unfinished: the caller drops them.
Assembled assemble(const FeMesh& mesh, const PreparedElements& prepared,
                   const std::vector<bool>& activity, const DofMap& dofs,
                   const std::stop_token& stop) {
  Assembled out;
  std::vector<std::size_t> active;
  for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
    if (!activity[e]) continue;
    if (!prepared[e]) throw std::logic_error("active element data");
    active.push_back(e);
  }
  const std::size_t count = active.size();
  out.elements.dofs.resize(count);
  out.elements.k.resize(count);
  out.elements.m.resize(count);
  // Consecutive runs of elements, counted first and then filled each into its own stretch of
  // the lists: the lists come out exactly as one pass over the elements in order writes them,
  // whatever the number of runs.
  const std::size_t shares = std::clamp<std::size_t>(
      std::min(count / k_elements_per_share,
               static_cast<std::size_t>(linear_algebra_threads())),
      1, std::max<std::size_t>(count, 1));
  struct Share {
    std::size_t nk = 0, nm = 0, nz = 0;
    bool finite = true;
  };
  std::vector<Share> share(shares);
  const auto first = [&](std::size_t p) { return count * p / shares; };
  // Calls take(i, j, kv, mv, zero) for the free pairs of element a, in order.
  const auto each_entry = [&](std::size_t a, auto&& take) {
    const ElementData& d = *prepared[active[a]];
    const auto& index = out.elements.dofs[a];
    for (std::size_t r = 0; r < 12; ++r) {
      const std::size_t i = index[r];
      if (i == ElementMatrices::k_not_free) continue;
      for (std::size_t c = 0; c < 12; ++c) {
        const std::size_t j = index[c];
        if (j == ElementMatrices::k_not_free) continue;
        const double kv = d.k_global[r][c], mv = d.m_global[r][c];
        take(i, j, kv, mv, kv == 0.0 && mv == 0.0 && i <= j);
      }
    }
  };
  detail::run_parts(shares, [&](std::size_t p) {
    Share& s = share[p];
    for (std::size_t a = first(p); a < first(p + 1); ++a) {
      if (stop.stop_requested()) return;
      const ElementData& d = *prepared[active[a]];
      const MeshElement& el = mesh.elements[active[a]];
      std::array<std::size_t, 12>& index = out.elements.dofs[a];
      for (std::size_t r = 0; r < 12; ++r) {
        const DofSlot& slot = dofs.slots[6 * (r < 6 ? el.n1 : el.n2) + r % 6];
        index[r] = slot.kind == DofKind::Free ? slot.index : ElementMatrices::k_not_free;
      }
      out.elements.k[a] = &d.k_global;
      out.elements.m[a] = &d.m_global;
      each_entry(a, [&](std::size_t, std::size_t, double kv, double mv, bool zero) {
        s.nk += kv != 0.0;
        s.nm += mv != 0.0;
        s.nz += zero;
        if (!std::isfinite(kv) || !std::isfinite(mv)) s.finite = false;
      });
    }
  });
  if (stop.stop_requested()) return out;
  std::vector<Share> at(shares + 1);
  for (std::size_t p = 0; p < shares; ++p) {
    at[p + 1].nk = at[p].nk + share[p].nk;
    at[p + 1].nm = at[p].nm + share[p].nm;
    at[p + 1].nz = at[p].nz + share[p].nz;
    if (!share[p].finite) out.finite = false;
  }
  detail::reserve_large(out.k, at[shares].nk);
  detail::reserve_large(out.m, at[shares].nm);
  detail::reserve_large(out.zeros, at[shares].nz);
  out.k.resize(at[shares].nk);
  out.m.resize(at[shares].nm);
  out.zeros.resize(at[shares].nz);
  detail::run_parts(shares, [&](std::size_t p) {
    Triplet* k = out.k.data() + at[p].nk;
    Triplet* m = out.m.data() + at[p].nm;
    Triplet* z = out.zeros.data() + at[p].nz;
    for (std::size_t a = first(p); a < first(p + 1) && !stop.stop_requested(); ++a)
      each_entry(a, [&](std::size_t i, std::size_t j, double kv, double mv, bool zero) {
        if (kv != 0.0) *k++ = {i, j, kv};
        if (mv != 0.0) *m++ = {i, j, mv};
        if (zero) *z++ = {i, j, 0.0};
      });
  });
  // The traces in list order: element by element, down each element's diagonal (an element's
  // zero diagonal entries, left out of the lists, add nothing).
  for (std::size_t a = 0; a < count; ++a) {
    const ElementData& d = *prepared[active[a]];
    for (std::size_t r = 0; r < 12; ++r) {
      if (out.elements.dofs[a][r] == ElementMatrices::k_not_free) continue;
      out.trace_k += d.k_global[r][r];
      out.trace_m += d.m_global[r][r];
      if (!d.rigid) out.trace_k_ordinary += d.k_global[r][r];
    }
  }
  if (!std::isfinite(out.trace_k) || !std::isfinite(out.trace_m)) out.finite = false;
  return out;
}

// The decomposition itself cannot be cut short: `stop` is looked at between the steps.
tl::expected<Eigenpairs, SolveError> dense_method(const Assembled& a, std::size_t n,
                                                  std::size_t modes, const ProgressFn& progress,
                                                  const std::stop_token& stop) {
  if (n > k_dense_modal_limit)
    return modal_failed(fmt::format("modèle trop grand pour l'analyse modale dense ({} ddl > {})",
                                    n, k_dense_modal_limit));
  const auto dim = static_cast<Eigen::Index>(n);
  Eigen::MatrixXd k = Eigen::MatrixXd::Zero(dim, dim);
  Eigen::MatrixXd m = Eigen::MatrixXd::Zero(dim, dim);
  for (const Triplet& t : a.k)
    k(static_cast<Eigen::Index>(t.row), static_cast<Eigen::Index>(t.col)) += t.value;
  for (const Triplet& t : a.m)
    m(static_cast<Eigen::Index>(t.row), static_cast<Eigen::Index>(t.col)) += t.value;

  double sigma = a.trace_k_ordinary / a.trace_m;
  if (!(sigma >= k_dense_shift_floor)) sigma = k_dense_shift_floor;
  k += sigma * m;

  if (stop.stop_requested()) return modal_stopped();
  progress("factorisation de Cholesky", 0.2f);
  std::optional<Eigen::MatrixXd> l = detail::cholesky_lower(std::move(k));
  if (stop.stop_requested()) return modal_stopped();
  if (!l) return modal_failed(k_reduction_failed);
  progress("réduction au problème standard", 0.35f);
  std::optional<Eigen::MatrixXd> c = detail::reduce(*l, m);
  if (stop.stop_requested()) return modal_stopped();
  if (!c) return modal_failed(k_reduction_failed);
  m = Eigen::MatrixXd();
  progress("valeurs propres (méthode dense)", 0.5f);
  std::optional<detail::Reduction> red = detail::decompose(std::move(*l), std::move(*c));
  if (stop.stop_requested()) return modal_stopped();
  if (!red) return modal_failed(k_reduction_failed);

  Eigenpairs out;
  const double floor = k_dense_eigen_floor / std::max(sigma, 1.0);
  for (Eigen::Index j : red->order) {
    if (out.values.size() >= modes) break;
    const double mu = red->mu(j);
    if (!(mu > floor)) continue;
    const Eigen::VectorXd phi = detail::back_transform(*red, j);
    if (!phi.allFinite()) return modal_failed(k_reduction_failed);
    out.values.push_back(1.0 / mu - sigma);
    out.vectors.emplace_back(phi.data(), phi.data() + phi.size());
  }
  return out;
}

// Diagonal of the box around the nodes that have a free degree of freedom, mm.
double free_extent(const FeMesh& mesh, const DofMap& dofs) {
  Vec3 lo{}, hi{};
  bool any = false;
  for (std::size_t node = 0; node < mesh.nodes.size(); ++node) {
    bool free = false;
    for (std::size_t d = 0; d < 6; ++d)
      free = free || dofs.slots[6 * node + d].kind == DofKind::Free;
    if (!free) continue;
    for (std::size_t i = 0; i < 3; ++i) {
      lo[i] = any ? std::min(lo[i], mesh.nodes[node][i]) : mesh.nodes[node][i];
      hi[i] = any ? std::max(hi[i], mesh.nodes[node][i]) : mesh.nodes[node][i];
    }
    any = true;
  }
  return std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
}

}  // namespace

std::size_t count_free_dofs(const Model& model, const FeMesh& mesh, const LoadCase* load_case) {
  const LoadCase free_free = free_free_case();
  const LoadCase& lc = load_case ? *load_case : free_free;
  return number_dofs(mesh, lc, element_activity(model, mesh, lc)).free_count;
}

namespace {

tl::expected<ModalResults, SolveError> modal_steps(const Model& model, const FeMesh& mesh,
                                                   const LoadCase* load_case, std::size_t modes,
                                                   bool sparse, const ProgressFn& progress,
                                                   std::stop_token stop) {
  if (stop.stop_requested()) return modal_stopped();
  if (mesh.revision != model.revision || !mesh_matches_model(model, mesh))
    return tl::unexpected(SolveError{MeshOutOfDate{}});
  progress("préparation des éléments", 0.02f);
  const LoadCase free_free = free_free_case();
  const LoadCase& lc = load_case ? *load_case : free_free;
  const std::vector<bool> activity = element_activity(model, mesh, lc);
  const DofMap dofs = number_dofs(mesh, lc, activity);
  const std::size_t n = dofs.free_count;
  // The order of the factorisation is worked out while the elements are prepared and assembled.
  std::optional<OrderingAhead> order;
  if (sparse && OrderingAhead::pays(n))
    order.emplace([&] { return stiffness_groups(mesh, activity, dofs); }, stop);
  auto prepared =
      prepare_elements(model, mesh, ElementMass::Computed, k_rigid_local_ratio, stop);
  if (stop.stop_requested()) return modal_stopped();
  if (!prepared) return tl::unexpected(prepared.error());
  if (n == 0) return modal_failed(k_no_free_dof);

  progress("assemblage de K et M", 0.06f);
  const Assembled a = assemble(mesh, *prepared, activity, dofs, stop);
  if (stop.stop_requested()) return modal_stopped();
  // A value that is not finite (an infinite coordinate, a section or material property that is
  // no number) would run through both methods and come out as frequencies that are no numbers.
  if (!a.finite) return modal_failed(k_not_finite);
  if (a.m.empty() || !(a.trace_m > 0.0)) return modal_failed(k_no_mass);

  ModalResults results;
  Eigenpairs pairs;
  if (sparse) {
    auto sub = subspace_iteration(a.trace_k, a.trace_m, n, a.k, a.m, modes, progress, a.zeros,
                                  &a.elements, order ? &*order : nullptr, stop);
    if (!sub) return tl::unexpected(sub.error());
    results.converged = sub->converged;
    results.iterations = sub->iterations;
    if (!sub->converged)
      results.messages.push_back(
          fmt::format("itération de sous-espace non convergée après {} itérations — fréquences et "
                      "déformées approchées",
                      sub->iterations));
    pairs.values = std::move(sub->values);
    pairs.vectors = std::move(sub->vectors);
  } else {
    auto dense = dense_method(a, n, modes, progress, stop);
    if (!dense) return tl::unexpected(dense.error());
    pairs = std::move(*dense);
  }

  if (stop.stop_requested()) return modal_stopped();
  progress("reconstruction des déformées", 0.97f);
  const std::size_t nodes = mesh.nodes.size();
  const double size = free_extent(mesh, dofs);
  results.frequencies.reserve(pairs.values.size());
  results.shapes.reserve(pairs.values.size());
  for (std::size_t mode = 0; mode < pairs.values.size(); ++mode) {
    results.frequencies.push_back(std::sqrt(std::max(pairs.values[mode], 0.0)) / k_two_pi);
    const std::vector<double>& phi = pairs.vectors[mode];
    std::vector<std::array<double, 6>> shape(nodes, std::array<double, 6>{});
    double largest = 0.0, turn = 0.0;
    for (std::size_t node = 0; node < nodes; ++node) {
      for (std::size_t d = 0; d < 6; ++d) {
        const DofSlot& slot = dofs.slots[6 * node + d];
        if (slot.kind == DofKind::Free) shape[node][d] = phi[slot.index];
      }
      const auto& s = shape[node];
      largest = std::max(largest, std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]));
      turn = std::max(turn, std::sqrt(s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
    }
    if (largest > k_shape_floor && largest > k_translation_noise * turn * size)
      for (auto& s : shape)
        for (double& v : s) v /= largest;
    results.shapes.push_back(std::move(shape));
  }
  progress("terminé", 1.0f);
  results.revision = mesh.revision;
  return results;
}

}  // namespace

tl::expected<ModalResults, SolveError> modal_solve(const Model& model, const FeMesh& mesh,
                                                   const LoadCase* load_case, std::size_t modes,
                                                   bool sparse, const ProgressFn& progress,
                                                   std::stop_token stop) {
  try {
    return modal_steps(model, mesh, load_case, modes, sparse, progress, std::move(stop));
  } catch (const std::bad_alloc&) {
    // What the method asks for at least: the dense one its three full matrices, the sparse one
    // the lists of K and M.
    const double unknowns = 6.0 * static_cast<double>(mesh.nodes.size());
    const double bytes =
        sparse ? 2.0 * 144.0 * sizeof(Triplet) * static_cast<double>(mesh.elements.size())
               : 3.0 * 8.0 * unknowns * unknowns;
    return tl::unexpected(SolveError{OutOfMemory{"l'analyse modale", bytes}});
  }
}

}  // namespace talvorn
