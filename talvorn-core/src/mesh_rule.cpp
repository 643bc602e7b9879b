#include "talvorn/core/mesh_rule.hpp"

#include <utility>
#include <vector>

namespace talvorn {

void apply_mesh_rule_to_all(Model& model) {
  for (auto& [id, seg] : model.segments) {
    seg.subdivisions = subdivisions_for_length(model.settings, segment_length(model, seg));
  }
  ++model.revision;
}

std::size_t set_mesh_rule(Model& model, std::uint32_t subdivisions, std::optional<double> size) {
  std::vector<std::pair<Segment*, double>> following;
  for (auto& [id, seg] : model.segments) {
    const double length = segment_length(model, seg);
    if (seg.subdivisions == subdivisions_for_length(model.settings, length)) {
      following.emplace_back(&seg, length);
    }
  }
  model.settings.mesh_size = size;
  model.settings.default_subdivisions = subdivisions == 0 ? 1 : subdivisions;
  std::size_t changed = 0;
  for (auto& [seg, length] : following) {
    const std::uint32_t n = subdivisions_for_length(model.settings, length);
    if (n != seg->subdivisions) {
      seg->subdivisions = n;
      ++changed;
    }
  }
  ++model.revision;
  return changed;
}

}  // namespace talvorn
