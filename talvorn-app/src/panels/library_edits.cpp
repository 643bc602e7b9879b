/*
 * Edits the model's sections and materials, and prepares the texts and field limits for showing
 * them. Each function that takes an EditScope calls push_undo before its first change, and the
 * deletions check beforehand, so a refused one adds no undo step. The other functions leave the
 * model alone, but dimension_fields returns pointers through which a shape can be changed.
 */
#include "panels/library_edits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "commands/edit_scope.hpp"
#include "talvorn/core/section.hpp"
#include "commands/undo.hpp"

namespace talvorn::app {

namespace {

// An index past the end gives the last entry: index 9 in a list of 5 gives entry 4. For an empty
// list size() - 1 wraps to the largest value and at() throws. The reference points into the list,
// which must outlive it.
template <class T>
const T& clamped_entry(const std::vector<T>& list, std::size_t index) {
  return list.at(std::min(index, list.size() - 1));
}

/// The field's fixed range [min, max] narrowed by the bounds the other dimensions set; when they
/// leave no room (a stored shape already out of proportion), the fixed bound nearest to them.
DimensionRange narrowed(double min, double max, double lower, double upper) {
  const double lo = std::max(min, lower);
  const double hi = std::min(max, upper);
  if (lo <= hi) return {lo, hi};
  // Reached when the bounds cross. A tube thickness of 1200 asks for a diameter of at least 2400,
  // above the maximum, so the range is {2000, 2000}; a diameter of 0.1 allows a thickness of 0.05,
  // below the minimum, so it is {0.1, 0.1}.
  if (lower > max) return {max, max};
  return {min, min};
}

}  // namespace

Id add_library_section(const EditScope& edit, std::size_t index) {
  const std::vector<Section> library = default_sections();
  const Section& entry = clamped_entry(library, index);
  push_undo(edit);
  Section section;
  section.name = entry.name;
  section.shape = entry.shape;
  // The library gives only name and shape; the material is the document's default and stays empty
  // when none is set.
  section.material = edit.doc.model.settings.default_material;
  return add_section(edit.doc.model, section);
}

Id add_library_material(const EditScope& edit, std::size_t index) {
  const std::vector<Material> library = default_materials();
  const Material& entry = clamped_entry(library, index);
  push_undo(edit);
  // Takes the current id and moves the counter past it, so the next record to draw from it gets
  // another.
  const Id id = edit.doc.model.next_id++;
  edit.doc.model.materials.emplace(id, entry);
  edit.doc.model.revision += 1;
  return id;
}

bool section_in_use(const Model& model, Id section) {
  return std::any_of(model.segments.begin(), model.segments.end(),
                     [&](const auto& entry) { return entry.second.section == section; });
}

// Only segments count as users. A section naming the material does not block its deletion;
// delete_material clears that link instead.
bool material_in_use(const Model& model, Id material) {
  return std::any_of(model.segments.begin(), model.segments.end(),
                     [&](const auto& entry) { return entry.second.material == material; });
}

bool delete_section(const EditScope& edit, Id section) {
  if (!edit.doc.model.sections.contains(section) || section_in_use(edit.doc.model, section))
    return false;
  push_undo(edit);
  edit.doc.model.sections.erase(section);
  return true;
}

bool delete_material(const EditScope& edit, Id material) {
  if (!edit.doc.model.materials.contains(material) || material_in_use(edit.doc.model, material)) {
    return false;
  }
  push_undo(edit);
  // add_library_section copies this default into new sections, so a leftover id would spread to
  // them.
  if (edit.doc.model.settings.default_material == material)
    edit.doc.model.settings.default_material.reset();
  // A section keeps no link to a material that is gone: it would come back to life under the
  // same id in nothing, and be handed to segments together with the section.
  for (auto& [id, section] : edit.doc.model.sections) {
    if (section.material == material) section.material.reset();
  }
  edit.doc.model.materials.erase(material);
  return true;
}

void set_default_material(const EditScope& edit, std::optional<Id> material) {
  push_undo(edit);
  edit.doc.model.settings.default_material = material;
}

// Zero must leave early, since its logarithm is minus infinity and has no int value. Otherwise the
// floor gives the exponent: 0.05 has -2 and becomes "5.000e-2".
std::string scientific_text(double value) {
  if (value == 0.0 || !std::isfinite(value)) return fmt::format("{:.3f}e0", value);
  int exponent = static_cast<int>(std::floor(std::log10(std::abs(value))));
  double mantissa = value / std::pow(10.0, exponent);
  // Rounding may carry the mantissa to 10.000.
  if (std::abs(std::round(mantissa * 1000.0)) >= 10000.0) {
    // For 9999.7 the mantissa 9.9997 would print as 10.000e3; the shift gives "1.000e4".
    exponent += 1;
    mantissa /= 10.0;
  }
  return fmt::format("{:.3f}e{}", mantissa, exponent);
}

// Uses the isotropic relation G = E / (2(1 + ν)): 210000 MPa and 0.3 give 80769 MPa.
std::string shear_modulus_text(const Material& material) {
  return fmt::format("G = {:.0f} MPa", material.e / (2.0 * (1.0 + material.nu)));
}

std::vector<std::string> section_property_values(const SectionProperties& p) {
  return {fmt::format("A = {:.0f} mm²", p.a), fmt::format("Iy = {} mm⁴", scientific_text(p.iy)),
          fmt::format("Wy = {} mm³", scientific_text(p.wy)),
          fmt::format("J = {} mm⁴", scientific_text(p.j))};
}

// Fills lines greedily and never splits a value, so one wider than the width gets a line to
// itself. Counting characters with width 9 and separator ", ", the values aaaa, bbbb and cc give
// "aaaa" and "bbbb, cc"; the separator is dropped at a break.
std::vector<std::string> wrap_between_values(
    const std::vector<std::string>& values, std::string_view separator, float width,
    const std::function<float(std::string_view)>& measure) {
  std::vector<std::string> lines;
  for (const std::string& value : values) {
    if (!lines.empty()) {
      std::string longer = fmt::format("{}{}{}", lines.back(), separator, value);
      if (measure(longer) <= width) {
        lines.back() = std::move(longer);
        continue;
      }
    }
    lines.push_back(value);
  }
  return lines;
}

// The fields point into the shape, so they hold only while it lives and keeps the same
// alternative. The ranges come from the present dimensions and must be rebuilt after one changes.
std::vector<DimensionField> dimension_fields(SectionShape& shape) {
  // Stands for no upper bound; narrowed then keeps the fixed maximum.
  constexpr double inf = 1e300;
  std::vector<DimensionField> fields;
  if (auto* tube = std::get_if<RoundTube>(&shape)) {
    fields.push_back(
        {"Ø extérieur [mm]", "Outer Ø [mm]", &tube->d, narrowed(1, 2000, 2 * tube->t, inf)});
    fields.push_back(
        {"Épaisseur [mm]", "Thickness [mm]", &tube->t, narrowed(0.1, 100, 0, tube->d / 2)});
  } else if (auto* bar = std::get_if<RoundBar>(&shape)) {
    fields.push_back({"Ø [mm]", "Ø [mm]", &bar->d, {0.5, 2000}});
  } else if (auto* box = std::get_if<RectTube>(&shape)) {
    fields.push_back(
        {"Hauteur h [mm]", "Height h [mm]", &box->h, narrowed(1, 3000, 2 * box->t, inf)});
    fields.push_back(
        {"Largeur b [mm]", "Width b [mm]", &box->b, narrowed(1, 3000, 2 * box->t, inf)});
    // The smaller side sets the limit: 60 by 40 allows a wall of up to 20.
    fields.push_back({"Épaisseur [mm]", "Thickness [mm]", &box->t,
                      narrowed(0.1, 100, 0, std::min(box->h, box->b) / 2)});
  } else if (auto* block = std::get_if<RectBar>(&shape)) {
    fields.push_back({"Hauteur h [mm]", "Height h [mm]", &block->h, {0.5, 3000}});
    fields.push_back({"Largeur b [mm]", "Width b [mm]", &block->b, {0.5, 3000}});
  } else if (auto* beam = std::get_if<IBeam>(&shape)) {
    // The two flanges must fit in the height and the web in the width: with tf = 10 the height
    // starts at 20, and with h = 120 the flange stops at 60.
    fields.push_back(
        {"Hauteur h [mm]", "Height h [mm]", &beam->h, narrowed(10, 3000, 2 * beam->tf, inf)});
    fields.push_back(
        {"Largeur b [mm]", "Width b [mm]", &beam->b, narrowed(5, 1000, beam->tw, inf)});
    fields.push_back({"Âme tw [mm]", "Web tw [mm]", &beam->tw, narrowed(0.5, 100, 0, beam->b)});
    fields.push_back(
        {"Semelle tf [mm]", "Flange tf [mm]", &beam->tf, narrowed(0.5, 100, 0, beam->h / 2)});
  }
  return fields;
}

}  // namespace talvorn::app
