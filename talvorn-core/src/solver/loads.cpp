/*
 * Turns a load case into one global force vector, six entries per mesh node, plus the fixed-end
 * forces of each loaded element in its own axes. Nodal loads go straight into the vector.
 * Distributed loads and self-weight are first brought to a uniform load per unit length in element
 * axes, then pass through `element_uniform_load`, which adds to both results, so loads on the same
 * element sum.
 */
#include "talvorn/core/solver/loads.hpp"

#include <stdexcept>

namespace talvorn {

void element_uniform_load(const FeMesh& mesh, std::size_t element, const ElementData& data,
                          const Vec3& w, CaseLoads& loads) {
  const double L = data.length, L2 = L * L;
  // Equivalent nodal loads of a uniform load on a beam fixed at both ends; no distributed torque.
  const Vec12 fe{w[0] * L / 2.0,    w[1] * L / 2.0,
                 w[2] * L / 2.0,    0.0,
                 -w[2] * L2 / 12.0, w[1] * L2 / 12.0,
                 w[0] * L / 2.0,    w[1] * L / 2.0,
                 w[2] * L / 2.0,    0.0,
                 w[2] * L2 / 12.0,  -w[1] * L2 / 12.0};
  const MeshElement& el = mesh.elements[element];
  const std::size_t base[2] = {6 * el.n1, 6 * el.n2};
  for (int node = 0; node < 2; ++node)
    for (int part = 0; part < 2; ++part) {
      // Offset of a triple in `fe`: forces then moments at each end, so node 1, part 1 gives 9,
      // the moments at the second end.
      const int o = 6 * node + 3 * part;
      const Vec3 g = to_global(data.frame, {fe[o], fe[o + 1], fe[o + 2]});
      for (int i = 0; i < 3; ++i) loads.forces[base[node] + 3 * part + i] += g[i];
    }
  auto& entry = loads.fixed_end[element];
  // Stays empty for an element without load; the first load starts it from zeros.
  if (!entry) entry.emplace();
  for (int i = 0; i < 12; ++i) (*entry)[i] += fe[i];
}

CaseLoads case_load_vector(const Model& model, const FeMesh& mesh, const PreparedElements& prepared,
                           const std::vector<bool>& activity, const LoadCase& load_case) {
  CaseLoads loads;
  loads.forces.assign(6 * mesh.nodes.size(), 0.0);
  loads.fixed_end.assign(mesh.elements.size(), std::nullopt);

  // `offset` is 0 for forces and 3 for moments; a load on a node absent from the mesh is dropped.
  auto add_nodal = [&](Id node, const Vec3& v, int offset) {
    const auto it = mesh.node_index.find(node);
    if (it == mesh.node_index.end()) return;
    for (int i = 0; i < 3; ++i) loads.forces[6 * it->second + offset + i] += v[i];
  };
  for (const Load& load : load_case.loads) {
    if (const auto* f = std::get_if<NodalForce>(&load)) add_nodal(f->node, f->f, 0);
    if (const auto* m = std::get_if<NodalMoment>(&load)) add_nodal(m->node, m->m, 3);
  }

  auto data_of = [&](std::size_t ei) -> const ElementData& {
    if (!prepared[ei]) throw std::logic_error("loaded element without prepared data");
    return *prepared[ei];
  };
  for (const Load& load : load_case.loads) {
    const auto* d = std::get_if<Distributed>(&load);
    if (!d || load_case.deactivated.contains(d->segment)) continue;
    const Segment* seg = find_record(model.segments, d->segment);
    if (!seg || seg->disabled) continue;
    const double length = segment_length(model, *seg);
    // Written this way round, the test also rejects a NaN length before the division below.
    if (!(length > 0.0)) continue;
    const auto it = mesh.segment_elements.find(d->segment);
    if (it == mesh.segment_elements.end()) continue;
    // `d->f` is the total over the segment: 1000 N on 2000 mm gives 0.5 N/mm, so a 500 mm element
    // receives 250 N, half at each end.
    const Vec3 w{d->f[0] / length, d->f[1] / length, d->f[2] / length};
    for (std::size_t ei : it->second) {
      const ElementData& data = data_of(ei);
      const Vec3 wl = d->frame == LoadFrame::Global ? to_local(data.frame, w) : w;
      element_uniform_load(mesh, ei, data, wl, loads);
    }
  }

  if (load_case.self_weight) {
    const Vec3& g = model.settings.gravity;
    for (std::size_t ei = 0; ei < mesh.elements.size(); ++ei) {
      // Inactive elements may have no prepared data, for which `data_of` throws.
      if (!activity[ei]) continue;
      const ElementData& data = data_of(ei);
      const double q = data.material.density * data.props.a;  // t/mm, so g·q is in N/mm
      element_uniform_load(mesh, ei, data, to_local(data.frame, {g[0] * q, g[1] * q, g[2] * q}),
                           loads);
    }
  }
  return loads;
}

}  // namespace talvorn
