#include "talvorn/core/mesh.hpp"

#include <cmath>

namespace talvorn {

std::uint32_t mesh_subdivisions(const Segment& segment) {
  if (segment.subdivisions == 0) return 1;
  return segment.subdivisions > k_max_subdivisions ? k_max_subdivisions : segment.subdivisions;
}

namespace {

bool same_coordinate(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

bool mesh_matches_model(const Model& model, const FeMesh& mesh) {
  if (mesh.node_index.size() != model.nodes.size() || mesh.nodes.size() < model.nodes.size() ||
      mesh.segment_elements.size() != model.segments.size())
    return false;
  std::size_t k = 0;
  auto index = mesh.node_index.begin();
  for (const auto& [id, node] : model.nodes) {
    if (index->first != id || index->second != k) return false;
    for (int i = 0; i < 3; ++i)
      if (!same_coordinate(mesh.nodes[k][i], node.pos[i])) return false;
    ++index;
    ++k;
  }
  std::size_t wanted = 0;
  auto list = mesh.segment_elements.begin();
  for (const auto& [id, seg] : model.segments) {
    const auto& [mesh_id, elements] = *list++;
    if (mesh_id != id) return false;
    if (mesh.refused_elements > 0) {
      // A mesh left uncut because the model asks for too many elements.
      if (!elements.empty()) return false;
      if (mesh.node_index.contains(seg.a) && mesh.node_index.contains(seg.b))
        wanted += mesh_subdivisions(seg);
      continue;
    }
    const auto ia = mesh.node_index.find(seg.a);
    const auto ib = mesh.node_index.find(seg.b);
    if (ia == mesh.node_index.end() || ib == mesh.node_index.end()) {
      if (!elements.empty()) return false;
      continue;
    }
    if (elements.size() != mesh_subdivisions(seg)) return false;
    for (const std::size_t e : elements)
      if (e >= mesh.elements.size() || mesh.elements[e].segment != id) return false;
    if (mesh.elements[elements.front()].n1 != ia->second ||
        mesh.elements[elements.back()].n2 != ib->second)
      return false;
  }
  if (mesh.refused_elements > 0) return mesh.elements.empty() && wanted == mesh.refused_elements;
  for (const MeshElement& e : mesh.elements)
    if (e.n1 >= mesh.nodes.size() || e.n2 >= mesh.nodes.size()) return false;
  return true;
}

FeMesh build_fe_mesh(const Model& model) {
  FeMesh mesh;
  mesh.nodes.reserve(model.nodes.size());
  for (const auto& [id, node] : model.nodes) {
    mesh.node_index.emplace_hint(mesh.node_index.end(), id, mesh.nodes.size());
    mesh.nodes.push_back(node.pos);
  }

  // Count before allocating anything for the elements.
  std::size_t wanted = 0;
  for (const auto& [id, seg] : model.segments) {
    if (mesh.node_index.contains(seg.a) && mesh.node_index.contains(seg.b))
      wanted += mesh_subdivisions(seg);
  }
  if (wanted > k_max_mesh_elements) {
    for (const auto& [id, seg] : model.segments)
      mesh.segment_elements.emplace_hint(mesh.segment_elements.end(), id,
                                         std::vector<std::size_t>{});
    mesh.refused_elements = wanted;
    mesh.revision = model.revision;
    return mesh;
  }
  mesh.nodes.reserve(model.nodes.size() + wanted);
  mesh.elements.reserve(wanted);

  std::vector<std::size_t> chain;
  for (const auto& [id, seg] : model.segments) {
    auto& list = mesh.segment_elements
                     .emplace_hint(mesh.segment_elements.end(), id, std::vector<std::size_t>{})
                     ->second;
    const auto ia = mesh.node_index.find(seg.a);
    const auto ib = mesh.node_index.find(seg.b);
    // A segment without both ends cannot be placed; it keeps an empty list and element
    // preparation reports it.
    if (ia == mesh.node_index.end() || ib == mesh.node_index.end()) continue;

    const Vec3 a = mesh.nodes[ia->second];
    const Vec3 b = mesh.nodes[ib->second];
    const std::uint32_t n = mesh_subdivisions(seg);
    chain.clear();
    chain.push_back(ia->second);
    for (std::uint32_t i = 1; i < n; ++i) {
      const double q = static_cast<double>(i) / static_cast<double>(n);
      chain.push_back(mesh.nodes.size());
      mesh.nodes.push_back(
          {a[0] + (b[0] - a[0]) * q, a[1] + (b[1] - a[1]) * q, a[2] + (b[2] - a[2]) * q});
    }
    chain.push_back(ib->second);

    list.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      list.push_back(mesh.elements.size());
      mesh.elements.push_back({static_cast<double>(i) / static_cast<double>(n),
                               static_cast<double>(i + 1) / static_cast<double>(n), chain[i],
                               chain[i + 1], id});
    }
  }
  mesh.revision = model.revision;
  return mesh;
}

}  // namespace talvorn
