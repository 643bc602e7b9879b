// A small portal frame with a brace and two load cases, shared by the writer tests, and a
// hand-made solved case on its mesh (values chosen to exercise the number forms, not physics).
#pragma once

#include <cmath>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/section.hpp"
#include "talvorn/core/solver/recovery.hpp"

namespace talvorn::io::test {

// Builds a small model and fabricates results for it, so that writers can be tested without
// running a solver. make_frame fills the model and keeps the id of each record it adds;
// make_result uses those ids to pick the load case's scale and the reaction nodes, and computes
// the rest from node, element and station indices. The mesh passed in should therefore come from
// the same frame.
struct Frame {
  Model model;
  Id base_left = 0, top_left = 0, top_right = 0, base_right = 0, lone = 0;
  Id tube = 0, rect = 0, steel = 0;
  Id left = 0, beam = 0, right = 0, brace = 0;
  Id dead = 0, wind = 0;
};

inline Frame make_frame() {
  Frame f;
  Model& m = f.model;
  m.settings.default_subdivisions = 2;
  f.base_left = add_node(m, {0, 0, 0});
  f.top_left = add_node(m, {0, 0, 1000});
  f.top_right = add_node(m, {1500, 0, 1000});
  f.base_right = add_node(m, {1500, 0, 0});
  // No segment uses this node, which makes it the frame's free point.
  f.lone = add_node(m, {750, 500, 0});

  Section tube{"Tube Ø42.4×2.5", RoundTube{42.4, 2.5}, Rgb{200, 40, 40}, std::nullopt};
  f.tube = add_section(m, tube);
  Section rect{"Tube rect. 60×40×3", RectTube{60, 40, 3}, std::nullopt, std::nullopt};
  f.rect = add_section(m, rect);
  f.steel = add_material(m, default_materials()[1]);

  // Reads f.steel when called, so the material has to be added before the first segment.
  auto segment = [&](Id a, Id b, Id section, BeamOrientation orientation) {
    const Id id = add_segment(m, a, b);
    Segment& s = m.segments.at(id);
    s.section = section;
    s.material = f.steel;
    s.orientation = orientation;
    s.subdivisions = 2;
    return id;
  };
  f.left = segment(f.base_left, f.top_left, f.tube, Auto{});
  f.beam = segment(f.top_left, f.top_right, f.rect, Roll{0.3});
  f.right = segment(f.base_right, f.top_right, f.tube, Auto{});
  f.brace = segment(f.base_left, f.top_right, f.tube, RefVector{{0, 1, 0}});

  Support fixed{f.base_left, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}};
  Support pinned{f.base_right, {0.0, 0.0, 0.0, std::nullopt, std::nullopt, std::nullopt}};

  LoadCase dead;
  dead.name = "Poids propre";
  // Both bases get all six values here, the right one by borrowing fixed.dof; the wind case leaves
  // its last three unset.
  dead.supports = {fixed, {f.base_right, fixed.dof}};
  dead.self_weight = true;
  dead.loads = {NodalForce{f.top_left, {250, 0, 0}}};
  f.dead = add_load_case(m, dead);

  LoadCase wind;
  // The ampersand and angle brackets make an XML writer prove that it escapes names.
  wind.name = "Vent & neige <sans diagonale>";
  wind.supports = {fixed, pinned};
  wind.deactivated = {f.brace};
  wind.loads = {Distributed{f.beam, {0, 0, -3000}, LoadFrame::Global},
                Distributed{f.left, {0, 200, 0}, LoadFrame::Local},
                NodalMoment{f.top_right, {0, 12500, 0}}};
  f.wind = add_load_case(m, wind);
  return f;
}

/// A solved-looking result of `case_id` on `mesh`; elements of `inactive_segment` have none.
inline CaseResult make_result(const Frame& f, const FeMesh& mesh, Id case_id,
                              std::optional<Id> inactive_segment) {
  CaseResult r;
  r.case_id = case_id;
  r.revision = mesh.revision;
  // Any case other than dead gets -2.5, which flips the sign of the scaled values: node 2 has a
  // first displacement of 0.2 for dead and -0.5 for wind.
  const double s = case_id == f.dead ? 1.0 : -2.5;
  for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
    const double x = static_cast<double>(i);
    r.displacements.push_back({0.1 * x * s, -0.25 * x, 0.0625 * x * x * s, 1e-4 * x, 0.0,
                               -2e-5 * x * s});
  }
  r.reactions.push_back({f.base_left, {-125.5 * s, 0, 840.25, 0, 1.5e5 * s, 0}});
  r.reactions.push_back({f.base_right, {-124.5 * s, 0, 839.75, 0, 0, 0}});
  r.reactions.push_back({9999, {1, 2, 3, 4, 5, 6}});  // names no node: ignored
  for (std::size_t i = 0; i < mesh.elements.size(); ++i) {
    if (inactive_segment && mesh.elements[i].segment == *inactive_segment) {
      // An empty result keeps r.elements[i] aligned with mesh.elements[i].
      r.elements.emplace_back();
      continue;
    }
    ElementResult e;
    for (std::size_t k = 0; k < e.stations.size(); ++k) {
      Station& st = e.stations[k];
      const double x = static_cast<double>(k) - 2.0;  // -2 .. 2
      const double c = static_cast<double>(i + 1);
      st.x = 100.0 * static_cast<double>(k);
      st.n = -40.0 * c * s;                 // constant: first station wins
      st.vy = 3.0 * x * s;                  // -6 at the first station, +6 at the last
      st.vz = x == 0 ? 0.0 : 1.0 / 3.0 * c;
      st.t = 0.0;
      // Symmetric about the middle station: element 0 gets 4000, 1000, 0, 1000, 4000, so its
      // largest value occurs at both ends.
      st.my = 1000.0 * c * x * x;
      st.mz = -17.5 * x * c * s;
      st.sigma_vm = 12.5 * c + 0.75 * x * x;
      // Highest on element 0 at its middle station: 355 / 12.5 = 28.4.
      st.safety_factor = std::min(999.0, 355.0 / st.sigma_vm);
    }
    r.elements.push_back(e);
  }
  return r;
}

}  // namespace talvorn::io::test
