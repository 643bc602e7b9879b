// Feeds arbitrary polylines through the whole merge of an import: welding, linking, overlap search.
// Coordinates come either from a small lattice (so that points weld, cross and overlap) or raw from
// the input bytes (NaN, infinities, huge values, subnormals).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "talvorn/core/wireframe_merge.hpp"

namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  double coordinate() {
    const std::uint8_t tag = byte();
    if (tag < 200) return (tag % 16) * 0.25 + (byte() % 8) * 0.1;
    double v = 0.0;
    std::uint8_t raw[sizeof v] = {};
    for (auto& b : raw) b = byte();
    std::memcpy(&v, raw, sizeof v);
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  talvorn::Model model;
  const std::uint8_t tol = in.byte();
  model.settings.weld_tolerance = tol < 250 ? tol / 100.0 : in.coordinate();
  std::vector<std::vector<talvorn::Vec3>> lines;
  std::vector<talvorn::Vec3> points;
  while (in.more() && lines.size() < 64) {
    const std::uint8_t n = in.byte() % 8;
    std::vector<talvorn::Vec3> line;
    for (std::uint8_t k = 0; k < n; ++k) {
      line.push_back({in.coordinate(), in.coordinate(), in.coordinate()});
    }
    if (n == 7) {
      points.insert(points.end(), line.begin(), line.end());
    } else {
      lines.push_back(std::move(line));
    }
  }
  const talvorn::ImportReport report = talvorn::import_wireframe(model, lines, points, "fuzz");
  if (report.points_imported != report.nodes_created + report.node_merges) std::abort();
  const talvorn::LinkReport links = talvorn::link_nearby_segments(model);
  if (links.splits > 2 * links.links || links.end_merges > links.links) std::abort();
  for (const auto& [id, seg] : model.segments) {
    if (!model.nodes.contains(seg.a) || !model.nodes.contains(seg.b)) std::abort();
  }
  (void)talvorn::find_overlapping_segments(model);
  return 0;
}
