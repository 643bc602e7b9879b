/*
 * Checks the material, section and geometry of a segment before they are computed with, and words
 * the first fault found as a French message for the user; an empty optional means no fault.
 * Elementary checks on single numbers are chained from the most basic to the ones that relate
 * values to each other, so a later check can rely on what the earlier ones let through. Values
 * that pass one by one can still overflow when combined, which is why the computed section
 * properties and the 12 × 12 stiffness are tested too. When the trouble is one of magnitude, the
 * input furthest from usual frame values is looked up and named. Nothing is kept between calls.
 */
#include "solver/segment_checks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include <variant>

#include <fmt/format.h>

#include "talvorn/core/section.hpp"

namespace talvorn::detail {
namespace {

using Fault = std::optional<std::string>;

// "E = 0 MPa", or "E absent ou non numérique" for a NaN (what a null of the file becomes).
std::string quantity(const char* name, double v, const char* unit) {
  if (std::isnan(v)) return fmt::format("{} absent ou non numérique", name);
  return fmt::format("{} = {}{}", name, v, unit);
}

// A finite value above zero (or at least zero with `zero_allowed`).
Fault positive(const char* name, double v, const char* unit, bool zero_allowed = false) {
  // NaN goes first: it is not finite either, and would otherwise get the "nombre fini attendu"
  // ending after a message that already says the value is missing.
  if (std::isnan(v)) return quantity(name, v, unit);
  if (!std::isfinite(v)) return quantity(name, v, unit) + " (nombre fini attendu)";
  if (zero_allowed ? v < 0.0 : !(v > 0.0))
    return quantity(name, v, unit) +
           (zero_allowed ? " (nombre positif ou nul attendu)" : " (nombre positif attendu)");
  return std::nullopt;
}

template <class... Faults>
Fault first_of(const Faults&... faults) {
  // All the checks have already run as arguments; the fold only keeps the leftmost fault, so the
  // order of the arguments decides which one the user reads.
  Fault out;
  ((out = out ? out : faults), ...);
  return out;
}

Fault thickness_within(double t, double half, const char* what) {
  // Equality passes: a tube with d = 50 and t = 25 closes its bore exactly, t = 26 is refused.
  if (t > half)
    return fmt::format("épaisseur t = {} mm plus grande que {} ({} mm)", t, what, half);
  return std::nullopt;
}

Fault dimensions_fault(const RoundTube& s) {
  if (Fault f = first_of(positive("d", s.d, " mm"), positive("t", s.t, " mm"))) return f;
  return thickness_within(s.t, s.d / 2, "le rayon");
}
Fault dimensions_fault(const RoundBar& s) { return positive("d", s.d, " mm"); }
Fault dimensions_fault(const RectTube& s) {
  if (Fault f = first_of(positive("h", s.h, " mm"), positive("b", s.b, " mm"),
                         positive("t", s.t, " mm")))
    return f;
  // The smaller side limits the wall: h = 100 and b = 60 allow t up to 30.
  return thickness_within(s.t, std::fmin(s.h, s.b) / 2, "la moitié du petit côté");
}
Fault dimensions_fault(const RectBar& s) {
  return first_of(positive("h", s.h, " mm"), positive("b", s.b, " mm"));
}
Fault dimensions_fault(const IBeam& s) {
  if (Fault f = first_of(positive("h", s.h, " mm"), positive("b", s.b, " mm"),
                         positive("tw", s.tw, " mm"), positive("tf", s.tf, " mm")))
    return f;
  // A web of zero height passes: with h = 200, tf = 100 is accepted, while tf = 101 gives −2 mm
  // and is refused.
  if (2 * s.tf > s.h)
    return fmt::format("âme de hauteur négative (h − 2·tf = {} mm)", s.h - 2 * s.tf);
  if (s.tw > s.b)
    return fmt::format("âme tw = {} mm plus large que les ailes (b = {} mm)", s.tw, s.b);
  return std::nullopt;
}
Fault dimensions_fault(const Custom& s) {
  const SectionProperties& p = s.props;
  if (Fault f = first_of(positive("a", p.a, " mm²"), positive("iy", p.iy, " mm⁴"),
                         positive("iz", p.iz, " mm⁴"), positive("j", p.j, " mm⁴"),
                         positive("asy", p.asy, " mm²", true), positive("asz", p.asz, " mm²", true),
                         positive("wt", p.wt, " mm³", true)))
    return f;
  // The bending moduli divide the moments wherever the stress recovery uses them: round
  // sections (wy) and sections without stress points (wy and wz).
  const bool uses_wy = p.circular || p.stress_points.empty();
  const bool uses_wz = !p.circular && p.stress_points.empty();
  // A modulus that is not divided by may be zero, but still not negative, infinite or NaN. A
  // circular section thus needs wy > 0 and may leave wz at 0; a non-circular one with stress
  // points may leave both at 0.
  if (Fault f = first_of(positive("wy", p.wy, " mm³", !uses_wy),
                         positive("wz", p.wz, " mm³", !uses_wz)))
    return f;
  for (const auto& [y, z] : p.stress_points)
    if (!std::isfinite(y) || !std::isfinite(z))
      return fmt::format("point de contrainte ({}, {}) non fini", y, z);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> material_fault(const Material& m) {
  if (Fault f = positive("E", m.e, " MPa")) return f;
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  // −1 is excluded because G = E / (2 (1 + ν)) would divide by zero there; 0.5 is accepted.
  if (!(m.nu > -1.0 && m.nu <= 0.5)) {
    return quantity("coefficient de Poisson nu", m.nu, "") +
           (std::isnan(m.nu) ? "" : " (entre -1 et 0.5 attendu)");
  }
  return first_of(positive("masse volumique", m.density, " t/mm³", true),
                  positive("limite élastique fy", m.fy, " MPa"));
}

std::optional<std::string> section_fault(const SectionShape& shape) {
  // The dimensions come first, so the properties below are computed only from a shape that passed
  // its own checks.
  if (Fault f = std::visit([](const auto& s) { return dimensions_fault(s); }, shape)) return f;
  // Dimensions that are each fine can still overflow the properties (1e100 mm and beyond).
  const SectionProperties p = section_properties(shape);
  for (const double v : {p.a, p.iy, p.iz, p.j, p.asy, p.asz, p.wy, p.wz, p.wt})
    if (!std::isfinite(v))
      return std::string("propriétés de section non finies (dimensions démesurées ?)");
  return std::nullopt;
}

std::optional<std::string> geometry_fault(const Model& model, const Segment& segment) {
  // Both ends are tested for finiteness before either is tested for scale, so a NaN at the second
  // node is reported ahead of an oversized coordinate at the first.
  for (const Id end : {segment.a, segment.b}) {
    const Vec3& p = model.nodes.at(end).pos;
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
      return fmt::format("coordonnées non finies au nœud {} ({}, {}, {})", end, p[0], p[1], p[2]);
  }
  static constexpr const char* k_axes[3] = {"x", "y", "z"};
  for (const Id end : {segment.a, segment.b}) {
    const Vec3& p = model.nodes.at(end).pos;
    for (std::size_t i = 0; i < 3; ++i) {
      if (std::fabs(p[i]) > k_max_coordinate)
        return fmt::format("coordonnée hors d'échelle au nœud {} ({} = {} mm, au plus {} mm)", end,
                           k_axes[i], p[i], k_max_coordinate);
    }
  }
  // Each get_if gives null when the orientation holds another alternative, and that check is then
  // skipped.
  if (const auto* roll = std::get_if<Roll>(&segment.orientation)) {
    if (!std::isfinite(roll->angle))
      return fmt::format("angle de rotation non fini ({})", roll->angle);
  }
  if (const auto* ref = std::get_if<RefVector>(&segment.orientation)) {
    const Vec3& v = ref->v;
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
      return fmt::format("vecteur de référence non fini ({}, {}, {})", v[0], v[1], v[2]);
  }
  return std::nullopt;
}

bool usable_stiffness(const std::array<std::array<double, 12>, 12>& k) {
  for (std::size_t i = 0; i < 12; ++i) {
    for (const double v : k[i])
      if (!std::isfinite(v)) return false;
    // Stricter than finite on the diagonal: zero and subnormal values such as 1e-310 are refused
    // as well, since a pivot that small has lost precision or cannot be divided by.
    if (!std::isnormal(k[i][i])) return false;
  }
  return true;
}

// Gives the "name = value unit" text of the value to blame for numbers out of scale. It always
// names one, even when nothing stands out, so it is meant for a case already known to have failed.
std::string out_of_scale_value(const Model& model, const Segment& segment,
                               const Material& material, const SectionProperties& props,
                               double length) {
  struct Candidate {
    std::string name;
    double value;
    const char* unit;
    double usual;       // a magnitude a frame holds, in the same unit
    bool only_large;    // small values of it do no harm (a coordinate near 0)
  };
  // What the user typed first; the values derived from them (G, the element's length) are
  // named only when none of those stands out.
  std::vector<Candidate> given{
      {"E", material.e, " MPa", 2e5, false},
      {"A", props.a, " mm²", 1e3, false},
      {"Iy", props.iy, " mm⁴", 1e6, false},
      {"Iz", props.iz, " mm⁴", 1e6, false},
      {"J", props.j, " mm⁴", 1e6, false},
      {"Asy", props.asy, " mm²", 1e3, false},
      {"Asz", props.asz, " mm²", 1e3, false},
  };
  static constexpr const char* k_axes[3] = {"x", "y", "z"};
  for (const Id end : {segment.a, segment.b}) {
    const Node* node = find_record(model.nodes, end);
    // An end without a node record just adds no candidates.
    if (!node) continue;
    for (std::size_t i = 0; i < 3; ++i) {
      given.push_back({fmt::format("{} du nœud {}", k_axes[i], end), node->pos[i], " mm", 1e3, true});
    }
  }
  const std::vector<Candidate> derived{
      {"G = E / (2 (1 + ν))", material.e / (2.0 * (1.0 + material.nu)), " MPa", 8e4, false},
      {"longueur d'élément", length, " mm", 1e3, false},
  };
  // Orders of magnitude between a value and what a frame holds.
  auto distance = [](const Candidate& c) {
    if (!std::isfinite(c.value)) return std::numeric_limits<double>::infinity();
    // Zero counts as no distance: its logarithm is −∞, so a shear area left at 0, which the
    // section checks allow, would otherwise be blamed before everything else.
    if (c.value == 0.0) return 0.0;
    const double d = std::log10(std::fabs(c.value)) - std::log10(c.usual);
    // E = 2e30 against 2e5 gives 25 orders. A coordinate of 1e-10 against 1e3 gives −13, brought
    // up to 0 because it may lie near the origin.
    return c.only_large ? std::max(d, 0.0) : std::fabs(d);
  };
  auto furthest = [&](const std::vector<Candidate>& list) {
    const Candidate* best = &list.front();
    // The strict comparison keeps the earlier candidate on a tie, two infinite distances included,
    // so the order of the lists sets the priority.
    for (const Candidate& c : list)
      if (distance(c) > distance(*best)) best = &c;
    return best;
  };
  constexpr double k_out_of_scale = 20.0;  // orders of magnitude
  const Candidate* worst = furthest(given);
  // No threshold applies to the derived values: with E = 2e20 as the worst input, 15 orders away,
  // the answer is G or the length, whichever is further off.
  if (distance(*worst) < k_out_of_scale) worst = furthest(derived);
  return fmt::format("{} = {}{}", worst->name, worst->value, worst->unit);
}

}  // namespace talvorn::detail
