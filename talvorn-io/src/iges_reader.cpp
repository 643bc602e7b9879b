// IGES wireframe reader: the free curves and points of a file, placed by their transformation
// chains and scaled to millimetres. Curves that belong to faces, surfaces or solids, and
// dependent curves nothing claims, are set aside and counted.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "talvorn/core/numeric.hpp"
#include "talvorn/io/discretize.hpp"
#include "talvorn/io/iges.hpp"

namespace talvorn::io {

namespace {

// Decides first which directory entries belong to something else, then converts the rest.
// surface_set follows references down from surfaces and solids, and member_set, which needs that
// result, finds the entries claimed by composites and subfigure definitions. read_iges combines
// both and passes each remaining convertible entry to Reader::convert, which picks a method by
// type, places the geometry through iges_transform and takes back unusable output. The conversions
// share one Reader, which holds the result, the counts of unsupported types and the cache of
// composed transformations.
constexpr unsigned k_max_transform_depth = 9;

using Matrix3 = std::array<std::array<double, 3>, 3>;

// These types start the walk in surface_set. Adding one also sets aside the curves it refers to,
// provided iges_child_refs knows where its references stand.
bool is_surface_root(std::int64_t type) {
  switch (type) {
    case 108: case 114: case 118: case 120: case 122: case 128: case 140: case 141: case 142:
    case 143: case 144: case 186: case 190: case 192: case 194: case 196: case 198: case 502:
    case 504: case 508: case 510: case 514:
      return true;
    default:
      return false;
  }
}

// Must agree with the switch in Reader::convert: a type listed here without a case there would
// give neither geometry nor an unsupported count.
bool is_converted(std::int64_t type) {
  return type == 100 || type == 106 || type == 110 || type == 116 || type == 126;
}

// Known entities that carry no wireframe of their own: structure, annotation, surfaces and
// topology (their curves are reached through the surface set), groups and subfigures.
bool is_ignored(std::int64_t type) {
  // A type found neither here nor in is_converted is reported as unsupported, unless its entry is
  // set aside.
  switch (type) {
    case 0: case 102: case 108: case 114: case 118: case 120: case 122: case 124: case 128:
    case 140: case 141: case 142: case 143: case 144: case 186: case 190: case 192: case 194:
    case 196: case 198: case 212: case 308: case 314: case 402: case 404: case 406: case 408:
    case 410: case 502: case 504: case 508: case 510: case 514:
      return true;
    default:
      return false;
  }
}

// Reads parameter `position` (the type number is position 0) as a DE number: its integer part
// when at least 1, otherwise 0 (no reference). Past the end of the list it reads 0.
std::uint64_t reference_at(const std::vector<std::string>& params, std::uint64_t position) {
  if (position >= params.size()) return 0;
  const double v = parse_iges_real(params[position]);
  // The negated test also catches NaN, which compares false and so reads as no reference.
  if (!(v >= 1.0)) return 0;
  return saturating_cast<std::uint64_t>(v);
}

// Reads a count parameter: truncated, negative read as 0.
std::uint64_t count_at(const std::vector<std::string>& params, std::uint64_t position) {
  if (position >= params.size()) return 0;
  const double v = parse_iges_real(params[position]);
  if (!(v > 0.0)) return 0;
  return saturating_cast<std::uint64_t>(v);
}

// Clamping keeps an oversized position past the end of the list; a wrapped sum could land on a
// valid index and read the wrong parameter.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

std::uint64_t mul_saturating(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return a * b;
}

// Collects references into `out`; positions past the end of the list read 0, so every loop
// stops there whatever count the file claims.
struct RefCollector {
  // Both members are references, so the list and the output must outlive the collector; this is
  // also why the const methods can append to out.
  const std::vector<std::string>& params;
  std::vector<std::uint64_t>& out;

  void at(std::uint64_t position) const {
    if (const std::uint64_t r = reference_at(params, position); r != 0) out.push_back(r);
  }
  // Positions first, first + step, ... for `count` entries.
  void run(std::uint64_t first, std::uint64_t count, std::uint64_t step) const {
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t position = add_saturating(first, mul_saturating(i, step));
      // Positions do not decrease, so nothing later can be inside the list. A claimed count of a
      // billion therefore costs no more than the list is long.
      if (position >= params.size()) return;
      at(position);
    }
  }
};

Point3 rotate(const Matrix3& r, const Point3& p) {
  return {r[0][0] * p[0] + r[0][1] * p[1] + r[0][2] * p[2],
          r[1][0] * p[0] + r[1][1] * p[1] + r[1][2] * p[2],
          r[2][0] * p[0] + r[2][1] * p[1] + r[2][2] * p[2]};
}

// The product applies b first and then a, an order iges_transform depends on.
Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
  Matrix3 m{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      m[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }
  }
  return m;
}

