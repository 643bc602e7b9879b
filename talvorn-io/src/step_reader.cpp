// Which entities of a STEP file become curves, points or counts: units, the closures of the
// surface and wireframe topology, then the edge, set and fallback passes, each curve carried to
// where the file places its part. Every pass visits the entities in ascending id order, so a
// file always gives the same result.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "talvorn/io/step.hpp"
#include "talvorn/io/step_curves.hpp"
#include "talvorn/io/step_parser.hpp"
#include "talvorn/io/step_placement.hpp"

namespace talvorn::io {

namespace {

using K = StepValue::Kind;

constexpr std::uint8_t k_surface = 1;
constexpr std::uint8_t k_container = 2;

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool is_surface_kind(std::string_view name) {
  if (contains(name, "REPRESENTATION") || contains(name, "WIREFRAME")) return false;
  // Units (SOLID_ANGLE_UNIT) and presentation styles (SURFACE_STYLE_USAGE) name no geometry.
  if (name.ends_with("_UNIT") || contains(name, "STYLE")) return false;
  if (name == "VERTEX_SHELL" || name == "WIRE_SHELL") return false;
  for (const std::string_view part : {"FACE", "SHELL", "BREP", "SURFACE", "SOLID", "HALF_SPACE"}) {
    if (contains(name, part)) return true;
  }
  return name == "PLANE" || name == "PCURVE" || name == "SEAM_CURVE" || name == "INTERSECTION_CURVE";
}

bool is_wireframe_container(std::string_view name) {
  return contains(name, "WIREFRAME") || name == "WIRE_SHELL" || name == "VERTEX_SHELL" ||
         name == "GEOMETRIC_SET" || name == "CONNECTED_EDGE_SET" || name == "GEOMETRIC_CURVE_SET";
}

// Files repeat a handful of names many times over: classify each distinct name once.
class NameKinds {
 public:
  std::uint8_t of_name(std::string_view name) {
    const auto it = cache_.find(name);
    if (it != cache_.end()) return it->second;
    const std::uint8_t flags = static_cast<std::uint8_t>((is_surface_kind(name) ? k_surface : 0) |
                                                         (is_wireframe_container(name) ? k_container : 0));
    cache_.emplace(name, flags);
    return flags;
  }
  std::uint8_t of_entity(const StepEntity& e) {
    std::uint8_t flags = e.name.empty() ? 0 : of_name(e.name);
    for (const StepRecord& part : e.parts) flags = static_cast<std::uint8_t>(flags | of_name(part.name));
    return flags;
  }

