// Parts of a STEP file and their placements: representations tied together without a
// transformation share one part; relationships with a transformation and mapped items place a
// part in its parent, and the placements are composed up to the root. Cycles, nesting and the
// number of occurrences are bounded so that a malformed file cannot run away.
#include "talvorn/io/step_placement.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

namespace talvorn::io {

namespace {

using K = StepValue::Kind;

constexpr std::size_t k_none = static_cast<std::size_t>(-1);

double dot(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Point3 cross(const Point3& a, const Point3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
bool finite(const Point3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

const StepValues* record_of(const StepContext& ctx, std::uint64_t id, std::string_view name) {
  const StepEntity* e = ctx.table.find(id);
  return e ? find_record(*e, name) : nullptr;
}

std::optional<std::uint64_t> ref_at(const StepValues& p, std::size_t index_from_1) {
  if (p.size() < index_from_1 || p[index_from_1 - 1].kind != K::Ref) return std::nullopt;
  return p[index_from_1 - 1].ref;
}

// The items of a representation: the list of its record named …REPRESENTATION (the
// relationships and the shape-definition links are not, their second parameter is no list).
std::optional<StepValues> representation_items(const StepEntity& e) {
  const auto items_of = [](std::string_view name, const StepValues& params) -> std::optional<StepValues> {
    if (!name.ends_with("REPRESENTATION") || params.size() < 2 || params[1].kind != K::List) return std::nullopt;
    return params[1].items();
  };
  if (auto items = items_of(e.name, e.params)) return items;
  for (const StepRecord& part : e.parts) {
    if (auto items = items_of(part.name, part.params)) return items;
  }
  return std::nullopt;
}

// The two representations a relationship ties, as table indexes, with whether it carries a
// transformation.
struct Tie {
  std::size_t first = k_none;
  std::size_t second = k_none;
  bool transformed = false;
};

std::optional<Tie> relationship_tie(const StepTable& table, const StepEntity& e) {
  const StepValues* rec = find_record(e, "REPRESENTATION_RELATIONSHIP");
  if (!rec) rec = find_record(e, "SHAPE_REPRESENTATION_RELATIONSHIP");
  if (!rec) return std::nullopt;
  const auto r1 = ref_at(*rec, 3);
  const auto r2 = ref_at(*rec, 4);
  if (!r1 || !r2) return std::nullopt;
  Tie tie{table.index_of(*r1), table.index_of(*r2),
          has_record(e, "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION")};
  if (tie.first == StepTable::npos || tie.second == StepTable::npos) return std::nullopt;
  return tie;
}

// The table index of the representation a mapped item's map places, or none.
std::size_t mapped_representation(const StepContext& ctx, const StepEntity& e) {
  const StepValues* item = find_record(e, "MAPPED_ITEM");
  if (!item) return k_none;
  const auto map_id = ref_at(*item, 2);
  const StepValues* map = map_id ? record_of(ctx, *map_id, "REPRESENTATION_MAP") : nullptr;
  const auto rep = map ? ref_at(*map, 2) : std::nullopt;
  return rep ? ctx.table.index_of(*rep) : k_none;
}

std::size_t find_root(std::vector<std::size_t>& up, std::size_t i) {
  while (up[i] != i) {
    up[i] = up[up[i]];
    i = up[i];
  }
  return i;
}

// A direction parameter of a placement: unset means the default; a value that is given must
// resolve.
std::optional<std::optional<Point3>> placement_direction(const StepContext& ctx, const StepValues& p,
                                                         std::size_t index_from_1) {
  if (p.size() < index_from_1) return std::optional<Point3>{};
  const StepValue& v = p[index_from_1 - 1];
  if (v.kind == K::Unset || v.kind == K::Derived) return std::optional<Point3>{};
  if (v.kind != K::Ref) return std::nullopt;
  auto d = resolve_direction(ctx, v.ref);
  if (!d || !finite(*d)) return std::nullopt;
  return d;
}

const std::vector<RigidTransform>& root_placement() {
  static const std::vector<RigidTransform> root{RigidTransform{}};
  return root;
}

// A styled item points at geometry that some part holds; it holds none itself.
bool is_styled_item(const StepEntity& e) {
  if (e.name.find("STYLED_ITEM") != std::string_view::npos) return true;
  return std::any_of(e.parts.begin(), e.parts.end(),
                     [](const StepRecord& r) { return r.name.find("STYLED_ITEM") != std::string_view::npos; });
}

}  // namespace

Point3 transform_vector(const RigidTransform& t, const Point3& v) {
  Point3 out{};
  for (std::size_t i = 0; i < 3; ++i) out[i] = t.axes[0][i] * v[0] + t.axes[1][i] * v[1] + t.axes[2][i] * v[2];
  return out;
}

Point3 transform_point(const RigidTransform& t, const Point3& p) {
  const Point3 r = transform_vector(t, p);
  return {r[0] + t.origin[0], r[1] + t.origin[1], r[2] + t.origin[2]};
}

RigidTransform compose(const RigidTransform& outer, const RigidTransform& inner) {
  RigidTransform out;
  for (std::size_t k = 0; k < 3; ++k) out.axes[k] = transform_vector(outer, inner.axes[k]);
  out.origin = transform_point(outer, inner.origin);
  return out;
}

RigidTransform inverse(const RigidTransform& t) {
  // The axes are orthonormal: the inverse rotation is the transpose.
  RigidTransform out;
  for (std::size_t k = 0; k < 3; ++k) out.axes[k] = {t.axes[0][k], t.axes[1][k], t.axes[2][k]};
  const Point3 back = transform_vector(out, t.origin);
  out.origin = {-back[0], -back[1], -back[2]};
  return out;
}

void transform_curve(const RigidTransform& t, Curve& curve) {
  const auto move_all = [&t](std::vector<Point3>& points) {
    for (Point3& p : points) p = transform_point(t, p);
  };
  std::visit(
      [&](auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Line>) {
          c.a = transform_point(t, c.a);
          c.b = transform_point(t, c.b);
        } else if constexpr (std::is_same_v<T, Arc>) {
          c.center = transform_point(t, c.center);
          c.normal = transform_vector(t, c.normal);
          c.x_axis = transform_vector(t, c.x_axis);
        } else if constexpr (std::is_same_v<T, Nurbs>) {
          // A rigid motion of the control points moves a rational curve exactly.
          move_all(c.control_points);
        } else {
          move_all(c.points);
        }
      },
      curve);
}

std::optional<RigidTransform> axis_placement_frame(const StepContext& ctx, std::uint64_t id) {
  const StepValues* rec = record_of(ctx, id, "AXIS2_PLACEMENT_3D");
  if (!rec) return std::nullopt;
  const auto location_id = ref_at(*rec, 2);
  const auto location = location_id ? resolve_point(ctx, *location_id) : std::nullopt;
  if (!location || !finite(*location)) return std::nullopt;
  const auto axis = placement_direction(ctx, *rec, 3);
  const auto reference = placement_direction(ctx, *rec, 4);
  if (!axis || !reference) return std::nullopt;
  const Point3 z = axis->value_or(Point3{0.0, 0.0, 1.0});
  Point3 ref{1.0, 0.0, 0.0};
  if (*reference) {
    ref = **reference;
  } else if (std::abs(z[0]) > 1.0 - 1e-12) {
    ref = {0.0, 1.0, 0.0};
  }
  const double along = dot(ref, z);
  Point3 x{ref[0] - along * z[0], ref[1] - along * z[1], ref[2] - along * z[2]};
  const double length = std::sqrt(dot(x, x));
  // A reference direction along the axis fixes no frame.
  if (!(length > 1e-9)) return std::nullopt;
  x = {x[0] / length, x[1] / length, x[2] / length};
  RigidTransform frame;
  frame.axes = {x, cross(z, x), z};
  frame.origin = *location;
  return frame;
}

StepPlacements::StepPlacements(const StepContext& ctx) : ctx_(ctx) {
  const StepTable& table = ctx.table;
  const auto& entries = table.entries();
  const std::size_t count = entries.size();
  budget_ = std::max<std::size_t>(100'000, 4 * count);
  part_of_.assign(count, k_none);

  // Representations that take part in a placement, and those related without a
  // transformation, which share their coordinates.
  std::vector<char> node(count);
  std::vector<std::size_t> up(count);
  std::iota(up.begin(), up.end(), std::size_t{0});
  for (std::size_t i = 0; i < count; ++i) {
    const StepEntity& e = entries[i].second;
    if (const auto tie = relationship_tie(table, e)) {
      node[tie->first] = node[tie->second] = 1;
      if (!tie->transformed) {
        const std::size_t a = find_root(up, tie->first);
        const std::size_t b = find_root(up, tie->second);
        up[std::max(a, b)] = std::min(a, b);
      }
    }
    if (const std::size_t rep = mapped_representation(ctx, e); rep != k_none) node[rep] = 1;
    if (const auto items = representation_items(e)) {
      for (const StepValue& item : *items) {
        if (item.kind != K::Ref) continue;
        const StepEntity* held = table.find(item.ref);
        if (held && has_record(*held, "MAPPED_ITEM")) node[i] = 1;
      }
    }
  }
  if (std::find(node.begin(), node.end(), 1) == node.end()) return;

  std::vector<std::size_t> part_of_root(count, k_none);
  for (std::size_t i = 0; i < count; ++i) {
    if (!node[i]) continue;
    std::size_t& part = part_of_root[find_root(up, i)];
    if (part == k_none) {
      part = parts_.size();
      parts_.emplace_back();
    }
    part_of_[i] = part;
  }

  // What each part holds: everything its items reach, up to other representations and mapped
  // items (those place other parts). The first part in id order to reach an entity keeps it.
  std::vector<std::size_t> work;
  for (std::size_t i = 0; i < count; ++i) {
    if (!node[i]) continue;
    const auto items = representation_items(entries[i].second);
    if (!items) continue;
    const std::size_t part = part_of_[i];
    const auto claim = [&](std::uint64_t ref) {
      const std::size_t j = table.index_of(ref);
      if (j == StepTable::npos || part_of_[j] != k_none) return;
      const StepEntity& e = entries[j].second;
      if (representation_items(e) || is_styled_item(e)) return;
      part_of_[j] = part;
      if (!has_record(e, "MAPPED_ITEM")) work.push_back(j);
    };
    for_each_ref(*items, claim);
    while (!work.empty()) {
      const std::size_t j = work.back();
      work.pop_back();
      const StepEntity& e = entries[j].second;
      for_each_ref(e.params, claim);
      for (const StepRecord& rec : e.parts) for_each_ref(rec.params, claim);
    }
  }

  for (std::size_t i = 0; i < count; ++i) {
    const StepEntity& e = entries[i].second;
    if (const auto tie = relationship_tie(table, e); tie && tie->transformed) {
      parts_[part_of_[tie->first]].links.push_back(Link{entries[i].first, part_of_[tie->second], false, i});
    }
    if (const std::size_t rep = mapped_representation(ctx, e); rep != k_none) {
      // A mapped item that no part holds places its representation in the root.
      parts_[part_of_[rep]].links.push_back(Link{entries[i].first, part_of_[i], true, i});
    }
  }
}

std::optional<RigidTransform> StepPlacements::link_transform(const Link& link,
                                                             std::vector<std::string>& warnings) {
  const StepEntity& e = ctx_.table.entries()[link.index].second;
  const std::string_view kind = link.mapped ? "MAPPED_ITEM" : "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION";
  // The map from the first frame to the second; `faulty` names what could not be read.
  std::optional<std::uint64_t> from;
  std::optional<std::uint64_t> to;
  std::optional<std::uint64_t> faulty;
  if (link.mapped) {
    const StepValues* item = find_record(e, "MAPPED_ITEM");
    const auto map_id = ref_at(*item, 2);
    from = ref_at(*record_of(ctx_, *map_id, "REPRESENTATION_MAP"), 1);
    to = ref_at(*item, 3);
  } else {
    const StepValues* rec = find_record(e, "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION");
    const auto op = ref_at(*rec, 1);
    const StepValues* defined = op ? record_of(ctx_, *op, "ITEM_DEFINED_TRANSFORMATION") : nullptr;
    if (defined) {
      from = ref_at(*defined, 3);
      to = ref_at(*defined, 4);
    } else {
      faulty = op;
    }
  }
  std::optional<RigidTransform> f1;
  std::optional<RigidTransform> f2;
  if (!faulty && from && (f1 = axis_placement_frame(ctx_, *from)) && to &&
      (f2 = axis_placement_frame(ctx_, *to))) {
    return compose(*f2, inverse(*f1));
  }
  if (!faulty) faulty = f1 ? to : from;
  if (faulty) {
    warnings.push_back(fmt::format("#{} {} : placement #{} illisible — pièce laissée en place", link.source,
                                   kind, *faulty));
  } else {
    warnings.push_back(
        fmt::format("#{} {} : placement illisible — pièce laissée en place", link.source, kind));
  }
  return std::nullopt;
}

const std::vector<RigidTransform>& StepPlacements::resolve(std::size_t part, std::size_t depth,
                                                           std::vector<std::string>& warnings) {
  Part& p = parts_[part];
  if (p.done) return p.placements;
  p.active = true;
  std::vector<RigidTransform> out;
  for (const Link& link : p.links) {
    const std::string_view kind = link.mapped ? "MAPPED_ITEM" : "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION";
    if (link.parent != k_none && parts_[link.parent].active) {
      warnings.push_back(
          fmt::format("#{} {} : placement renvoyant à la pièce elle-même ignoré", link.source, kind));
      continue;
    }
    if (link.parent != k_none && depth + 1 >= k_max_assembly_nesting) {
      warnings.push_back(
          fmt::format("#{} {} : assemblage imbriqué trop profondément, placement ignoré", link.source, kind));
      continue;
    }
    const RigidTransform m = link_transform(link, warnings).value_or(RigidTransform{});
    const std::vector<RigidTransform>& above =
        link.parent == k_none ? root_placement() : resolve(link.parent, depth + 1, warnings);
    for (const RigidTransform& q : above) {
      // Past the budget a part keeps its first occurrence, never none.
      if (budget_ == 0 && !out.empty()) {
        if (!budget_warned_) {
          warnings.push_back(
              fmt::format("#{} {} : trop d'occurrences de pièces, suite ignorée", link.source, kind));
        }
        budget_warned_ = true;
        break;
      }
      if (budget_ > 0) --budget_;
      out.push_back(compose(q, m));
    }
  }
  // A part placed nowhere, or only by links that were cut, stays in its own coordinates.
  if (out.empty()) out.push_back(RigidTransform{});
  p.placements = std::move(out);
  p.active = false;
  p.done = true;
  return p.placements;
}

const std::vector<RigidTransform>* StepPlacements::placements_of(std::size_t index,
                                                                 std::vector<std::string>& warnings) {
  if (index >= part_of_.size() || part_of_[index] == k_none) return nullptr;
  const std::vector<RigidTransform>& places = resolve(part_of_[index], 0, warnings);
  if (places.size() == 1 && places[0] == RigidTransform{}) return nullptr;
  return &places;
}

}  // namespace talvorn::io
