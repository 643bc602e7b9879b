// Test helpers: small frame models and the whole static road of one load case, from the mesh to
// the recovered results.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/section.hpp"
#include "talvorn/core/solver/assembly.hpp"
#include "talvorn/core/solver/linsys.hpp"
#include "talvorn/core/solver/loads.hpp"
#include "talvorn/core/solver/recovery.hpp"

namespace talvorn::testing {

// 7-point Laplacian on an m × m × m grid plus the identity: enough fill for the dense-block
// factor, whose solve keeps workspaces that depend on the block size.
inline std::vector<Triplet> grid_laplacian(std::size_t m) {
  std::vector<Triplet> t;
  auto id = [m](std::size_t i, std::size_t j, std::size_t k) { return (k * m + j) * m + i; };
  for (std::size_t k = 0; k < m; ++k)
    for (std::size_t j = 0; j < m; ++j)
      for (std::size_t i = 0; i < m; ++i) {
        const std::size_t p = id(i, j, k);
        t.push_back({p, p, 7.0});
        if (i + 1 < m) t.push_back({p, id(i + 1, j, k), -1.0});
        if (j + 1 < m) t.push_back({p, id(i, j + 1, k), -1.0});
        if (k + 1 < m) t.push_back({p, id(i, j, k + 1), -1.0});
      }
  return t;
}

/// A model with one steel material and one section; segments added with `add_beam` use both.
struct Frame {
  Model model;
  Id steel = 0;
  Id section = 0;

  explicit Frame(SectionShape shape = RoundTube{42.4, 2.5}, bool shear = false) {
    model.settings.shear_deformation = shear;
    steel = add_material(model, {"Acier", 210000.0, 0.3, 7.85e-9, 355.0});
    section = add_section(model, {"S", shape, std::nullopt, std::nullopt});
  }
  Id node(double x, double y, double z) { return add_node(model, {x, y, z}); }
  Id add_beam(Id a, Id b, std::uint32_t subdivisions = 1, BeamOrientation orientation = Auto{}) {
    const Id s = add_segment(model, a, b);
    Segment& seg = model.segments.at(s);
    seg.section = section;
    seg.material = steel;
    seg.subdivisions = subdivisions;
    seg.orientation = orientation;
    return s;
  }
  SectionProperties props() const { return section_properties(model.sections.at(section).shape); }
  double g() const { return 210000.0 / 2.6; }
};

inline Support fixed(Id node) {
  Support s;
  s.node = node;
  for (auto& d : s.dof) d = 0.0;
  return s;
}
inline Support pinned(Id node) {
  Support s;
  s.node = node;
  for (int d = 0; d < 3; ++d) s.dof[d] = 0.0;
  return s;
}

/// Columns on a side × side grid of nodes spaced `dx` and `dy`, `storeys` storeys of `dz` high,
/// with beams along x and y at every level; `foot` gets a fixed support at the bottom of every
/// column. `node(x, y, z)` names the grid's nodes; `beam(x, y, z, axis, id)`, when given, is
/// called for every segment added (axis 0 along x, 1 along y, 2 up) from the node at x, y, z.
struct GridTower {
  int side = 0;
  std::vector<Id> nodes;
  Id node(int x, int y, int z) const {
    return nodes[static_cast<std::size_t>((z * side + y) * side + x)];
  }
};
inline GridTower add_grid_tower(
    Frame& f, int side, int storeys, double dx, double dy, double dz, LoadCase& foot,
    const std::function<void(int, int, int, int, Id)>& beam = {}) {
  GridTower t{side, {}};
  for (int z = 0; z <= storeys; ++z)
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) t.nodes.push_back(f.node(dx * x, dy * y, dz * z));
  const auto add = [&](int x, int y, int z, int axis, Id a, Id b) {
    const Id s = f.add_beam(a, b);
    if (beam) beam(x, y, z, axis, s);
  };
  for (int z = 0; z <= storeys; ++z)
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        if (x + 1 < side) add(x, y, z, 0, t.node(x, y, z), t.node(x + 1, y, z));
        if (y + 1 < side) add(x, y, z, 1, t.node(x, y, z), t.node(x, y + 1, z));
        if (z < storeys) add(x, y, z, 2, t.node(x, y, z), t.node(x, y, z + 1));
        if (z == 0) foot.supports.push_back(fixed(t.node(x, y, z)));
      }
  return t;
}


/// Outcome of the whole road for one case.
struct Solved {
  FeMesh mesh;
  PreparedElements prepared;
  std::vector<bool> activity;
  DofMap dofs;
  CaseLoads loads;
  CaseResult result;
};

/// mesh → prepare → number → assemble → factor → load → solve → recover. Nothing when the
/// preparation, the factorisation or the solve fails.
inline std::optional<Solved> solve_case(const Model& model, const LoadCase& lc) {
  Solved s;
  s.mesh = build_fe_mesh(model);
  auto prep = prepare_elements(model, s.mesh);
  if (!prep) return std::nullopt;
  s.prepared = std::move(*prep);
  s.activity = element_activity(model, s.mesh, lc);
  s.dofs = number_dofs(s.mesh, lc, s.activity);
  const AssembledStiffness k = assemble_stiffness(s.mesh, s.prepared, s.activity, s.dofs);
  s.loads = case_load_vector(model, s.mesh, s.prepared, s.activity, lc);
  std::vector<double> x;
  if (s.dofs.free_count > 0) {
    if (has_free_rigid_motion(s.mesh, s.activity, s.dofs)) return std::nullopt;
    auto factor = factor_sparse_spd(s.dofs.free_count, k.triplets);
    if (!factor) return std::nullopt;
    std::vector<double> rhs(s.dofs.free_count, 0.0);
    for (std::size_t d = 0; d < s.dofs.slots.size(); ++d)
      if (s.dofs.slots[d].kind == DofKind::Free) rhs[s.dofs.slots[d].index] = s.loads.forces[d];
    for (const auto& [k_row, f] : k.prescribed_forces) rhs[k_row] += f;
    auto sol = solve_with_factor(*factor, rhs);
    if (!sol) return std::nullopt;
    x = std::move(*sol);
  }
  std::vector<double> u(s.dofs.slots.size(), 0.0);
  for (std::size_t d = 0; d < u.size(); ++d) {
    const DofSlot& slot = s.dofs.slots[d];
    if (slot.kind == DofKind::Free) u[d] = x[slot.index];
    if (slot.kind == DofKind::Prescribed) u[d] = slot.value;
  }
  s.result =
      recover_element_results(model, s.mesh, s.prepared, s.activity, lc, 1, u, s.loads, s.dofs);
  return s;
}

/// Displacements of a model node.
inline const std::array<double, 6>& node_u(const Solved& s, Id node) {
  return s.result.displacements.at(s.mesh.node_index.at(node));
}

inline void expect_rel(double got, double want, double rel = 1e-9) {
  EXPECT_NEAR(got, want, std::fabs(want) * rel + 1e-300) << "want " << want;
}

/// Absolute tolerance scaled to a reference magnitude.
inline void expect_small(double got, double scale, double rel = 1e-9) {
  EXPECT_NEAR(got, 0.0, std::fabs(scale) * rel) << "scale " << scale;
}

}  // namespace talvorn::testing