// Its sign tells a mirror (negative) from a pure rotation; arc uses nothing else of it.
double determinant(const Matrix3& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// A zero vector (from a singular matrix) is left as it is rather than turned into NaNs.
Point3 normalised(const Point3& v) {
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // NaN lengths take this branch too, so the bad vector stays visible to the finiteness check in
  // convert.
  if (!(length > 0.0)) return v;
  return {v[0] / length, v[1] / length, v[2] / length};
}

// A point in file units placed by T and scaled to millimetres.
struct Placement {
  // The translation is in file units, so it is added before scaling: with unit 25.4, x = 1 moved
  // by 2 gives 76.2, not 27.4.
  IgesTransform transform;
  double unit = 1.0;

  Point3 operator()(double x, double y, double z) const {
    const Point3 p = rotate(transform.rotation, {x, y, z});
    return {(p[0] + transform.translation[0]) * unit, (p[1] + transform.translation[1]) * unit,
            (p[2] + transform.translation[2]) * unit};
  }
};

std::string incomplete(std::int64_t type, std::uint64_t de) {
  return fmt::format("Entité {} (DE {}) incomplète", type, de);
}

struct Reader {
  // Held by reference: the parsed file must outlive the reader.
  const IgesFile& file;
  ImportedWireframe result;
  // Keyed by text because form 106 gets a label of its own; the final list therefore comes out in
  // text order.
  std::map<std::string, std::size_t> unsupported;
  IgesTransformCache cache;

  std::vector<std::string> parameters(const IgesDirectoryEntry& entry) const {
    return entity_parameters(file, entry);
  }

  // Notes about placements already given: a faulty 124 used by many entities is named once.
  std::set<std::string> placement_notes;

  // Collects notes in a local list first, so that repeats can be filtered before they reach the
  // result.
  Placement placement(const IgesDirectoryEntry& entry) {
    std::vector<std::string> notes;
    Placement p{iges_transform(file, entry.transform_pointer, 0, cache, &notes), file.unit_factor};
    for (std::string& note : notes) {
      // The set stores its own copy before the text is moved into the warnings, and insert reports
      // true for the first occurrence alone.
      if (placement_notes.insert(note).second) result.warnings.push_back(std::move(note));
    }
    return p;
  }

  void line(std::uint64_t de, const IgesDirectoryEntry& entry, const std::vector<double>& v) {
    // More than six values are accepted, since further parameters may follow the coordinates;
    // these are not read.
    if (v.size() < 6) {
      result.warnings.push_back(incomplete(110, de));
      return;
    }
    const Placement t = placement(entry);
    result.curves.emplace_back(Line{t(v[0], v[1], v[2]), t(v[3], v[4], v[5])});
  }

  void point(std::uint64_t de, const IgesDirectoryEntry& entry, const std::vector<double>& v) {
    if (v.size() < 3) {
      result.warnings.push_back(incomplete(116, de));
      return;
    }
    result.points.push_back(placement(entry)(v[0], v[1], v[2]));
  }

  // The values are the plane height, then x and y of the centre, the start and the end. Angles are
  // measured in the file's own plane, and the placement is applied to the centre and the
  // directions afterwards.
  void arc(std::uint64_t de, const IgesDirectoryEntry& entry, const std::vector<double>& v) {
    if (v.size() < 7) {
      result.warnings.push_back(incomplete(100, de));
      return;
    }
    const double zt = v[0];
    const double cx = v[1];
    const double cy = v[2];
    const double a0 = std::atan2(v[4] - cy, v[3] - cx);
    // atan2 returns angles between -pi and pi, so the end may come out below the start: from 90 to
    // 0 degrees, the added turn makes 360 and the sweep 270.
    double a1 = std::atan2(v[6] - cy, v[5] - cx);
    // Arcs run counterclockwise about the file's Z axis; equal ends make a full circle.
    if (a1 <= a0 + 1e-12) a1 += 2.0 * std::numbers::pi;
    const Placement t = placement(entry);
    const Matrix3& r = t.transform.rotation;
    Arc out;
    out.center = t(cx, cy, zt);
    const double dx = v[3] - cx;
    const double dy = v[4] - cy;
    // Comes from the start point; the end point contributes its angle alone, so an end slightly
    // off the circle does not alter the radius.
    out.radius = std::sqrt(dx * dx + dy * dy) * file.unit_factor;
    // Directions are rotated but not translated or scaled.
    out.normal = normalised(rotate(r, {0.0, 0.0, 1.0}));
    // A mirror reverses the sense of rotation: flipping the normal keeps the points on the
    // mirrored arc while the angles still run from start to end.
    if (determinant(r) < 0.0) out.normal = {-out.normal[0], -out.normal[1], -out.normal[2]};
    // This axis points at the start of the arc, which is why the angles below run from 0 to the
    // sweep. With centre (0, 0), start (1, 0) and end (0, 1), out.end is pi / 2.
    out.x_axis = normalised(rotate(r, {std::cos(a0), std::sin(a0), 0.0}));
    out.start = 0.0;
    out.end = a1 - a0;
    result.curves.emplace_back(out);
  }

  // Gives a polyline, or nothing when the values are too few for the stated count; no warning is
  // added in that case.
  void copious(const IgesDirectoryEntry& entry, const std::vector<double>& v) {
    if (v.size() < 2) return;
    const auto ip = saturating_cast<std::int64_t>(v[0]);
    // A negative or NaN count becomes 0 and ends at the two-point test below.
    const std::uint64_t n = v[1] > 0.0 ? saturating_cast<std::uint64_t>(v[1]) : 0;
    std::vector<Point3> raw;
    // Counts are checked against the values present before any list is sized from them.
    if (ip == 1) {
      // Layout with one shared z in v[2] and x, y pairs from v[3]: 3 points need 9 values. The
      // division comes first so that 2 * n cannot overflow.
      if (n > v.size() / 2 || v.size() < 2 * n + 3) return;
      raw.reserve(n);
      for (std::uint64_t i = 0; i < n; ++i) raw.push_back({v[3 + 2 * i], v[4 + 2 * i], v[2]});
    } else if (ip == 2) {
      // Layout of x, y, z triples from v[2]: 3 points need 11 values.
      if (n > v.size() / 3 || v.size() < 3 * n + 2) return;
      raw.reserve(n);
      for (std::uint64_t i = 0; i < n; ++i) raw.push_back({v[2 + 3 * i], v[3 + 3 * i], v[4 + 3 * i]});
    } else {
      ++unsupported["106 (forme non gérée)"];
      return;
    }
    // A single point makes no segment.
    if (raw.size() < 2) return;
    const Placement t = placement(entry);
    Polyline out;
    out.points.reserve(raw.size());
    for (const Point3& p : raw) out.points.push_back(t(p[0], p[1], p[2]));
    result.curves.emplace_back(std::move(out));
  }

  // The values are k and m, four flags that are not read, then knots, weights, control points and
  // the parameter range, in that order. Each block's start follows from the sizes of those before
  // it.
  void spline(std::uint64_t de, const IgesDirectoryEntry& entry, const std::vector<double>& v) {
    if (v.size() < 7) {
      result.warnings.push_back(incomplete(126, de));
      return;
    }
    const std::uint64_t k = v[0] > 0.0 ? saturating_cast<std::uint64_t>(v[0]) : 0;
    const std::uint64_t m = v[1] > 0.0 ? saturating_cast<std::uint64_t>(v[1]) : 0;
    // Each count alone beyond the values present already means too few values; past this
    // check the sums below cannot overflow.
    bool enough = k < v.size() && m < v.size();
    // These unsigned sums may wrap when k or m is out of range, but enough is then already false
    // and they are not used.
    const std::uint64_t knots = k + m + 2;
    const std::uint64_t weights = k + 1;
    // For k = 3 and m = 3 there are 8 knots and 4 weights, so 6 + 8 + 4 + 12 + 2 = 32 values are
    // needed.
    const std::uint64_t needed = 6 + knots + weights + 3 * weights + 2;
    enough = enough && v.size() >= needed;
    if (!enough) {
      result.warnings.push_back(fmt::format("Entité 126 (DE {}) tronquée", de));
      return;
    }
    const Placement t = placement(entry);
    Nurbs out;
    out.degree = static_cast<unsigned>(std::min<std::uint64_t>(m, std::numeric_limits<unsigned>::max()));
    std::size_t at = 6;
    out.knots.assign(v.begin() + static_cast<std::ptrdiff_t>(at),
                     v.begin() + static_cast<std::ptrdiff_t>(at + knots));
    at += knots;
    out.weights.assign(v.begin() + static_cast<std::ptrdiff_t>(at),
                       v.begin() + static_cast<std::ptrdiff_t>(at + weights));
    at += weights;
    out.control_points.reserve(weights);
    for (std::uint64_t i = 0; i < weights; ++i, at += 3) {
      // Placing the control points places the whole curve, as rotation, translation and uniform
      // scaling leave knots and weights unchanged.
      out.control_points.push_back(t(v[at], v[at + 1], v[at + 2]));
    }
    // The loop leaves at just past the last control point, on the two values that the size check
    // reserved for the range.
    out.t_start = v[at];
    out.t_end = v[at + 1];
    result.curves.emplace_back(std::move(out));
  }

  void convert(std::uint64_t de, const IgesDirectoryEntry& entry) {
    const std::vector<double> v = parameter_reals(parameters(entry));
    // These sizes mark where the entity's own output begins, so that it can be removed without
    // touching earlier results.
    const std::size_t curves = result.curves.size();
    const std::size_t points = result.points.size();
    switch (entry.entity_type) {
      case 100: arc(de, entry, v); break;
      case 106: copious(entry, v); break;
      case 110: line(de, entry, v); break;
      case 116: point(de, entry, v); break;
      case 126: spline(de, entry, v); break;
      default: break;
    }
    // A nan or inf in the file, or a placement that holds one, would give joints at NaN.
    bool finite = std::all_of(result.curves.begin() + static_cast<std::ptrdiff_t>(curves),
                              result.curves.end(), curve_is_finite);
    // curve_is_finite is applied to curves, so a point is passed as a line with both ends on it.
    for (std::size_t i = points; i < result.points.size(); ++i) {
      finite = finite && curve_is_finite(Line{result.points[i], result.points[i]});
    }
    if (!finite) {
      // Cuts back to the recorded sizes. Warnings already added by the placement stay.
      result.curves.resize(curves);
      result.points.resize(points);
      result.warnings.push_back(fmt::format("Entité {} (DE {}) : valeur non finie — ignorée",
                                            entry.entity_type, de));
      return;
    }
    // Each method above adds at most one curve, so looking at the last one and popping it is
    // enough. The finiteness test has already passed by then.
    if (result.curves.size() > curves) {
      if (const auto* nurbs = std::get_if<Nurbs>(&result.curves.back()); nurbs && !nurbs_traceable(*nurbs)) {
        result.curves.pop_back();
        result.warnings.push_back(fmt::format(
            "Entité 126 (DE {}) inexploitable (degré, poids ou nœuds incohérents) — ignorée", de));
      }
    }
  }
};

// Every face, surface, solid and topology entity, and everything they reference.
std::unordered_set<std::uint64_t> surface_set(const IgesFile& file) {
  // Serves as both result and visited mark, so shared children are expanded once and circular
  // references end.
  std::unordered_set<std::uint64_t> seen;
  std::vector<std::uint64_t> stack;
  for (const auto& [de, entry] : file.directory) {
    if (is_surface_root(entry.entity_type)) stack.push_back(de);
  }
  std::reverse(stack.begin(), stack.end());  // visit the roots in directory order
  while (!stack.empty()) {
    const std::uint64_t de = stack.back();
    stack.pop_back();
    const auto it = file.directory.find(de);
    // The insertion must be tested here too: an entry can be on the stack twice if two parents
    // push it before it is visited.
    if (it == file.directory.end() || !seen.insert(de).second) continue;
    const std::vector<std::uint64_t> children =
        iges_child_refs(it->second.entity_type, entity_parameters(file, it->second));
    // Pushed in reverse so that the first child is popped first.
    for (auto c = children.rbegin(); c != children.rend(); ++c) {
      if (!seen.contains(*c) && file.directory.contains(*c)) stack.push_back(*c);
    }
  }
  return seen;
}

// In IGES, 1 is physical dependence, 2 logical and 3 both; an entry with 2 alone counts as free.
bool physically_dependent(const IgesDirectoryEntry& entry) {
  return entry.subordinate == 1 || entry.subordinate == 3;
}

// DE numbers claimed by the composite curves and subfigure definitions that count themselves.
std::unordered_set<std::uint64_t> member_set(const IgesFile& file,
                                             const std::unordered_set<std::uint64_t>& surface) {
  struct Claimant {
    // Points into file.directory, which is not modified while the claimants exist.
    const IgesDirectoryEntry* entry;
    std::uint64_t de;
    std::vector<std::uint64_t> children;
  };
  std::vector<Claimant> claimants;
  for (const auto& [de, entry] : file.directory) {
    // Composites that belong to a surface or have entity use 5 make no claims, so their dependent
    // curves stay unclaimed and are set aside.
    if ((entry.entity_type == 102 || entry.entity_type == 308) && !surface.contains(de) &&
        entry.entity_use != 5) {
      claimants.push_back({&entry, de, iges_child_refs(entry.entity_type, entity_parameters(file, entry))});
    }
  }
  // A dependent claimant counts once a parent has claimed it. Claims are followed from the
  // independent claimants through a work list rather than by repeated passes over the whole
  // directory, so that a long chain of nested composites, listed child first, stays linear.
  std::unordered_map<std::uint64_t, std::size_t> claimant_at;
  for (std::size_t i = 0; i < claimants.size(); ++i) claimant_at.emplace(claimants[i].de, i);
  // Lets each claimant enter the work list once, even when composites refer to each other in a
  // circle.
  std::vector<bool> taken(claimants.size(), false);
  std::vector<std::size_t> work;
  for (std::size_t i = 0; i < claimants.size(); ++i) {
    if (!physically_dependent(*claimants[i].entry)) {
      taken[i] = true;
      work.push_back(i);
    }
  }
  std::unordered_set<std::uint64_t> members;
  while (!work.empty()) {
    // The reference stays valid through the loop because pushes go to work, not to claimants.
    const Claimant& c = claimants[work.back()];
    work.pop_back();
    for (const std::uint64_t child : c.children) {
      // A child already claimed was queued at that time if it is a claimant itself.
      if (!members.insert(child).second) continue;
      if (const auto it = claimant_at.find(child); it != claimant_at.end() && !taken[it->second]) {
        taken[it->second] = true;
        work.push_back(it->second);
      }
    }
  }
  return members;
}

}  // namespace

