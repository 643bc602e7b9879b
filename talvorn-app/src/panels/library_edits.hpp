// The edits of the Library tab over the model's sections and materials, apart from the widgets
// so that each can be run and checked on its own.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "talvorn/core/model.hpp"

namespace talvorn::app {

struct EditScope;

/// Adds a copy of built-in section `index` (clamped to the last entry) with the default material
/// as its linked material, after an undo snapshot; returns the new id.
Id add_library_section(const EditScope& edit, std::size_t index);
/// Adds a copy of built-in material `index` (clamped to the last entry) after an undo snapshot.
Id add_library_material(const EditScope& edit, std::size_t index);
/// Whether a segment uses the section / the material.
bool section_in_use(const Model& model, Id section);
bool material_in_use(const Model& model, Id material);
/// Removes a section no segment uses, after an undo snapshot; false (and no change) when it is
/// missing or in use.
bool delete_section(const EditScope& edit, Id section);
/// Removes a material no segment uses, after an undo snapshot: the default setting and the
/// sections linked to it let go of it. False (and no change) when it is missing or in use.
bool delete_material(const EditScope& edit, Id material);
/// Makes `material` the default material, or clears the default; with an undo snapshot.
void set_default_material(const EditScope& edit, std::optional<Id> material);

/// Three decimals of mantissa, a lower-case "e" and a bare exponent: 2.535e3, 1.230e-3.
std::string scientific_text(double value);
/// "G = 80769 MPa": the shear modulus E / (2 (1 + ν)) with no decimals.
std::string shear_modulus_text(const Material& material);
/// The computed properties shown under a section's fields, one text per value, in order:
/// "A = 313 mm²", "Iy = 6.261e4 mm⁴", "Wy = 2.953e3 mm³", "J = 1.252e5 mm⁴".
std::vector<std::string> section_property_values(const SectionProperties& properties);
/// Lays `values` out in lines `width` wide, joined by `separator` within a line and broken only
/// between two values, never inside one; `measure` gives the width of a text. A value wider than
/// the line has a line of its own.
std::vector<std::string> wrap_between_values(
    const std::vector<std::string>& values, std::string_view separator, float width,
    const std::function<float(std::string_view)>& measure);

/// Closed range of a dimension field.
struct DimensionRange {
  double min = 0.0;
  double max = 0.0;
};
/// A dimension field of a shape: its label and where it writes.
struct DimensionField {
  const char* label_fr;
  const char* label_en;
  double* value;
  DimensionRange range;
};
/// The dimension fields of a shape in display order (none for a custom shape), each with the
/// range an edit may reach: the fixed range of the field narrowed so that walls stay within half
/// the outer dimensions they sit in (a web within the flange width), whatever the stored values.
std::vector<DimensionField> dimension_fields(SectionShape& shape);

}  // namespace talvorn::app
