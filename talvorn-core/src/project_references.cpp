// References between the records of an opened model that lead nowhere, gathered at once so that
// the user sees the whole damage of a file instead of one fault per solve.
#include <variant>

#include <fmt/format.h>

#include "talvorn/core/project.hpp"
#include "talvorn/core/utf8.hpp"

namespace talvorn {

// Walks the model's records in a fixed order and, for an id absent from the map it should point
// into, adds a pair naming the holder and the missing target. The walk continues after a hit, so
// one record may appear several times. The text function below runs this walk, then condenses the
// list into one French sentence, or into nullopt when the list is empty. The order of the loops
// therefore decides which entries survive its cut.
std::vector<DanglingReference> dangling_references(const Model& model) {
  std::vector<DanglingReference> out;
  // An unset material is not a fault. A true result also implies that the optional holds a value,
  // which the dereferences in the branches below rely on.
  const auto material_missing = [&model](const std::optional<Id>& id) {
    return id && !model.materials.contains(*id);
  };
  for (const auto& [id, seg] : model.segments) {
    const std::string from = fmt::format("segment {}", id);
    // Both ends are tested on their own, so a segment with two absent nodes yields two entries.
    for (const Id end : {seg.a, seg.b}) {
      if (!model.nodes.contains(end)) out.push_back({from, fmt::format("nœud {}", end)});
    }
    if (seg.section && !model.sections.contains(*seg.section)) {
      out.push_back({from, fmt::format("section {}", *seg.section)});
    }
    if (material_missing(seg.material)) {
      out.push_back({from, fmt::format("matériau {}", *seg.material)});
    }
  }
  for (const auto& [id, sec] : model.sections) {
    if (material_missing(sec.material)) {
      out.push_back({fmt::format("section {}", id), fmt::format("matériau {}", *sec.material)});
    }
  }
  if (material_missing(model.settings.default_material)) {
    out.push_back({"réglages du modèle",
                   fmt::format("matériau {} (par défaut)", *model.settings.default_material)});
  }
  for (const auto& [id, lc] : model.cases) {
    const std::string from = fmt::format("cas {}", id);
    for (const Support& s : lc.supports) {
      if (!model.nodes.contains(s.node)) out.push_back({from, fmt::format("nœud {} (appui)", s.node)});
    }
    for (const Load& load : lc.loads) {
      // An alternative that this chain does not name is passed over without an entry, so a new
      // load kind that holds an id needs its own branch.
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
    for (const Id s : lc.deactivated) {
      if (!model.segments.contains(s)) out.push_back({from, fmt::format("segment {} (désactivé)", s)});
    }
  }
  // Sensors and configurations have no id: they are named as the study shows them.
  for (const Sensor& sensor : model.sensors) {
    if (!model.nodes.contains(sensor.node)) {
      out.push_back({fmt::format("capteur « {} »", shown_name(sensor.name)),
                     fmt::format("nœud {}", sensor.node)});
    }
  }
  for (const Configuration& config : model.configurations) {
    for (const Id s : config.deactivated) {
      if (!model.segments.contains(s)) {
        out.push_back({fmt::format("configuration « {} »", shown_name(config.name)),
                       fmt::format("segment {}", s)});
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
    // The arrow is part of every entry, so the list is empty only before the first one and no
    // separator can lead the text.
    if (!list.empty()) list += " ; ";
    list += refs[i].from + " → " + refs[i].to;
  }
  if (refs.size() > k_dangling_shown) list += " ; …";
  // The count is the full total, not the number listed: with two more faults than
  // k_dangling_shown, the sentence counts both extra ones while the list ends in an ellipsis.
  return fmt::format(
      "Le projet fait référence à des éléments absents : {} référence{} ({}). Les corriger avant "
      "le calcul.",
      refs.size(), refs.size() > 1 ? "s" : "", list);
}

}  // namespace talvorn
