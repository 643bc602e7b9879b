// STEP curve entities to imported curves. Every rule is forgiving: what cannot be read gives no
// curve, and a warning only for the shortcomings a user can act on.
#include "talvorn/io/step_curves.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "talvorn/core/numeric.hpp"
#include "talvorn/io/discretize.hpp"

namespace talvorn::io {

namespace {

using K = StepValue::Kind;

double dot(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Point3 sub(const Point3& a, const Point3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Point3 add(const Point3& a, const Point3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Point3 scale(const Point3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Point3 cross(const Point3& a, const Point3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Point3& a) { return std::sqrt(dot(a, a)); }

// The named record of the entity of that id, or null when the entity or the record is missing.
const StepValues* record_of(const StepContext& ctx, std::uint64_t id, std::string_view name) {
  const StepEntity* e = ctx.table.find(id);
  return e ? find_record(*e, name) : nullptr;
}

// Positions count from 1 as in the STEP schemas, so index 2 reads p[1]. A record that is too short
// gives null, but the index must be at least 1: 0 would pass the size test and point before the
// first value.
const StepValue* param(const StepValues& p, std::size_t index_from_1) {
  return p.size() >= index_from_1 ? &p[index_from_1 - 1] : nullptr;
}

std::optional<std::uint64_t> ref_param(const StepValues& p, std::size_t index_from_1) {
  const StepValue* v = param(p, index_from_1);
  if (v && v->kind == K::Ref) return v->ref;
  return std::nullopt;
}

// Only an enumeration that reads F counts as false. A missing or mistyped flag leaves the sense
// agreeing, so the curve keeps its own direction.
bool flag_is_false(const StepValues& p, std::size_t index_from_1) {
  const StepValue* v = param(p, index_from_1);
  return v && v->kind == K::Enum && v->text() == "F";
}

// x required, y and z default to 0; further members ignored.
std::optional<Point3> xyz_of(const StepValues& p) {
  const StepValue* list = param(p, 2);
  if (!list || list->kind != K::List || list->items().empty()) return std::nullopt;
  const auto x = number_value(list->items()[0]);
  if (!x) return std::nullopt;
  Point3 out{*x, 0.0, 0.0};
  for (std::size_t i = 1; i < 3 && i < list->items().size(); ++i) {
    if (auto v = number_value(list->items()[i])) out[i] = *v;
  }
  return out;
}

// Either record is enough to choose the B-spline branch. bspline_nurbs asks for more, and when the
// knots record is missing it returns nothing, so the curve is dropped without a warning.
bool is_bspline(const StepEntity& e) {
  return has_record(e, "B_SPLINE_CURVE_WITH_KNOTS") || has_record(e, "B_SPLINE_CURVE");
}

std::string name_or_complex(const StepEntity& e) {
  return e.name.empty() ? std::string("complexe") : std::string(e.name);
}

// The discretiser needs one positive weight per control point, more control points than the
// degree, a degree it evaluates and finite non-decreasing knots; a curve without them cannot be
// traced. Weights beyond the control points are dropped.
bool traceable(Nurbs& c) {
  // Changes the curve in place, so the caller moves on the shortened weights. Too few weights are
  // not padded here; the check below decides on them.
  if (c.weights.size() > c.control_points.size()) c.weights.resize(c.control_points.size());
  return nurbs_traceable(c);
}

// Two failures are told apart: a curve that could not be read at all arrives empty and passes in
// silence, while one that was read but cannot be traced is reported.
void append_bspline(std::uint64_t id, std::optional<Nurbs> nurbs,
                    std::vector<Curve>& curves, std::vector<std::string>& warnings) {
  if (!nurbs) return;
  if (!traceable(*nurbs)) {
    warnings.push_back(
        fmt::format("#{} B-spline inexploitable (degré, poids ou nœuds incohérents) — ignorée", id));
    return;
  }
  curves.emplace_back(std::move(*nurbs));
}

// A trim as the conversion uses it, with the parameter it holds, which a B-spline takes even
// when the trim's point wins.
struct TrimRead {
  TrimSelect select;
  std::optional<double> parameter;
};

// A trim is a list that may hold a point reference, a PARAMETER_VALUE or both, in either order.
// With a point and the value 0.5, select becomes the point while parameter still holds 0.5. If the
// attribute is missing or is not a list, the trim stays as constructed.
TrimRead read_trim(const StepContext& ctx, const StepValues& rec, std::size_t index_from_1) {
  TrimRead trim;
  const StepValue* v = param(rec, index_from_1);
  if (!v || v->kind != K::List) return trim;
  std::optional<Point3> point;
  for (const StepValue& m : v->items()) {
    if (m.kind == K::Ref) {
      // A later reference replaces an earlier one even when it does not resolve, in which case the
      // parameter, if there is one, decides.
      point = resolve_point(ctx, m.ref);
    } else if (m.kind == K::Typed && m.text() == "PARAMETER_VALUE") {
      trim.parameter = m.items().empty() ? std::nullopt : number_value(m.items()[0]);
    }
  }
  if (point) {
    trim.select.kind = TrimSelect::Kind::Point;
    trim.select.point = *point;
  } else if (trim.parameter) {
    trim.select.kind = TrimSelect::Kind::Parameter;
    trim.select.parameter = *trim.parameter;
  }
  return trim;
}

// The parameter of the curve point nearest to `p`: the best of a sampling of every knot span,
// refined by a golden-section search around it.
double nearest_parameter(const Nurbs& c, const Point3& p) {
  const std::size_t n = c.control_points.size();
  // The curve is defined between knots[degree] and knots[n], and the loop below walks the spans
  // between them. Both indices rely on the caller having checked the curve with nurbs_traceable.
  const double lo = c.knots[c.degree];
  const double hi = c.knots[n];
  const auto distance = [&](double t) { return norm(sub(eval_nurbs(c, t), p)); };
  constexpr int k_samples = 16;
  double best_t = lo;
  double best = distance(lo);
  double step = hi - lo;
  for (std::size_t i = c.degree; i < n; ++i) {
    const double a = c.knots[i];
    const double b = c.knots[i + 1];
    if (!(b > a)) continue;
    // After the loop, step is the finest sample spacing among the non-empty spans; it sets how far
    // the search below reaches on either side of the best sample.
    step = std::min(step, (b - a) / k_samples);
    // Starts at 1 because a span's first point is the end of the span before it, or lo, which was
    // measured before the loop.
    for (int k = 1; k <= k_samples; ++k) {
      const double t = a + (b - a) * k / k_samples;
      if (const double d = distance(t); d < best) best = d, best_t = t;
    }
  }
  double a = std::max(lo, best_t - step);
  double b = std::min(hi, best_t + step);
  // About 0.618, the share of the bracket each pass keeps. Eighty passes would shrink it to about
  // 2e-17 of its width, so the width test normally ends the loop first.
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  for (int it = 0; it < 80 && b - a > 1e-15 * std::max(1.0, std::abs(hi - lo)); ++it) {
    const double x1 = b - g * (b - a);
    const double x2 = a + g * (b - a);
    if (distance(x1) < distance(x2)) {
      b = x2;
    } else {
      a = x1;
    }
  }
  const double t = (a + b) * 0.5;
  // The refined value is taken only when strictly closer than the best sample, so the search
  // cannot worsen the result, and an exact hit on an end of the curve is kept.
  return distance(t) < best ? t : best_t;
}

// Reads the basis curve (2), the two trims (3 and 4) and the sense flag (5), then lets the kind of
// basis decide how the trims are understood. A missing basis gives nothing and no warning; a basis
// of another kind gives a warning.
void convert_trimmed(StepContext& ctx, std::uint64_t id, const StepValues& rec,
                     std::vector<Curve>& curves, std::vector<std::string>& warnings) {
  const auto basis_id = ref_param(rec, 2);
  if (!basis_id) return;
  const StepEntity* basis = ctx.table.find(*basis_id);
  if (!basis) return;
  const TrimRead r1 = read_trim(ctx, rec, 3);
  const TrimRead r2 = read_trim(ctx, rec, 4);
  // Copies, since the circle branch may swap them; the B-spline branch goes back to r1 and r2 for
  // their parameters.
  TrimSelect t1 = r1.select;
  TrimSelect t2 = r2.select;

  if (const StepValues* line = find_record(*basis, "LINE")) {
    std::optional<Point3> p0;
    if (auto r = ref_param(*line, 2)) p0 = resolve_point(ctx, *r);
    std::optional<Point3> v;
    if (auto r = ref_param(*line, 3)) {
      if (const StepValues* vec = record_of(ctx, *r, "VECTOR"); vec && vec->size() >= 3) {
        const auto dir_id = ref_param(*vec, 2);
        const auto d = dir_id ? resolve_direction(ctx, *dir_id) : std::nullopt;
        const auto m = number_value((*vec)[2]);
        // The direction comes back with unit length, so v is the displacement for one unit of
        // parameter. Direction (0,3,4) with magnitude 10 and a length scale of 1 gives v =
        // (0,6,8), and parameter 0.5 then lies at p0 + (0,3,4).
        if (d && m) v = scale(*d, *m * ctx.length_scale);
      }
    }
    const auto end_of = [&](const TrimSelect& t) -> std::optional<Point3> {
      // A point trim is already in the output unit and needs neither p0 nor v, so a line whose
      // vector cannot be read still converts when both trims are points.
      if (t.kind == TrimSelect::Kind::Point) return t.point;
      if (t.kind == TrimSelect::Kind::Parameter && p0 && v) return add(*p0, scale(*v, t.parameter));
      return std::nullopt;
    };
    const auto a = end_of(t1);
    const auto b = end_of(t2);
    if (a && b) {
      curves.emplace_back(Line{*a, *b});
    } else {
      warnings.push_back(fmt::format("#{} TRIMMED_CURVE(LINE) : bornes indéterminées", id));
    }
    return;
  }
  if (const StepValues* circle = find_record(*basis, "CIRCLE")) {
    // With the sense disagreeing, the curve runs from trim 1 back to trim 2 against the
    // circle's sense: as a positive arc it is the one from trim 2 to trim 1.
    if (flag_is_false(rec, 5)) std::swap(t1, t2);
    if (auto arc = circle_arc(ctx, *circle, t1, t2, warnings)) curves.emplace_back(*arc);
    return;
  }
  if (is_bspline(*basis)) {
    // The trimmed curve runs from trim 1 to trim 2 whatever their order: against the basis's
    // parameter when the sense disagrees (trims then usually decrease), along it otherwise.
    // A trim given by a point alone is the curve's parameter nearest to it.
    auto nurbs = bspline_nurbs(ctx, *basis_id);
    // Holds nurbs by reference, so both parameters must be worked out before nurbs is moved into
    // append_bspline.
    const auto parameter_of = [&nurbs](const TrimRead& r) -> std::optional<double> {
      if (r.parameter) return r.parameter;
      if (r.select.kind == TrimSelect::Kind::Point && nurbs && nurbs_traceable(*nurbs)) {
        return nearest_parameter(*nurbs, r.select.point);
      }
      return std::nullopt;
    };
    const auto p1 = parameter_of(r1);
    const auto p2 = parameter_of(r2);
    // With a trim missing or both equal, the curve keeps the full range set by bspline_nurbs.
    // Otherwise the order is kept: trims 0.8 and 0.2 give t_start 0.8 and t_end 0.2, which is a
    // curve run backwards.
    if (nurbs && p1 && p2 && *p1 != *p2) {
      nurbs->t_start = *p1;
      nurbs->t_end = *p2;
    }
    append_bspline(id, std::move(nurbs), curves, warnings);
    return;
  }
  warnings.push_back(
      fmt::format("#{} TRIMMED_CURVE sur base non gérée ({})", id, name_or_complex(*basis)));
}

// Calls convert_step_curve for each segment's parent curve, which may itself be a composite and
// come back here. Three limits keep this finite: the nesting depth, the path of composites being
// converted, and a segment budget held in the context and shared by the whole recursion.
void convert_composite(StepContext& ctx, std::uint64_t id, const StepValues& list,
                       std::vector<Curve>& curves, std::vector<std::string>& warnings) {
  if (ctx.composite_path.size() >= k_max_composite_nesting) {
    warnings.push_back(
        fmt::format("#{} COMPOSITE_CURVE : imbrication trop profonde, segments ignorés", id));
    return;
  }
  ctx.composite_path.push_back(id);
  bool cut_cycle = false;
  for (const StepValue& m : list) {
    if (m.kind != K::Ref) continue;
    const StepValues* seg = record_of(ctx, m.ref, "COMPOSITE_CURVE_SEGMENT");
    if (!seg) continue;
    const auto parent = ref_param(*seg, 3);
    if (!parent) continue;
    // Depth and cycle checks alone do not bound the work: ten composites that each name the next
    // one twice already lead to 1024 leaf conversions.
    if (ctx.composite_budget == 0) {
      warnings.push_back(fmt::format("#{} COMPOSITE_CURVE : trop de segments, suite ignorée", id));
      // Leaves the loop rather than the function, so that the id pushed above is still popped.
      break;
    }
    --ctx.composite_budget;
    // Only the composites still open are searched, so a curve used twice side by side is converted
    // twice, while one that contains itself is cut.
    if (std::find(ctx.composite_path.begin(), ctx.composite_path.end(), *parent) !=
        ctx.composite_path.end()) {
      // Remembered rather than reported at once, so that a composite gives one warning however
      // many of its segments loop back.
      cut_cycle = true;
      continue;
    }
    convert_step_curve(ctx, *parent, curves, warnings);
  }
  ctx.composite_path.pop_back();
  if (cut_cycle) {
    warnings.push_back(
        fmt::format("#{} COMPOSITE_CURVE : segment renvoyant à la courbe elle-même ignoré", id));
  }
}

}  // namespace

// The length scale is applied here, so every point obtained through this function, vertices and
// control points included, is already in the output unit and must not be scaled again.
std::optional<Point3> resolve_point(const StepContext& ctx, std::uint64_t id) {
  const StepValues* rec = record_of(ctx, id, "CARTESIAN_POINT");
  if (!rec) return std::nullopt;
  auto p = xyz_of(*rec);
  if (!p) return std::nullopt;
  return scale(*p, ctx.length_scale);
}

std::optional<Point3> resolve_vertex(const StepContext& ctx, std::uint64_t id) {
  const StepValues* rec = record_of(ctx, id, "VERTEX_POINT");
  if (!rec) return std::nullopt;
  const auto r = ref_param(*rec, 2);
  return r ? resolve_point(ctx, *r) : std::nullopt;
}

std::optional<Point3> resolve_direction(const StepContext& ctx, std::uint64_t id) {
  const StepValues* rec = record_of(ctx, id, "DIRECTION");
  if (!rec) return std::nullopt;
  const auto d = xyz_of(*rec);
  if (!d) return std::nullopt;
  const double len = norm(*d);
  // Written as a negated comparison so that a NaN length is refused along with a zero one. The
  // length scale plays no part, since only the direction is kept.
  if (!(len > 1e-12)) return std::nullopt;
  return scale(*d, 1.0 / len);
}

// Entries that are not references or do not resolve are left out, so the result can be shorter
// than the input and callers must count the points returned.
std::vector<Point3> resolve_points(const StepContext& ctx, const StepValues& values) {
  std::vector<Point3> out;
  out.reserve(values.size());
  for (const StepValue& v : values) {
    if (v.kind != K::Ref) continue;
    if (auto p = resolve_point(ctx, v.ref)) out.push_back(*p);
  }
  return out;
}

// A point is measured by its direction from the centre in the frame's plane, so it need not lie
// exactly on the circle. With the usual x and y axes, (0,-5,0) around the origin gives -pi/2. Any
// other trim is read as a parameter and scaled to radians, so callers must rule out an absent one
// first.
double trim_angle(const ArcFrame& frame, const TrimSelect& trim) {
  if (trim.kind == TrimSelect::Kind::Point) {
    const Point3 d = sub(trim.point, frame.center);
    return std::atan2(dot(d, frame.y), dot(d, frame.x));
  }
  return trim.parameter * frame.angle_scale;
}

// Builds an orthonormal frame from the placement, turns the trims into angles in it and returns an
// arc that runs positively about the axis. A centre or radius that cannot be read gives no arc,
// while a missing axis or reference direction falls back to a default.
std::optional<Arc> circle_arc(const StepContext& ctx, const StepValues& circle, const TrimSelect& t1,
                              const TrimSelect& t2, std::vector<std::string>& warnings) {
  const auto placement_id = ref_param(circle, 2);
  if (!placement_id) return std::nullopt;
  const StepValues* placement = record_of(ctx, *placement_id, "AXIS2_PLACEMENT_3D");
  if (!placement) return std::nullopt;
  const auto center_id = ref_param(*placement, 2);
  const auto center = center_id ? resolve_point(ctx, *center_id) : std::nullopt;
  if (!center) return std::nullopt;

  Point3 n{0.0, 0.0, 1.0};
  if (auto r = ref_param(*placement, 3)) {
    if (auto d = resolve_direction(ctx, *r)) n = *d;
  }
  // Picks an axis that cannot be parallel to the normal. While |n[0]| is below 0.9, the X axis
  // keeps an in-plane part of at least sqrt(1 - 0.81), about 0.44; beyond that Y is used.
  const Point3 fallback_ref = std::abs(n[0]) >= 0.9 ? Point3{0.0, 1.0, 0.0} : Point3{1.0, 0.0, 0.0};
  Point3 ref = fallback_ref;
  if (auto r = ref_param(*placement, 4)) {
    if (auto d = resolve_direction(ctx, *r)) ref = *d;
  }
  // Removes the part of the reference along the normal, as the reference need not be perpendicular
  // to it. With normal Z, a reference of (1,0,1) ends up as (1,0,0) once normalised.
  Point3 x = sub(ref, scale(n, dot(ref, n)));
  double len = norm(x);
  if (!(len > 1e-12)) {
    // A reference direction along the axis fixes no in-plane axis: take the one a missing
    // reference would give.
    x = sub(fallback_ref, scale(n, dot(fallback_ref, n)));
    len = norm(x);
  }
  x = scale(x, 1.0 / len);

  const StepValue* radius_value = param(circle, 3);
  const auto radius = radius_value ? number_value(*radius_value) : std::nullopt;
  if (!radius) return std::nullopt;
  // Normal cross x gives a right-handed frame, so angles grow counter-clockwise seen from the tip
  // of the normal. It has unit length already.
  const Point3 y = cross(n, x);

  // The full circle, kept when no trim is given and also when only one is, the latter with a
  // warning.
  double start = 0.0;
  double end = 2.0 * std::numbers::pi;
  const bool has1 = t1.kind != TrimSelect::Kind::Absent;
  const bool has2 = t2.kind != TrimSelect::Kind::Absent;
  if (has1 && has2) {
    const ArcFrame frame{*center, x, y, ctx.angle_scale};
    start = trim_angle(frame, t1);
    end = trim_angle(frame, t2);
  } else if (has1 != has2) {
    warnings.emplace_back("arc avec un seul trimming — cercle complet supposé");
  }
  // A positive arc must end after it starts. Trims at 0 and pi/2 swapped for a disagreeing sense
  // arrive as pi/2 and 0; the end becomes 2 pi, which leaves the other three quarters of the
  // circle. Equal angles become a full turn.
  if (end <= start + 1e-12) end += 2.0 * std::numbers::pi;
  return Arc{*center, n, x, *radius * ctx.length_scale, start, end};
}

// Reads both layouts of a B-spline. The simple entity holds everything in one list that starts
// with its label; the complex one spreads the values over several records without a label there,
// hence the lower indices.
std::optional<Nurbs> bspline_nurbs(const StepContext& ctx, std::uint64_t id) {
  const StepEntity* e = ctx.table.find(id);
  if (!e) return std::nullopt;
  const StepValue* degree = nullptr;
  const StepValue* points = nullptr;
  const StepValue* mults = nullptr;
  const StepValue* knots = nullptr;
  if (e->name == "B_SPLINE_CURVE_WITH_KNOTS") {
    if (e->params.size() < 8) return std::nullopt;
    degree = &e->params[1];
    points = &e->params[2];
    mults = &e->params[6];
    knots = &e->params[7];
  } else {
    const StepValues* curve = find_record(*e, "B_SPLINE_CURVE");
    const StepValues* with_knots = find_record(*e, "B_SPLINE_CURVE_WITH_KNOTS");
    if (!e->name.empty() || !curve || !with_knots || curve->size() < 2 || with_knots->size() < 2) {
      return std::nullopt;
    }
    degree = &(*curve)[0];
    points = &(*curve)[1];
    mults = &(*with_knots)[0];
    knots = &(*with_knots)[1];
  }
  const auto degree_value = number_value(*degree);
  if (!degree_value || points->kind != K::List || mults->kind != K::List || knots->kind != K::List) {
    return std::nullopt;
  }
  Nurbs out;
  out.degree = talvorn::saturating_cast<unsigned>(*degree_value);
  out.control_points = resolve_points(ctx, points->items());
  // Counted after resolving, so a control point that could not be read shifts the knot count
  // needed and the index of the end knot.
  const std::size_t n = out.control_points.size();
  if (n < 2) return std::nullopt;

  if (const StepValues* rational = find_record(*e, "RATIONAL_B_SPLINE_CURVE");
      rational && !rational->empty() && (*rational)[0].kind == K::List) {
    out.weights = number_list((*rational)[0].items());
  } else {
    out.weights.assign(n, 1.0);
  }

  // A B-spline takes control points + degree + 1 knots: 4 points of degree 3 need 8.
  const std::size_t needed = n + static_cast<std::size_t>(out.degree) + 1;
  // Knots beyond those the curve uses are kept, up to a bound set by the control points that no
  // multiplicity or degree can blow past (a degree above them cannot be traced anyway).
  const std::size_t cap = 2 * (n + std::min<std::size_t>(out.degree, n) + 1) + 64;
  const std::size_t count = std::min(mults->items().size(), knots->items().size());
  for (std::size_t i = 0; i < count; ++i) {
    const auto m = number_value(mults->items()[i]);
    const auto k = number_value(knots->items()[i]);
    // One unreadable pair drops the whole curve, because skipping it would shift every later knot.
    if (!m || !k) return std::nullopt;
    const auto times = talvorn::saturating_cast<std::uint64_t>(*m);
    const std::size_t room = cap - std::min(cap, out.knots.size());
    // Each knot is written out as often as its multiplicity says: multiplicities (4,4) with knots
    // (0,1) give 0,0,0,0,1,1,1,1. Once the cap is reached, nothing more is inserted.
    out.knots.insert(out.knots.end(), static_cast<std::size_t>(std::min<std::uint64_t>(times, room)), *k);
  }
  // Also makes the two reads below valid, since needed is greater than both the degree and n. In
  // the cubic example with 4 points they are knots[3] = 0 and knots[4] = 1.
  if (out.knots.size() < needed) return std::nullopt;
  out.t_start = out.knots[out.degree];
  out.t_end = out.knots[n];
  return out;
}

// Chooses the conversion by the records the entity holds; the first match decides. Composites
// recurse through here. An entity of no handled kind adds nothing, and only an unbounded line is
// worth a warning.
void convert_step_curve(StepContext& ctx, std::uint64_t id, std::vector<Curve>& curves,
                        std::vector<std::string>& warnings) {
  const StepEntity* e = ctx.table.find(id);
  if (!e) return;
  if (const StepValues* rec = find_record(*e, "TRIMMED_CURVE")) {
    convert_trimmed(ctx, id, *rec, curves, warnings);
    return;
  }
  if (const StepValues* rec = find_record(*e, "POLYLINE"); rec && rec->size() >= 2 && (*rec)[1].kind == K::List) {
    auto pts = resolve_points(ctx, (*rec)[1].items());
    if (pts.size() >= 2) curves.emplace_back(Polyline{std::move(pts)});
    return;
  }
  if (is_bspline(*e)) {
    append_bspline(id, bspline_nurbs(ctx, id), curves, warnings);
    return;
  }
  if (const StepValues* rec = find_record(*e, "CIRCLE")) {
    if (auto arc = circle_arc(ctx, *rec, TrimSelect{}, TrimSelect{}, warnings)) curves.emplace_back(*arc);
    return;
  }
  if (const StepValues* rec = find_record(*e, "COMPOSITE_CURVE");
      rec && rec->size() >= 2 && (*rec)[1].kind == K::List) {
    convert_composite(ctx, id, (*rec)[1].items(), curves, warnings);
    return;
  }
  if (has_record(*e, "LINE")) {
    warnings.push_back(fmt::format(
        "#{} LINE non bornée ignorée (pas de trimming) — exporter en courbes bornées", id));
  }
}

// Works like a trimmed curve whose bounds are the edge's vertices (2 and 3), with the geometry in
// 4 and the sense in 5. A line is drawn from vertex to vertex without reading its own data.
void convert_edge_curve(StepContext& ctx, std::uint64_t id, std::vector<Curve>& curves,
                        std::vector<std::string>& warnings) {
  const StepValues* rec = record_of(ctx, id, "EDGE_CURVE");
  if (!rec) return;
  std::optional<Point3> v1;
  std::optional<Point3> v2;
  if (auto r = ref_param(*rec, 2)) v1 = resolve_vertex(ctx, *r);
  if (auto r = ref_param(*rec, 3)) v2 = resolve_vertex(ctx, *r);
  const auto geometry_id = ref_param(*rec, 4);
  const StepEntity* g = geometry_id ? ctx.table.find(*geometry_id) : nullptr;
  if (!g) return;

  if (has_record(*g, "LINE")) {
    if (v1 && v2) {
      curves.emplace_back(Line{*v1, *v2});
    } else {
      warnings.push_back(fmt::format("#{} EDGE_CURVE(LINE) sans sommets", id));
    }
    return;
  }
  if (const StepValues* circle = find_record(*g, "CIRCLE")) {
    TrimSelect t1;
    TrimSelect t2;
    // Vertices that are missing or coincide leave both trims absent, which gives the full circle.
    // Without the distance test, rounding could put the two angles in either order and turn a
    // closed edge into a tiny arc.
    if (v1 && v2 && norm(sub(*v2, *v1)) >= 1e-9) {
      t1 = {TrimSelect::Kind::Point, *v1, 0.0};
      t2 = {TrimSelect::Kind::Point, *v2, 0.0};
      // An edge against the circle's sense covers the positive arc from its end to its start.
      if (flag_is_false(*rec, 5)) std::swap(t1, t2);
    }
    if (auto arc = circle_arc(ctx, *circle, t1, t2, warnings)) curves.emplace_back(*arc);
    return;
  }
  if (is_bspline(*g)) {
    // The vertices do not trim a B-spline: it keeps the whole parameter range of its knots.
    auto nurbs = bspline_nurbs(ctx, *geometry_id);
    // An edge against its curve's sense runs from the curve's end back to its start.
    if (nurbs && flag_is_false(*rec, 5)) std::swap(nurbs->t_start, nurbs->t_end);
    append_bspline(id, std::move(nurbs), curves, warnings);
    return;
  }
  warnings.push_back(fmt::format("#{} EDGE_CURVE sur base non gérée ({})", id, name_or_complex(*g)));
}

}  // namespace talvorn::io
