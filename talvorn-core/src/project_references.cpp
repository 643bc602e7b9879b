// References between the records of an opened model that lead nowhere, gathered at once so that
// the user sees the whole damage of a file instead of one fault per solve.
#include <variant>

#include <fmt/format.h>

#include "talvorn/core/project.hpp"

namespace talvorn {

std::vector<DanglingReference> dangling_references(const Model& model) {
  std::vector<DanglingReference> out;
  for (const auto& [id, seg] : model.segments) {
    const std::string from = fmt::format("segment {}", id);
    for (const Id end : {seg.a, seg.b}) {
      if (!model.nodes.contains(end)) out.push_back({from, fmt::format("nœud {}", end)});
    }
    if (seg.section && !model.sections.contains(*seg.section)) {
      out.push_back({from, fmt::format("section {}", *seg.section)});
    }
    if (seg.material && !model.materials.contains(*seg.material)) {
      out.push_back({from, fmt::format("matériau {}", *seg.material)});
    }
  }
  for (const auto& [id, lc] : model.cases) {
    const std::string from = fmt::format("cas {}", id);
    for (const Support& s : lc.supports) {
      if (!model.nodes.contains(s.node)) out.push_back({from, fmt::format("nœud {} (appui)", s.node)});
    }
    for (const Load& load : lc.loads) {
      if (const auto* f = std::get_if<NodalForce>(&load)) {
        if (!model.nodes.contains(f->node)) {
          out.push_back({from, fmt::format("nœud {} (force)", f->node)});
        }
      } else if (const auto* m = std::get_if<NodalMoment>(&load)) {
        if (!model.nodes.contains(m->node)) {
          out.push_back({from, fmt::format("nœud {} (moment)", m->node)});
        }
      } else if (const auto* d = std::get_if<Distributed>(&load)) {
        if (!model.segments.contains(d->segment)) {
          out.push_back({from, fmt::format("segment {} (charge répartie)", d->segment)});
        }
      }
    }
  }
  return out;
}

std::optional<std::string> dangling_references_text(const Model& model) {
  const std::vector<DanglingReference> refs = dangling_references(model);
  if (refs.empty()) return std::nullopt;
  std::string list;
  for (std::size_t i = 0; i < refs.size() && i < k_dangling_shown; ++i) {
    if (!list.empty()) list += " ; ";
    list += refs[i].from + " → " + refs[i].to;
  }
  if (refs.size() > k_dangling_shown) list += " ; …";
  return fmt::format(
      "Le projet fait référence à des éléments absents : {} référence{} ({}). Les corriger avant "
      "le calcul.",
      refs.size(), refs.size() > 1 ? "s" : "", list);
}

}  // namespace talvorn