 private:
  std::unordered_map<std::string_view, std::uint8_t> cache_;
};

std::string upper_ascii(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

struct Scales {
  std::optional<double> length;
  std::optional<double> angle;
};

// The last unit in id order of each kind counts; a conversion-based unit outranks an SI unit of
// the same quantity, because a file in inches or degrees also declares the SI unit its conversion
// refers to.
Scales read_units(const StepTable& table) {
  std::optional<double> si_length, conv_length, si_angle, conv_angle;
  for (const auto& [id, e] : table.entries()) {
    const bool length = has_record(e, "LENGTH_UNIT");
    const bool angle = has_record(e, "PLANE_ANGLE_UNIT");
    if (!length && !angle) continue;
    const StepValues* si = find_record(e, "SI_UNIT");
    const bool si_named = si && si->size() >= 2 && (*si)[1].kind == K::Enum;
    std::optional<std::string> conv_name;
    if (const StepValues* conv = find_record(e, "CONVERSION_BASED_UNIT");
        conv && !conv->empty() && (*conv)[0].kind == K::String) {
      conv_name = upper_ascii((*conv)[0].text());
    }
    if (length) {
      if (si_named) {
        if ((*si)[1].text() == "METRE") {
          const std::string_view prefix = (*si)[0].kind == K::Enum ? (*si)[0].text() : std::string_view();
          if (prefix.empty() && (*si)[0].kind != K::Enum) {
            si_length = 1000.0;
          } else if (prefix == "MILLI") {
            si_length = 1.0;
          } else if (prefix == "CENTI") {
            si_length = 10.0;
          } else if (prefix == "DECI") {
            si_length = 100.0;
          } else if (prefix == "KILO") {
            si_length = 1.0e6;
          } else if (prefix == "MICRO") {
            si_length = 0.001;
          } else {
            si_length = 1.0;
          }
        }
      } else if (conv_name) {
        if (contains(*conv_name, "INCH")) {
          conv_length = 25.4;
        } else if (contains(*conv_name, "FOOT") || contains(*conv_name, "FEET")) {
          conv_length = 304.8;
        }
      }
    }
    if (angle) {
      if (si_named) {
        if ((*si)[1].text() == "RADIAN") si_angle = 1.0;
      } else if (conv_name && contains(*conv_name, "DEGREE")) {
        conv_angle = std::numbers::pi / 180.0;
      }
    }
  }
  return {conv_length ? conv_length : si_length, conv_angle ? conv_angle : si_angle};
}

// Everything reachable from the seeds by references; with `stop` set, entities it flags are
// neither added nor followed.
template <class Stop>
std::vector<char> closure(const StepTable& table, const std::vector<char>& seeds, Stop&& stop) {
  std::vector<char> in(seeds);
  std::vector<std::size_t> work;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i]) work.push_back(i);
  }
  const auto& entries = table.entries();
  const auto follow = [&](std::uint64_t ref) {
    const std::size_t j = table.index_of(ref);
    if (j == StepTable::npos || in[j] || stop(j)) return;
    in[j] = 1;
    work.push_back(j);
  };
  while (!work.empty()) {
    const std::size_t i = work.back();
    work.pop_back();
    const StepEntity& e = entries[i].second;
    for_each_ref(e.params, follow);
    for (const StepRecord& part : e.parts) for_each_ref(part.params, follow);
  }
  return in;
}

constexpr std::string_view k_unit_warning = "Unité de longueur non détectée — mm supposés";
constexpr std::string_view k_faces_only_note =
    "Aucune courbe filaire : le fichier ne contient que des faces, des surfaces ou des solides, "
    "qui ne sont pas importés. Exporter l'esquisse ou les courbes du châssis.";

// Drops the curves from position `first` on that hold a value that is not finite (a number such
// as 1E999 in the file), with a warning naming the entity they came from.
void drop_non_finite(std::uint64_t id, std::size_t first, ImportedWireframe& out) {
  const auto from = out.curves.begin() + static_cast<std::ptrdiff_t>(first);
  const auto kept = std::stable_partition(from, out.curves.end(), curve_is_finite);
  if (kept == out.curves.end()) return;
  out.curves.erase(kept, out.curves.end());
  out.warnings.push_back(fmt::format("#{} : valeur non finie dans la géométrie — courbe ignorée", id));
}

// Carries what the conversion of `id` appended, from positions `first_curve` and `first_point`
// on, to every place of its part: one copy per occurrence, in the order of the occurrences.
// `budget` bounds the copies over the whole read.
struct Placer {
  StepPlacements placements;
  std::size_t budget = 0;
  bool warned = false;

  void place(std::size_t index, std::uint64_t id, std::size_t first_curve, std::size_t first_point,
             ImportedWireframe& out) {
    if (out.curves.size() == first_curve && out.points.size() == first_point) return;
    const std::vector<RigidTransform>* places = placements.placements_of(index, out.warnings);
    if (!places) return;
    const auto curve_from = out.curves.begin() + static_cast<std::ptrdiff_t>(first_curve);
    const auto point_from = out.points.begin() + static_cast<std::ptrdiff_t>(first_point);
    const std::vector<Curve> curves(std::make_move_iterator(curve_from), std::make_move_iterator(out.curves.end()));
    const std::vector<Point3> points(point_from, out.points.end());
    out.curves.erase(curve_from, out.curves.end());
    out.points.erase(point_from, out.points.end());
    const std::size_t per_place = curves.size() + points.size();
    for (const RigidTransform& t : *places) {
      if (budget < per_place) {
        if (!warned) out.warnings.push_back(fmt::format("#{} : trop d'occurrences de pièces, suite ignorée", id));
        warned = true;
        break;
      }
      budget -= per_place;
      for (Curve c : curves) {
        transform_curve(t, c);
        out.curves.push_back(std::move(c));
      }
      for (const Point3& p : points) out.points.push_back(transform_point(t, p));
    }
  }
};

}  // namespace

