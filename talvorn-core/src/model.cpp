#include "talvorn/core/model.hpp"

#include <cmath>

#include "talvorn/core/numeric.hpp"
#include "talvorn/core/section.hpp"

namespace talvorn {
namespace {

Id take_id(Model& model) { return model.next_id++; }

// Stores `record` unchanged under a fresh id.
template <class Record>
Id insert_record(Model& model, std::map<Id, Record>& map, const Record& record) {
  const Id id = take_id(model);
  map.emplace(id, record);
  ++model.revision;
  return id;
}

double distance(const Vec3& p, const Vec3& q) {
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double length_between(const Model& model, Id a, Id b) {
  const Node* na = find_record(model.nodes, a);
  const Node* nb = find_record(model.nodes, b);
  if (!na || !nb) return 0.0;
  return distance(na->pos, nb->pos);
}

}  // namespace

Id add_node(Model& model, const Vec3& pos) {
  const Id id = take_id(model);
  model.nodes.emplace(id, Node{pos});
  ++model.revision;
  return id;
}

Id add_segment(Model& model, Id a, Id b) {
  const Id id = take_id(model);
  Segment seg;
  seg.a = a;
  seg.b = b;
  if (model.settings.default_material &&
      model.materials.contains(*model.settings.default_material)) {
    seg.material = model.settings.default_material;
  }
  seg.subdivisions = subdivisions_for_length(model.settings, length_between(model, a, b));
  model.segments.emplace(id, std::move(seg));
  ++model.revision;
  return id;
}

Id add_section(Model& model, const Section& section) {
  return insert_record(model, model.sections, section);
}

Id add_material(Model& model, const Material& material) {
  return insert_record(model, model.materials, material);
}

Id add_load_case(Model& model, const LoadCase& load_case) {
  return insert_record(model, model.cases, load_case);
}

std::optional<Bounds> model_bounds(const Model& model) {
  if (model.nodes.empty()) return std::nullopt;
  Bounds box{model.nodes.begin()->second.pos, model.nodes.begin()->second.pos};
  for (const auto& [id, node] : model.nodes) {
    for (int k = 0; k < 3; ++k) {
      const double c = node.pos[k];
      if (std::isnan(c)) continue;
      // A NaN corner (from the first node) is replaced by the first number seen.
      if (std::isnan(box.min[k]) || c < box.min[k]) box.min[k] = c;
      if (std::isnan(box.max[k]) || c > box.max[k]) box.max[k] = c;
    }
  }
  return box;
}

double segment_length(const Model& model, const Segment& segment) {
  return length_between(model, segment.a, segment.b);
}

bool node_is_active(const Model& model, const LoadCase* load_case, Id node) {
  for (const auto& [id, seg] : model.segments) {
    if (seg.disabled) continue;
    if (seg.a != node && seg.b != node) continue;
    if (load_case && load_case->deactivated.contains(id)) continue;
    return true;
  }
  return false;
}

std::map<Id, std::size_t> node_valence(const Model& model) {
  std::map<Id, std::size_t> valence;
  for (const auto& [id, seg] : model.segments) {
    ++valence[seg.a];
    ++valence[seg.b];
  }
  return valence;
}

std::optional<NearestNode> nearest_node(const Model& model, const Vec3& point) {
  std::optional<NearestNode> best;
  for (const auto& [id, node] : model.nodes) {
    const double d = distance(node.pos, point);
    // A NaN best is replaced by any number; a NaN candidate never wins.
    if (!best || d < best->distance || (std::isnan(best->distance) && !std::isnan(d))) {
      best = NearestNode{id, d};
    }
  }
  return best;
}

double total_mass(const Model& model, const std::set<Id>& excluded) {
  double tonnes = 0.0;
  for (const auto& [id, seg] : model.segments) {
    if (seg.disabled || seg.rigid || excluded.contains(id)) continue;
    const Section* section = find_record(model.sections, seg.section);
    const Material* material = find_record(model.materials, seg.material);
    if (!section || !material) continue;
    const double area = section_properties(section->shape).a;
    tonnes += (area * segment_length(model, seg)) * material->density;
  }
  return tonnes * 1000.0;
}

std::uint32_t subdivisions_for_length(const ModelSettings& settings, double length) {
  if (settings.mesh_size && *settings.mesh_size > 1e-9) {
    std::uint32_t n = saturating_cast<std::uint32_t>(std::ceil(length / *settings.mesh_size));
    if (n == 0) n = 1;
    if (n > 1000) n = 1000;
    return n;
  }
  return settings.default_subdivisions == 0 ? 1 : settings.default_subdivisions;
}

double edit_tolerance(const ModelSettings& settings) {
  const double w = settings.weld_tolerance;
  if (std::isnan(w)) return 1e-9;
  return w > 1e-9 ? w : 1e-9;
}

}  // namespace talvorn