// Positions count the entity type as 0, so they are one higher than the indices in the converting
// methods. Types without a case give an empty list, and repeated references are kept for the
// callers to filter.
std::vector<std::uint64_t> iges_child_refs(std::int64_t type,
                                           const std::vector<std::string>& parameters) {
  std::vector<std::uint64_t> refs;
  const RefCollector r{parameters, refs};
  const auto count = [&parameters](std::uint64_t position) { return count_at(parameters, position); };
  switch (type) {
    case 102: r.run(2, count(1), 1); break;
    case 108: r.at(5); break;
    case 118: case 120: r.at(1); r.at(2); break;
    case 122: r.at(1); break;
    case 140: r.at(5); break;
    case 141: {
      r.at(3);
      const std::uint64_t n = count(4);
      std::uint64_t j = 5;
      // j grows by at least 3 each round, so the list length bounds the loop whatever count is
      // given.
      for (std::uint64_t b = 0; b < n && j < parameters.size(); ++b) {
        r.at(j);
        const std::uint64_t k = count(add_saturating(j, 2));
        r.run(add_saturating(j, 3), k, 1);
        // A block holds a reference, one skipped value, a count k and k references. With j = 5 and
        // k = 2, positions 5, 8 and 9 are read and the next block starts at 10.
        j = add_saturating(add_saturating(j, 3), k);
      }
      break;
    }
    case 142: r.at(2); r.at(3); r.at(4); break;
    case 143: r.at(2); r.run(4, count(3), 1); break;
    case 144: r.at(1); r.at(4); r.run(5, count(3), 1); break;
    // The step of 2 skips the value after each reference: a count of 2 reads positions 4 and 6.
    case 186: r.at(1); r.run(4, count(3), 2); break;
    case 308: r.run(4, count(3), 1); break;
    // Takes the first value of each group of five, at positions 2, 7, 12 and so on.
    case 504: r.run(2, count(1), 5); break;
    case 508: {
      const std::uint64_t n = count(1);
      std::uint64_t j = 2;
      for (std::uint64_t e = 0; e < n && j < parameters.size(); ++e) {
        r.at(add_saturating(j, 1));
        const std::uint64_t k = count(add_saturating(j, 4));
        r.run(add_saturating(j, 6), k, 2);
        // A block has five leading values, then k pairs whose second value is the reference. With
        // j = 2 and k = 1, positions 3 and 8 are read and the next block starts at 9.
        j = add_saturating(add_saturating(j, 5), mul_saturating(2, k));
      }
      break;
    }
    case 510: r.at(1); r.run(4, count(2), 1); break;
    case 514: r.run(2, count(1), 2); break;
    default: break;
  }
  return refs;
}

