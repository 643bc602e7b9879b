/*
 * Turns the displacements solved for one load case into its results. Each active element's end
 * displacements give its end forces, from which follow the forces and stresses at five stations
 * and the strain energy. The order of the later steps matters: the summed nodal forces give the
 * reactions, and these join the applied loads in the balance residual. The extremes are searched
 * last, over the finished displacements and stations. Energies per segment are summed separately
 * from the element results.
 */
#include "talvorn/core/solver/recovery.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include "solver/memory_advice.hpp"
#include "solver/run_parts.hpp"
#include "talvorn/core/solver/linsys.hpp"

namespace talvorn {
namespace {

// Upper bound of every safety factor, also reported where there is no usable ratio: rigid
// elements, stations almost without stress, a ratio that is not a number.
constexpr double k_safety_cap = 999.0;
// Elements a thread recovers at least: fewer are done before another thread starts.
constexpr std::size_t k_elements_per_run = 2000;

// Plain root of squares, without the scaling against overflow that std::hypot has.
double hypot2(double a, double b) { return std::sqrt(a * a + b * b); }

// Normal and shear stress at one station, then von Mises and the safety factor.
void station_stresses(Station& s, const SectionProperties& p, double fy) {
  const double sa = s.n / p.a;
  s.sigma_axial = sa;
  double sigma = 0.0, tau = 0.0;
  // A section without a torsion modulus gets no torsional shear instead of a division by zero.
  const double torsion = p.wt > 0.0 ? std::fabs(s.t) / p.wt : 0.0;
  if (p.circular) {
    // Every diameter of a circle is a principal axis, so the two moments combine into one
    // resultant: 3 and 4 bend like 5, not 7.
    sigma = std::fabs(sa) + hypot2(s.my, s.mz) / p.wy;
    // Transverse shear peaks at twice the average V/A, the value of a thin ring.
    tau = torsion + 2.0 * hypot2(s.vy, s.vz) / p.a;
  } else {
    if (p.stress_points.empty()) {
      // Without stress points the extremes are taken to meet in one fibre, which cannot give less
      // than the true combination of the three terms.
      sigma = std::fabs(sa) + std::fabs(s.my) / p.wy + std::fabs(s.mz) / p.wz;
    } else {
      for (const auto& [y, z] : p.stress_points) {
        // Signs are kept until the sum is complete, so axial and bending stress can cancel at a
        // point: 10 and −4 give 6.
        const double v = std::fabs(sa + s.my * z / p.iy - s.mz * y / p.iz);
        if (v > sigma) sigma = v;
      }
    }
    const double ty = p.asy > 0.0 ? std::fabs(s.vy) / p.asy : 0.0;
    const double tz = p.asz > 0.0 ? std::fabs(s.vz) / p.asz : 0.0;
    tau = torsion + std::max(ty, tz);
  }
  s.sigma_vm = std::sqrt(sigma * sigma + 3.0 * (tau * tau));
  if (s.sigma_vm < 1e-9) {
    s.safety_factor = k_safety_cap;
  } else {
    const double q = fy / s.sigma_vm;
    // NaN is tested first because std::min(q, cap) would return a q that is not a number.
    s.safety_factor = std::isnan(q) ? k_safety_cap : std::min(q, k_safety_cap);
  }
}

// Section forces from the equilibrium of the part between the first node and x, under the end
// forces `f` and the uniform local load `w`. The section force is minus the sum acting on that
// part, so f[0] = −10 without load is a tension of 10.
std::array<Station, 5> station_results(const Vec12& f, const Vec3& w, double L,
                                       const ElementData& data) {
  std::array<Station, 5> out{};
  for (int k = 0; k < 5; ++k) {
    Station& s = out[k];
    const double x = L * k / 4.0;
    s.x = x;
    s.n = -(f[0] + w[0] * x);
    s.vy = -(f[1] + w[1] * x);
    s.vz = -(f[2] + w[2] * x);
    s.t = -f[3];
    const double x2 = x * x;
    // The load's resultant w·x acts at x/2, hence w·x²/2. With L = 4, w[2] = −2, f[2] = 4 and f[4]
    // = 0, midspan gives −(8 − 4) = −4, in size the familiar q·L²/8. In `mz` the lever terms
    // change sign, since a force along y turns about z in the opposite sense.
    s.my = -(f[4] + f[2] * x + w[2] * x2 / 2.0);
    s.mz = -(f[5] - f[1] * x - w[1] * x2 / 2.0);
    if (data.rigid) {
      s.sigma_axial = 0.0;
      s.sigma_vm = 0.0;
      s.safety_factor = k_safety_cap;
    } else {
      station_stresses(s, data.props, data.material.fy);
    }
  }
  return out;
}

// e0 = u_l·f_k is twice the energy of the end displacements; a fixed-fixed beam under the same
// uniform load adds its own energy with no cross term.
double element_strain_energy(const ElementData& d, const Vec3& w, double e0, bool shear) {
  if (d.rigid || (w[0] == 0.0 && w[1] == 0.0 && w[2] == 0.0)) return e0 / 2.0;
  const double E = d.material.e, G = E / (2.0 * (1.0 + d.material.nu));
  const double L = d.length, L3 = L * L * L, L5 = L3 * L * L;
  const SectionProperties& p = d.props;
  // Twice the fixed-fixed beam's energy, halved at the return like e0. Axial example: w = 3, L =
  // 2, E·A = 6 give 9·8/72 = 1, so 0.5 is added.
  double h = 0.0;
  if (p.a > 0.0) h += w[0] * w[0] * L3 / (12.0 * E * p.a);
  if (w[1] != 0.0 && p.iz > 0.0) {
    h += w[1] * w[1] * L5 / (720.0 * E * p.iz);
    if (shear && p.asy > 0.0) h += w[1] * w[1] * L3 / (12.0 * G * p.asy);
  }
  if (w[2] != 0.0 && p.iy > 0.0) {
    h += w[2] * w[2] * L5 / (720.0 * E * p.iy);
    if (shear && p.asz > 0.0) h += w[2] * w[2] * L3 / (12.0 * G * p.asz);
  }
  return e0 / 2.0 + h / 2.0;
}

}  // namespace

// Elements are addressed by their mesh index in `activity`, `prepared` and the results; inactive
// ones stay empty. `u` and the nodal loads hold six values per node, in mesh node order.
CaseResult recover_element_results(const Model& model, const FeMesh& mesh,
                                   const PreparedElements& prepared,
                                   const std::vector<bool>& activity, const LoadCase& load_case,
                                   Id case_id, const std::vector<double>& u, const CaseLoads& loads,
                                   const DofMap& dofs) {
  const std::size_t nn = mesh.nodes.size();
  if (u.size() < 6 * nn) throw std::logic_error("displacement vector shorter than the mesh");
  const bool shear = model.settings.shear_deformation;

  CaseResult r;
  r.case_id = case_id;
  r.revision = model.revision;
  r.displacements.resize(nn);
  for (std::size_t k = 0; k < nn; ++k)
    for (int d = 0; d < 6; ++d) r.displacements[k][d] = u[6 * k + d];
  r.no_active_element = std::find(activity.begin(), activity.end(), true) == activity.end();

  std::vector<double> internal(6 * nn, 0.0);
  detail::reserve_large(r.elements, mesh.elements.size());
  r.elements.assign(mesh.elements.size(), std::nullopt);
  for (std::size_t i = 0; i < mesh.elements.size(); ++i)
    if (activity[i] && !prepared[i]) throw std::logic_error("active element without prepared data");
  // The elements are independent and computed in runs on several threads; what they add up to
  // (the nodes' internal forces, the energy) is summed afterwards in element order, so the
  // result does not depend on the number of runs.
  std::vector<Vec12> element_internal(mesh.elements.size());
  // Writes only to the slots of element i, so runs need no lock. It dereferences prepared[i]
  // unguarded, relying on the check above.
  const auto compute = [&](std::size_t i) {
    const ElementData& d = *prepared[i];
    const MeshElement& el = mesh.elements[i];
    Vec12 ue{};
    for (int k = 0; k < 6; ++k) {
      ue[k] = u[6 * el.n1 + k];
      ue[6 + k] = u[6 * el.n2 + k];
    }
    for (int row = 0; row < 12; ++row) {
      double s = 0.0;
      for (int c = 0; c < 12; ++c) s += d.k_global[row][c] * ue[c];
      element_internal[i][row] = s;
    }
    Vec12 ul{};
    // The four triplets are translations and rotations of both nodes; each turns with the same
    // frame.
    for (int b = 0; b < 4; ++b) {
      const Vec3 v = to_local(d.frame, {ue[3 * b], ue[3 * b + 1], ue[3 * b + 2]});
      for (int k = 0; k < 3; ++k) ul[3 * b + k] = v[k];
    }
    Vec12 fk{};
    double e0 = 0.0;
    for (int row = 0; row < 12; ++row) {
      double s = 0.0;
      for (int c = 0; c < 12; ++c) s += d.k_local[row][c] * ul[c];
      fk[row] = s;
      e0 += ul[row] * s;
    }

    ElementResult er;
    Vec3 w{};
    er.end_forces = fk;
    if (i < loads.fixed_end.size() && loads.fixed_end[i]) {
      const Vec12& fe = *loads.fixed_end[i];
      // With both ends held still fk is 0 and the end forces are −fe, the clamping forces.
      for (int k = 0; k < 12; ++k) er.end_forces[k] = fk[k] - fe[k];
      // fe holds w·L/2 at the first node's three forces.
      for (int k = 0; k < 3; ++k) w[k] = 2.0 * fe[k] / d.length;
    }
    er.stations = station_results(er.end_forces, w, d.length, d);
    er.strain_energy = element_strain_energy(d, w, e0, shear);
    r.elements[i] = std::move(er);
  };
  const std::size_t count = mesh.elements.size();
  // 5000 elements on 8 threads make 2 runs; fewer than 4000 stay in one. The lower bound of 1 also
  // keeps the divisions by `runs` valid for an empty mesh.
  const std::size_t runs = std::clamp<std::size_t>(
      std::min(count / k_elements_per_run, static_cast<std::size_t>(linear_algebra_threads())), 1,
      std::max<std::size_t>(count, 1));
  detail::run_parts(runs, [&](std::size_t run) {
    // Each run starts where the previous one ends: 10 elements in 3 runs split into 0–2, 3–5 and
    // 6–9.
    for (std::size_t i = count * run / runs; i < count * (run + 1) / runs; ++i)
      if (activity[i]) compute(i);
  });
  double energy = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!activity[i]) continue;
    const MeshElement& el = mesh.elements[i];
    for (int row = 0; row < 12; ++row)
      internal[row < 6 ? 6 * el.n1 + row : 6 * el.n2 + (row - 6)] += element_internal[i][row];
    energy += r.elements[i]->strain_energy;
  }

  for (const Support& s : load_case.supports) {
    const auto it = mesh.node_index.find(s.node);
    if (it == mesh.node_index.end()) continue;
    const std::size_t k = it->second;
    Reaction re{s.node, {}};
    bool any = false;
    for (int d = 0; d < 6; ++d) {
      if (dofs.slots[6 * k + d].kind != DofKind::Prescribed) continue;
      any = true;
      // The support supplies what the elements need beyond the applied load: internal −7 and load
      // −2 give −5.
      re.values[d] = internal[6 * k + d] - loads.forces[6 * k + d];
    }
    if (any) r.reactions.push_back(re);
  }

  // Adds a force and moment acting at p, with the moment p × f taken about the origin.
  auto add_wrench = [&r](const Vec3& p, const double* f) {
    for (int i = 0; i < 3; ++i) {
      r.residual_force[i] += f[i];
      r.residual_moment[i] += f[3 + i];
    }
    r.residual_moment[0] += p[1] * f[2] - p[2] * f[1];
    r.residual_moment[1] += p[2] * f[0] - p[0] * f[2];
    r.residual_moment[2] += p[0] * f[1] - p[1] * f[0];
  };
  // Loads on idle nodes count here too; no reaction answers them, so they remain in the residual
  // as well as in the uncarried sums.
  for (std::size_t k = 0; k < nn; ++k) add_wrench(mesh.nodes[k], &loads.forces[6 * k]);
  for (std::size_t k = 0; k < nn; ++k) {
    // A node is used by an active element with all six slots, or not at all.
    if (dofs.slots[6 * k].kind != DofKind::Idle) continue;
    const double* f = &loads.forces[6 * k];
    // Magnitudes are summed, so opposite loads on two idle nodes do not cancel: 3 and −3 give 6.
    r.uncarried_force += std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    r.uncarried_moment += std::sqrt(f[3] * f[3] + f[4] * f[4] + f[5] * f[5]);
  }
  // Two supports on one node report the same reaction twice; the node holds it only once.
  std::set<Id> counted;
  for (const Reaction& re : r.reactions) {
    if (!counted.insert(re.node).second) continue;
    add_wrench(mesh.nodes[mesh.node_index.at(re.node)], re.values.data());
  }

  r.max_displacement = 0.0;
  r.max_displacement_node = 0;
  for (std::size_t k = 0; k < nn; ++k) {
    const auto& v = r.displacements[k];
    const double m = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Strictly greater: on a tie the lowest node index stays, and without movement node 0 is
    // reported.
    if (m > r.max_displacement) {
      r.max_displacement = m;
      r.max_displacement_node = k;
    }
  }

  double min_sf = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < r.elements.size(); ++i) {
    if (!r.elements[i]) continue;
    for (const Station& s : r.elements[i]->stations) {
      if (s.sigma_vm > r.max_von_mises) {
        r.max_von_mises = s.sigma_vm;
        r.max_stress_segment = mesh.elements[i].segment;
      }
      if (s.safety_factor < min_sf) {
        min_sf = s.safety_factor;
        r.min_safety_segment = mesh.elements[i].segment;
      }
    }
  }
  // Still infinite when no element has a result; the cap is reported then.
  r.min_safety_factor = std::isfinite(min_sf) ? min_sf : k_safety_cap;
  r.strain_energy = energy;
  return r;
}

// A segment none of whose elements has a result is left out instead of being listed with 0.
std::map<Id, double> segment_strain_energy(
    const std::vector<std::optional<ElementResult>>& elements, const FeMesh& mesh) {
  std::map<Id, double> out;
  for (const auto& [seg, ids] : mesh.segment_elements) {
    double sum = 0.0;
    bool any = false;
    for (std::size_t i : ids) {
      if (i >= elements.size() || !elements[i]) continue;
      sum += elements[i]->strain_energy;
      any = true;
    }
    if (any) out.emplace_hint(out.end(), seg, sum);
  }
  return out;
}

}  // namespace talvorn
