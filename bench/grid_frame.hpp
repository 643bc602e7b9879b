// Generated 3D grid frames for the analysis benchmarks: tubes along the three axes between the
// nodes of an nx × ny × nz grid, the bottom layer fixed and a lateral force on every top node.
#pragma once

#include <cstdint>
#include <vector>

#include "talvorn/core/model.hpp"
#include "talvorn/core/section.hpp"

namespace talvorn::bench {

struct GridFrame {
  Model model;
  /// The load case: bottom layer fixed, lateral force on the top layer.
  Id load_case = 0;
};

/// Grid of nx × ny × nz nodes `spacing` mm apart; every member is one segment of `subdivisions`
/// elements, a round tube 42.4 × 2.5 of steel S355.
inline GridFrame make_grid_frame(int nx, int ny, int nz, double spacing = 500.0,
                                 std::uint32_t subdivisions = 1) {
  GridFrame g;
  Model& m = g.model;
  const Id section = add_section(m, {"Tube", RoundTube{42.4, 2.5}, std::nullopt, std::nullopt});
  const Id steel = add_material(m, {"Acier S355", 210000.0, 0.3, 7.85e-9, 355.0});
  std::vector<Id> ids(static_cast<std::size_t>(nx) * ny * nz);
  auto at = [&](int i, int j, int k) -> Id& {
    return ids[(static_cast<std::size_t>(k) * ny + j) * nx + i];
  };
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i)
        at(i, j, k) = add_node(m, {spacing * i, spacing * j, spacing * k});
  auto member = [&](Id a, Id b) {
    const Id s = add_segment(m, a, b);
    Segment& seg = m.segments.at(s);
    seg.section = section;
    seg.material = steel;
    seg.subdivisions = subdivisions;
  };
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        if (i + 1 < nx) member(at(i, j, k), at(i + 1, j, k));
        if (j + 1 < ny) member(at(i, j, k), at(i, j + 1, k));
        if (k + 1 < nz) member(at(i, j, k), at(i, j, k + 1));
      }
  LoadCase lc;
  lc.name = "Latéral";
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      Support s;
      s.node = at(i, j, 0);
      for (auto& d : s.dof) d = 0.0;
      lc.supports.push_back(s);
      lc.loads.push_back(NodalForce{at(i, j, nz - 1), {100.0, 50.0, 0.0}});
    }
  g.load_case = add_load_case(m, lc);
  return g;
}

}  // namespace talvorn::bench
