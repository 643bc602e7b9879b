// A large regular space frame for the solver benchmarks: nx × ny × nz nodes 250 mm apart joined
// by the x, y and z tubes between neighbours (one element each), fixed at its four bottom corners.
#pragma once

#include <vector>

#include "talvorn/core/model.hpp"
#include "talvorn/core/section.hpp"

namespace talvorn::bench {

struct GridFrame {
  Model model;
  /// The load case holding the four corner supports.
  Id supports = 0;
};

inline GridFrame make_modal_grid(int nx = 30, int ny = 30, int nz = 10) {
  GridFrame g;
  Model& m = g.model;
  m.settings.mesh_size = std::nullopt;
  m.settings.default_subdivisions = 1;
  const Id mat = add_material(m, {"Acier S355", 210000.0, 0.3, 7.85e-9, 355.0});
  const Id sec = add_section(m, {"Tube", RoundTube{42.4, 2.5}, std::nullopt, std::nullopt});
  std::vector<Id> node(static_cast<std::size_t>(nx * ny * nz));
  auto at = [&](int i, int j, int k) -> Id& {
    return node[static_cast<std::size_t>((k * ny + j) * nx + i)];
  };
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) at(i, j, k) = add_node(m, {250.0 * i, 250.0 * j, 250.0 * k});
  auto tube = [&](Id a, Id b) {
    const Id s = add_segment(m, a, b);
    Segment& seg = m.segments.at(s);
    seg.section = sec;
    seg.material = mat;
    seg.subdivisions = 1;
  };
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        if (i + 1 < nx) tube(at(i, j, k), at(i + 1, j, k));
        if (j + 1 < ny) tube(at(i, j, k), at(i, j + 1, k));
        if (k + 1 < nz) tube(at(i, j, k), at(i, j, k + 1));
      }
  LoadCase lc;
  lc.name = "Coins";
  for (Id n : {at(0, 0, 0), at(nx - 1, 0, 0), at(0, ny - 1, 0), at(nx - 1, ny - 1, 0)}) {
    Support s;
    s.node = n;
    for (auto& d : s.dof) d = 0.0;
    lc.supports.push_back(s);
  }
  g.supports = add_load_case(m, lc);
  return g;
}

}  // namespace talvorn::bench
