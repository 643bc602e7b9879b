/*
 * Turns case results or record ids into segment colours. For a result colouring, result_range
 * reduces the stations or nodes of each segment to one value and takes the extremes, color_bounds
 * chooses the scale, and result_color_ramp maps a value onto it. Section, material, neutral and
 * unassigned colours bypass that path and come from ids, stored bytes or fixed pairs. The
 * functions keep no state of their own, though the palette query reads the interface's current
 * theme.
 */
#include "viewport/render/color_ramp.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "oskelde/theme.hpp"
#include "viewport/render/scene.hpp"

namespace talvorn::app {
namespace {

constexpr ColorPair k_neutral{{0.62F, 0.66F, 0.72F, 1.0F}, {0.49F, 0.51F, 0.58F, 1.0F}};
constexpr ColorPair k_unassigned{{0.85F, 0.25F, 0.60F, 1.0F}, {0.70F, 0.14F, 0.44F, 1.0F}};

/// Per-segment extreme of a station quantity, finite values only.
template <class Better>
void station_extremes(const FeMesh& mesh, const CaseResult& result, double Station::*field,
                      Better better, std::map<Id, double>& values) {
  for (const auto& [segment, indices] : mesh.segment_elements) {
    std::optional<double> best;
    for (std::size_t e : indices) {
      if (e >= result.elements.size() || !result.elements[e]) continue;
      for (const Station& s : result.elements[e]->stations) {
        const double v = s.*field;
        if (!std::isfinite(v)) continue;
        if (!best || better(v, *best)) best = v;
      }
    }
    if (best) values.emplace_hint(values.end(), segment, *best);
  }
}

double translation(const std::array<double, 6>& u) {
  // Length of the first three components only; the other three are left out of the displacement
  // shown.
  return std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
}

}  // namespace

bool palette_is_dark() { return oskelde::current_palette().dark != 0; }

Rgba rgba_from_bytes(const Rgb& rgb) {
  return {static_cast<float>(rgb[0]) / 255.0F, static_cast<float>(rgb[1]) / 255.0F,
          static_cast<float>(rgb[2]) / 255.0F, 1.0F};
}

// The modulo wraps ids round the table, so two ids that differ by a multiple of its size share a
// colour.
Rgba auto_color(Id id) { return rgba_from_bytes(auto_color_table[id % auto_color_table.size()]); }

std::optional<ResultRange> result_range(const SceneInputs& inputs) {
  if (inputs.view == nullptr) return std::nullopt;
  return result_range(inputs.view->color_mode, inputs.mesh, inputs.case_result);
}

std::optional<ResultRange> result_range(ColorMode mode, const FeMesh* mesh,
                                        const CaseResult* case_result) {
  if (!is_result_color(mode) || mesh == nullptr || case_result == nullptr) return std::nullopt;
  ResultRange range;
  switch (mode) {
    case ColorMode::Uniform:
    case ColorMode::BySection:
    case ColorMode::ByMaterial:
      return std::nullopt;
    case ColorMode::StrainEnergy:
      // Energy is the one quantity already summed up per segment by its helper, so only the finite
      // check remains here.
      for (const auto& [segment, energy] : segment_strain_energy(case_result->elements, *mesh))
        if (std::isfinite(energy)) range.values.emplace_hint(range.values.end(), segment, energy);
      break;
    case ColorMode::VonMises:
      station_extremes(*mesh, *case_result, &Station::sigma_vm, std::greater<>{}, range.values);
      break;
    case ColorMode::SafetyFactor:
      // The smallest factor represents the segment, because the lowest one governs; stress and
      // displacement use the largest value instead.
      station_extremes(*mesh, *case_result, &Station::safety_factor, std::less<>{}, range.values);
      break;
    // Takes the largest translation at the end nodes of the segment's mesh elements. Unlike the
    // station quantities, it asks for a displacement row per node, not for a result row per
    // element.
    case ColorMode::Displacement: {
      const auto& u = case_result->displacements;
      for (const auto& [segment, indices] : mesh->segment_elements) {
        std::optional<double> best;
        for (std::size_t e : indices) {
          if (e >= mesh->elements.size()) continue;
          for (std::size_t n : {mesh->elements[e].n1, mesh->elements[e].n2}) {
            if (n >= u.size()) continue;
            const double m = translation(u[n]);
            if (std::isfinite(m) && (!best || m > *best)) best = m;
          }
        }
        if (best) range.values.emplace_hint(range.values.end(), segment, *best);
      }
      break;
    }
  }
  // Returning here guarantees that the loop below replaces both infinities, since the stored
  // values are finite.
  if (range.values.empty()) return std::nullopt;
  range.min = std::numeric_limits<double>::infinity();
  range.max = -std::numeric_limits<double>::infinity();
  for (const auto& [segment, v] : range.values) {
    range.min = std::min(range.min, v);
    range.max = std::max(range.max, v);
  }
  return range;
}

std::pair<double, double> color_bounds(const ViewState& view,
                                       const std::optional<ResultRange>& range) {
  // A pinned range applies even when there is no result range, and it is passed on as stored.
  if (view.pinned_range) return *view.pinned_range;
  if (range) return {range->min, range->max};
  return {0.0, 1.0};
}

Rgba result_color_ramp(double value, double lo, double hi, ColorMode mode) {
  // Nearly equal bounds give 0.5 without dividing, and reversing leaves 0.5 unchanged. For the
  // safety factor, value 1 between 1 and 5 gives t = 0, reversed to 1, the red end.
  double t = std::abs(hi - lo) < 1e-12 ? 0.5 : (value - lo) / (hi - lo);
  if (mode == ColorMode::SafetyFactor) t = 1.0 - t;
  // Comes after the reversal so that NaN ends up cold in both directions, and before the clamp,
  // which would let NaN through.
  if (std::isnan(t)) t = 0.0;
  // The segment is chosen on the single-precision t, as the rest is computed.
  const float tf = static_cast<float>(std::clamp(t, 0.0, 1.0));
  // Four linear pieces that meet at their borders. Value 150 between 100 and 300 gives t = 0.25
  // and enters the second piece at s = 0: (0.05, 0.8, 0.55), exactly where the first one ends.
  if (tf < 0.25F) {
    const float s = 4.0F * tf;
    return {0.05F, 0.2F + 0.6F * s, 0.85F - 0.3F * s, 1.0F};
  }
  if (tf < 0.5F) {
    const float s = 4.0F * (tf - 0.25F);
    return {0.05F + 0.25F * s, 0.8F, 0.55F - 0.45F * s, 1.0F};
  }
  if (tf < 0.75F) {
    const float s = 4.0F * (tf - 0.5F);
    return {0.3F + 0.65F * s, 0.8F - 0.05F * s, 0.1F, 1.0F};
  }
  const float s = 4.0F * (tf - 0.75F);
  return {0.95F, 0.75F - 0.6F * s, 0.1F - 0.05F * s, 1.0F};
}

Rgba section_color(const Model& model, Id section, bool dark) {
  const Section* s = find_record(model.sections, section);
  // A missing section takes the fixed colour; a preference passed to unassigned_segment_color has
  // no effect here.
  if (s == nullptr) return palette_color(k_unassigned, dark);
  return s->color ? rgba_from_bytes(*s->color) : auto_color(section);
}

// Depends on the id alone, so a material and a colourless section with equal ids look the same.
Rgba material_color(Id material) { return auto_color(material); }

Rgba neutral_segment_color(bool dark) { return palette_color(k_neutral, dark); }

Rgba unassigned_segment_color(const std::optional<Rgb>& preference, bool dark) {
  // A preference is used as it is for dark and light palettes alike; `dark` matters only for the
  // default pair.
  return preference ? rgba_from_bytes(*preference) : palette_color(k_unassigned, dark);
}

}  // namespace talvorn::app