tl::expected<ImportedWireframe, ImportError> read_step(std::string_view text) {
  std::vector<std::string> parse_notes;
  auto parsed = parse_step_data(text, &parse_notes);
  if (!parsed) return tl::unexpected(std::move(parsed.error()));
  const StepTable& table = *parsed;
  const auto& entries = table.entries();
  const std::size_t count = entries.size();

  ImportedWireframe out;
  const Scales scales = read_units(table);
  if (!scales.length) out.warnings.emplace_back(k_unit_warning);
  out.warnings.insert(out.warnings.end(), parse_notes.begin(), parse_notes.end());
  StepContext ctx{table, scales.length.value_or(1.0), scales.angle.value_or(1.0)};
  ctx.composite_budget = std::max<std::size_t>(ctx.composite_budget, 4 * count);

  NameKinds kinds;
  std::vector<std::uint8_t> flags(count);
  std::vector<char> surface_seeds(count), wire_seeds(count);
  for (std::size_t i = 0; i < count; ++i) {
    flags[i] = kinds.of_entity(entries[i].second);
    surface_seeds[i] = (flags[i] & k_surface) != 0;
    wire_seeds[i] = (flags[i] & k_container) != 0;
  }
  const std::vector<char> surface = closure(table, surface_seeds, [](std::size_t) { return false; });
  const std::vector<char> wire =
      closure(table, wire_seeds, [&flags](std::size_t j) { return (flags[j] & k_surface) != 0; });
  const auto bound_to_surfaces = [&](std::size_t i) { return surface[i] && !wire[i]; };
  const bool any_surface = std::find(surface.begin(), surface.end(), 1) != surface.end();
  // Parts placed by an assembly or a mapped item come in where the file places them.
  Placer placer{StepPlacements(ctx), std::max<std::size_t>(100'000, 4 * count)};

  std::vector<char> taken(count);
  {
    // Every edge and set member may give a curve; room for them up front spares the moves.
    std::size_t expected = 0;
    for (const auto& [id, e] : entries) {
      if (e.name == "EDGE_CURVE") ++expected;
      if (e.name == "GEOMETRIC_CURVE_SET" && e.params.size() >= 2) expected += e.params[1].items().size();
    }
    out.curves.reserve(expected);
  }
  const auto take = [&](std::uint64_t id) {
    const std::size_t j = table.index_of(id);
    if (j != StepTable::npos) taken[j] = 1;
  };

  // Edges of the wireframe topology.
  for (std::size_t i = 0; i < count; ++i) {
    const StepEntity& e = entries[i].second;
    const StepValues* edge = find_record(e, "EDGE_CURVE");
    if (!edge) continue;
    taken[i] = 1;
    if (bound_to_surfaces(i)) {
      ++out.skipped_surface_curves;
      continue;
    }
    const std::size_t before = out.curves.size();
    convert_edge_curve(ctx, entries[i].first, out.curves, out.warnings);
    placer.place(i, entries[i].first, before, out.points.size(), out);
    drop_non_finite(entries[i].first, before, out);
    if (edge->size() >= 4 && (*edge)[3].kind == K::Ref) take((*edge)[3].ref);
  }

  // Members of geometric sets, in list order.
  for (std::size_t i = 0; i < count; ++i) {
    const StepEntity& e = entries[i].second;
    const StepValues* set = find_record(e, "GEOMETRIC_CURVE_SET");
    if (!set) set = find_record(e, "GEOMETRIC_SET");
    if (!set || set->size() < 2 || (*set)[1].kind != K::List) continue;
    for (const StepValue& member : (*set)[1].items()) {
      if (member.kind != K::Ref) continue;
      const std::size_t j = table.index_of(member.ref);
      if (j != StepTable::npos && (flags[j] & k_surface)) {
        if (!taken[j]) ++out.skipped_surface_curves;
        taken[j] = 1;
        continue;
      }
      if (j == StepTable::npos) continue;  // nothing to convert
      if (taken[j]) continue;
      taken[j] = 1;
      // A member comes in where the part holding its set stands.
      if (has_record(entries[j].second, "CARTESIAN_POINT")) {
        if (auto p = resolve_point(ctx, member.ref)) {
          const std::size_t first = out.points.size();
          out.points.push_back(*p);
          placer.place(i, member.ref, out.curves.size(), first, out);
          const auto kept = std::stable_partition(out.points.begin() + static_cast<std::ptrdiff_t>(first),
                                                  out.points.end(), [](const Point3& q) {
                                                    return curve_is_finite(Line{q, q});
                                                  });
          if (kept != out.points.end()) {
            out.points.erase(kept, out.points.end());
            out.warnings.push_back(
                fmt::format("#{} : valeur non finie dans la géométrie — point ignoré", member.ref));
          }
        }
      } else {
        const std::size_t before = out.curves.size();
        convert_step_curve(ctx, member.ref, out.curves, out.warnings);
        placer.place(i, member.ref, before, out.points.size(), out);
        drop_non_finite(member.ref, before, out);
      }
    }
  }

  // Free bounded curves, when neither edges nor sets gave one.
  if (out.curves.empty()) {
    std::vector<char> referenced(count);
    const auto mark = [&](std::uint64_t ref) {
      const std::size_t j = table.index_of(ref);
      if (j != StepTable::npos) referenced[j] = 1;
    };
    for (const auto& [id, e] : entries) {
      for (const std::string_view name : {"TRIMMED_CURVE", "COMPOSITE_CURVE_SEGMENT", "EDGE_CURVE"}) {
        if (const StepValues* rec = find_record(e, name)) for_each_ref(*rec, mark);
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      const StepEntity& e = entries[i].second;
      const bool candidate = has_record(e, "TRIMMED_CURVE") || has_record(e, "POLYLINE") ||
                             has_record(e, "B_SPLINE_CURVE_WITH_KNOTS") || has_record(e, "CIRCLE");
      if (!candidate || bound_to_surfaces(i) || referenced[i] || taken[i]) continue;
      taken[i] = 1;
      const std::size_t before = out.curves.size();
      convert_step_curve(ctx, entries[i].first, out.curves, out.warnings);
      placer.place(i, entries[i].first, before, out.points.size(), out);
      drop_non_finite(entries[i].first, before, out);
    }
  }

  // Curve kinds met and not taken.
  std::map<std::string, std::size_t, std::less<>> unsupported;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = entries[i].second.name;
    if (name.empty() || bound_to_surfaces(i)) continue;
    if (!contains(name, "CURVE") && !contains(name, "ELLIPSE")) continue;
    if ((flags[i] & k_surface) || contains(name, "STYLE") || contains(name, "FONT")) continue;
    if (name == "TRIMMED_CURVE" || name == "B_SPLINE_CURVE_WITH_KNOTS" || name == "EDGE_CURVE" ||
        name == "COMPOSITE_CURVE" || name == "COMPOSITE_CURVE_SEGMENT" || name == "GEOMETRIC_CURVE_SET") {
      continue;
    }
    ++unsupported[std::string(name)];
  }
  out.unsupported.assign(unsupported.begin(), unsupported.end());

  if (out.curves.empty() && out.points.empty() && any_surface) out.warnings.emplace_back(k_faces_only_note);
  return out;
}

}  // namespace talvorn::io