IgesTransform iges_transform(const IgesFile& file, std::uint64_t pointer, unsigned depth,
                             IgesTransformCache& cache, std::vector<std::string>* warnings) {
  // At most nine matrices are composed; the limit also ends a chain that points back to itself.
  if (pointer == 0 || depth >= k_max_transform_depth) return {};
  // A result is stored once composed, whereas a pointer that cannot be resolved is looked up and
  // noted again at each use; Reader::placement filters those repeats.
  if (const auto cached = cache.find(pointer); cached != cache.end()) return cached->second;
  const auto it = file.directory.find(pointer);
  if (it == file.directory.end() || it->second.entity_type != 124) {
    if (warnings) {
      warnings->push_back(fmt::format(
          "Transformation DE {} introuvable (pas d'entité 124) — aucune transformation appliquée", pointer));
    }
    return {};
  }
  const IgesDirectoryEntry& entry = it->second;
  IgesTransform own;
  const std::vector<double> v = parameter_reals(entity_parameters(file, entry));
  if (v.size() >= 12) {
    // The twelve values are three rows of four: three matrix terms, then that row's translation.
    own.rotation = {{{v[0], v[1], v[2]}, {v[4], v[5], v[6]}, {v[8], v[9], v[10]}}};
    own.translation = {v[3], v[7], v[11]};
  } else if (warnings) {
    warnings->push_back(
        fmt::format("Entité 124 (DE {}) incomplète — transformation identité supposée", pointer));
  }
  // The entry's own matrix applies first, then its parent's.
  const IgesTransform parent = iges_transform(file, entry.transform_pointer, depth + 1, cache, warnings);
  IgesTransform composed;
  composed.rotation = multiply(parent.rotation, own.rotation);
  // From parent(own(p)) = Rp * (Ro * p + to) + tp, the parent's rotation must also turn the own
  // translation. With a parent that turns 90 degrees about Z and moves by (10, 0, 0), an own
  // translation of (1, 0, 0) becomes (10, 1, 0).
  const Point3 moved = rotate(parent.rotation, own.translation);
  composed.translation = {moved[0] + parent.translation[0], moved[1] + parent.translation[1],
                          moved[2] + parent.translation[2]};
  // Holds the whole chain from this pointer upwards, so entities that share a parent matrix reuse
  // it.
  cache[pointer] = composed;
  return composed;
}

