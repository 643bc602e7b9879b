// Section properties of every shape by closed-form formulas, shape names, and the built-in
// libraries of sections and materials.
#pragma once

#include <array>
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

/// Categorical colours of sections and materials that carry none, indexed by id modulo 8: the
/// viewport's by-section and by-material colourings and the exported files use the same ones.
inline constexpr std::array<Rgb, 8> auto_color_table{{{0x5C, 0x8A, 0xDB},
                                                      {0xDB, 0x99, 0x40},
                                                      {0x6B, 0xC2, 0x70},
                                                      {0xCC, 0x6B, 0xB8},
                                                      {0x59, 0xBD, 0xC2},
                                                      {0xD1, 0xBF, 0x52},
                                                      {0xA6, 0x7A, 0x57},
                                                      {0x8C, 0x94, 0xCC}}};

}  // namespace talvorn
