// Section properties of every shape by closed-form formulas, shape names, and the built-in
// libraries of sections and materials.
#pragma once

#include <string>
#include <vector>

#include "talvorn/core/model.hpp"

namespace talvorn {

/// Area, second moments, torsion, shear areas, moduli and stress points of a shape (mm units).
/// `Custom` returns its stored record. Dimensions are not checked.
SectionProperties section_properties(const SectionShape& shape);

/// Descriptive name of a shape: "Tube Ø42.4×2.5", "Poutre I 100×55 (4.1/5.7)", "Personnalisée"...
std::string default_section_name(const SectionShape& shape);

/// The 24 built-in sections, in library order.
std::vector<Section> default_sections();

/// The 10 built-in materials, in library order.
std::vector<Material> default_materials();

}  // namespace talvorn