// Fails just when parse_iges_sections does. Trouble with a single entity leads to a warning, a
// count or an omission, and reading goes on.
tl::expected<ImportedWireframe, ImportError> read_iges(std::string_view text) {
  auto parsed = parse_iges_sections(text);
  if (!parsed) return tl::unexpected(parsed.error());
  // Refers into parsed, which therefore has to stay alive until the result is returned.
  const IgesFile& file = *parsed;

  const std::unordered_set<std::uint64_t> surface = surface_set(file);
  const std::unordered_set<std::uint64_t> members = member_set(file, surface);

  Reader reader{file, {}, {}, {}, {}};
  // Copied before the conversions so that warnings about units come first.
  reader.result.warnings = file.warnings;
  for (const auto& [de, entry] : file.directory) {
    // Belonging to a surface or having entity use 5 outweighs a claim: a curve shared by a face
    // and a composite is still set aside. A claim matters just for physically dependent entries.
    const bool set_aside = surface.contains(de) || entry.entity_use == 5 ||
                           (physically_dependent(entry) && !members.contains(de));
    const std::int64_t type = entry.entity_type;
    if (is_converted(type)) {
      if (set_aside) {
        // Set-aside points of type 116 are counted here together with the curves.
        ++reader.result.skipped_surface_curves;
      } else {
        reader.convert(de, entry);
      }
    } else if (!is_ignored(type) && !set_aside) {
      ++reader.unsupported[std::to_string(type)];
    }
  }

  ImportedWireframe& result = reader.result;
  // Given when nothing was imported but surfaces were present, so that the user can tell this from
  // a file without geometry.
  if (result.curves.empty() && result.points.empty() && !surface.empty()) {
    result.warnings.emplace_back(
        "Aucune courbe filaire : le fichier ne contient que des surfaces ou des solides, qui ne "
        "sont pas importés. Exporter l'esquisse ou les courbes du châssis.");
  }
  result.unsupported.assign(reader.unsupported.begin(), reader.unsupported.end());
  // result is a reference into the reader, so without the move the whole wireframe would be
  // copied.
  return std::move(result);
}

}  // namespace talvorn::io
