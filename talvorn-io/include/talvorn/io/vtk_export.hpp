// Results of one solved load case as a VTK XML UnstructuredGrid (.vtu) for ParaView, and the
// collection (.pvd) that lists the per-case files as the steps of a series.
#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/recovery.hpp"

namespace talvorn::io {

/// One .vtu document: mesh nodes as points, beam elements as line cells; displacements,
/// rotations and reactions per point; stresses, safety factor and internal forces per cell.
/// Units mm, N, N·mm, MPa. A `result` that was not solved on `mesh` (other counts of nodes or
/// elements) gives the French error "Les résultats ne correspondent pas à ce maillage —
/// recalculer." instead of a file.
tl::expected<std::string, std::string> write_vtu(const Model& model, const FeMesh& mesh,
                                                 const CaseResult& result,
                                                 std::string_view case_name);

/// The .pvd collection; `entries` holds (name, file) pairs, one data set each, in order.
std::string write_pvd_collection(const std::vector<std::pair<std::string, std::string>>& entries);

/// Text safe inside XML content and attribute values (& < > " ' replaced by entities); control
/// characters XML cannot hold and bytes that are not UTF-8 become U+FFFD.
std::string xml_escape(std::string_view text);

/// The number form of both documents: shortest round-trip decimal, plain notation (1, 0.5, -0).
/// NaN is written "NaN", which VTK reads back as not-a-number; an infinity has no form VTK reads
/// reliably and is written as the largest finite value of its sign.
std::string vtk_real(double v);

}  // namespace talvorn::io
