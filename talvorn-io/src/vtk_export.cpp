/*
 * Turns one computed load case into the text of a VTK unstructured grid, and a list of such files
 * into a collection that indexes them. The grid writer first checks that mesh and result have
 * matching sizes, then emits points, cells, point data and cell data into one growing buffer that
 * it hands over at the end. Nodes and elements keep their mesh order throughout, because the
 * arrays are tied together by position alone. Numbers pass through one formatter and names through
 * one escaper, so unusual values cannot break the file.
 */
#include "talvorn/io/vtk_export.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "talvorn/core/numeric.hpp"

#include "talvorn/core/utf8.hpp"

namespace talvorn::io {
namespace {

// An XML comment may not hold "--": spread such hyphens apart so that the file stays well formed.
std::string comment_safe(std::string text) {
  // Comparing with the last character written, not the last one read, also handles longer runs:
  // "a---b" becomes "a- - -b". A single hyphen at the end stays, so the caller must put something
  // between this text and the closing mark.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '-' && !out.empty() && out.back() == '-') out += ' ';
    out += c;
  }
  return out;
}

// Collects the file text line by line. The array helpers write complete elements at a fixed depth,
// while the enclosing tags are opened and closed by the caller, in matching order.
class VtuText {
 public:
  // The indent must not be negative: the cast would turn it into a huge count.
  void line(int indent, std::string_view text) {
    out_.append(static_cast<std::size_t>(indent), ' ');
    out_ += text;
    out_ += '\n';
  }
  void vector_array(std::string_view name, const std::vector<std::array<double, 3>>& items) {
    line(8, fmt::format(R"(<DataArray type="Float64" Name="{}" NumberOfComponents="3" format="ascii">)",
                        name));
    for (const auto& v : items) {
      line(10, fmt::format("{} {} {}", vtk_real(v[0]), vtk_real(v[1]), vtk_real(v[2])));
    }
    line(8, "</DataArray>");
  }
  void real_array(std::string_view name, const std::vector<double>& items) {
    line(8, fmt::format(R"(<DataArray type="Float64" Name="{}" format="ascii">)", name));
    for (double v : items) line(10, vtk_real(v));
    line(8, "</DataArray>");
  }
  template <class Int>
  void int_array(std::string_view name, const std::vector<Int>& items) {
    line(8, fmt::format(R"(<DataArray type="Int64" Name="{}" format="ascii">)", name));
    for (Int v : items) line(10, fmt::format("{}", v));
    line(8, "</DataArray>");
  }
  // Moves the buffer out, so this is the last call on the object.
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Kept value of an internal force: the first station of strictly greatest magnitude wins. A
// station that is not a number makes the cell not a number rather than being passed over.
double signed_extreme(const ElementResult& r, double Station::*field) {
  // The sign is kept and ties go to the earlier station: -5, 3, 5 gives -5. With no stations the
  // result is 0.
  double kept = 0.0;
  for (const Station& s : r.stations) {
    if (std::isnan(s.*field)) return s.*field;
    if (std::fabs(s.*field) > std::fabs(kept)) kept = s.*field;
  }
  return kept;
}

// Plain maximum (or minimum) over the stations, not-a-number winning as above.
double station_extreme(const ElementResult& r, double Station::*field, bool greatest) {
  // Starting from the first station, not from 0, keeps a minimum right: factors 2.5 and 1.8 give
  // 1.8, where a start at 0 would give 0. The list must therefore hold at least one station.
  double kept = r.stations.front().*field;
  for (const Station& s : r.stations) {
    if (std::isnan(s.*field)) return s.*field;
    kept = greatest ? std::max(kept, s.*field) : std::min(kept, s.*field);
  }
  return kept;
}

// Ids are unsigned 64-bit; the Int64 arrays saturate rather than wrap to negative values.
std::int64_t as_int64(Id id) {
  constexpr auto max = static_cast<Id>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(id > max ? max : id);
}

}  // namespace

// Infinities become the largest finite double of the same sign, about 1.8e308, so that readers get
// an ordinary number; NaN stays visible as such.
std::string vtk_real(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) {
    v = v > 0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
  }
  return format_plain_shortest(v);
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_utf8(text, [&out](long cp, std::string_view bytes) {
    // XML 1.0 holds no control character but tab, line feed and carriage return, not even as a
    // character reference, nor U+FFFE and U+FFFF; those and bytes that are not UTF-8 become
    // U+FFFD, so that any name gives a well-formed file.
    const bool allowed = cp == 0x09 || cp == 0x0A || cp == 0x0D || (cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF);
    // A malformed byte arrives as -1, which fails every test above, so it needs no branch of its
    // own.
    if (!allowed) {
      out += "\xEF\xBF\xBD";
      return;
    }
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += bytes;
    }
  });
  return out;
}

tl::expected<std::string, std::string> write_vtu(const Model& model, const FeMesh& mesh,
                                                 const CaseResult& result,
                                                 std::string_view case_name) {
  const std::size_t n_points = mesh.nodes.size();
  const std::size_t n_cells = mesh.elements.size();
  const tl::unexpected<std::string> mismatch("Les résultats ne correspondent pas à ce maillage — "
                                             "recalculer.");
  // The loops below index results by mesh position without further checks, so sizes and end nodes
  // are settled before anything is written.
  if (result.elements.size() != n_cells || result.displacements.size() != n_points) return mismatch;
  for (const MeshElement& e : mesh.elements)
    if (e.n1 >= n_points || e.n2 >= n_points) return mismatch;

  VtuText x;
  x.line(0, R"(<?xml version="1.0"?>)");
  x.line(0, fmt::format("<!-- Talvorn 0.55.1 — cas « {} » — mm, N, MPa -->",
                        comment_safe(xml_escape(case_name))));
  x.line(0, R"(<VTKFile type="UnstructuredGrid" version="0.1" byte_order="LittleEndian">)");
  x.line(2, "<UnstructuredGrid>");
  x.line(4, fmt::format(R"(<Piece NumberOfPoints="{}" NumberOfCells="{}">)", n_points, n_cells));

  x.line(6, "<Points>");
  x.line(8, R"(<DataArray type="Float64" NumberOfComponents="3" format="ascii">)");
  // The position of a node in this list is the index that the connectivity and the point arrays
  // refer to.
  for (const Vec3& p : mesh.nodes) {
    x.line(10, fmt::format("{} {} {}", vtk_real(p[0]), vtk_real(p[1]), vtk_real(p[2])));
  }
  x.line(8, "</DataArray>");
  x.line(6, "</Points>");

  x.line(6, "<Cells>");
  x.line(8, R"(<DataArray type="Int64" Name="connectivity" format="ascii">)");
  for (const MeshElement& e : mesh.elements) x.line(10, fmt::format("{} {}", e.n1, e.n2));
  x.line(8, "</DataArray>");
  x.line(8, R"(<DataArray type="Int64" Name="offsets" format="ascii">)");
  // An offset is the end of the cell's entries in the connectivity list, not their start: with two
  // nodes per cell, 2, 4, 6.
  for (std::size_t i = 0; i < n_cells; ++i) x.line(10, std::to_string(2 * (i + 1)));
  x.line(8, "</DataArray>");
  x.line(8, R"(<DataArray type="UInt8" Name="types" format="ascii">)");
  for (std::size_t i = 0; i < n_cells; ++i) x.line(10, "3");
  x.line(8, "</DataArray>");
  x.line(6, "</Cells>");

  // Spreads the sparse reactions over all nodes, since point data needs one row per point. Nodes
  // without a reaction stay at zero, a reaction whose node is not in the mesh is passed over, and
  // a second one for the same node replaces the first.
  std::vector<std::array<double, 6>> reactions(n_points, std::array<double, 6>{});
  for (const Reaction& r : result.reactions) {
    const auto it = mesh.node_index.find(r.node);
    if (it == mesh.node_index.end()) continue;
    if (it->second >= n_points) return mismatch;
    reactions[it->second] = r.values;
  }

  std::vector<std::array<double, 3>> displacement, rotation, force, moment;
  std::vector<double> magnitude;
  for (const auto& row : result.displacements) {
    displacement.push_back({row[0], row[1], row[2]});
    magnitude.push_back(std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]));
    rotation.push_back({row[3], row[4], row[5]});
  }
  for (const auto& row : reactions) {
    force.push_back({row[0], row[1], row[2]});
    moment.push_back({row[3], row[4], row[5]});
  }
  // The attributes select the default arrays by name, so they must match the names written below.
  x.line(6, R"(<PointData Vectors="displacement" Scalars="displacement_magnitude">)");
  x.vector_array("displacement", displacement);
  x.real_array("displacement_magnitude", magnitude);
  x.vector_array("rotation", rotation);
  x.vector_array("reaction_force", force);
  x.vector_array("reaction_moment", moment);
  x.line(6, "</PointData>");

  std::array<std::vector<double>, 8> cell_reals;
  std::vector<std::int64_t> segment_id, section_id, active;
  for (std::size_t i = 0; i < n_cells; ++i) {
    const MeshElement& e = mesh.elements[i];
    const std::optional<ElementResult>& r = result.elements[i];
    // An element without a result still writes zeros to keep one value per cell. Its safety factor
    // of 0 is thus no computed value; the "active" array tells the two cases apart.
    std::array<double, 8> v{};
    if (r) {
      // The order must match k_cell_names below, as values and names are paired by index. Stress
      // keeps its maximum and the safety factor its minimum, the worst station in both cases.
      v = {station_extreme(*r, &Station::sigma_vm, true),
           station_extreme(*r, &Station::safety_factor, false),
           signed_extreme(*r, &Station::n),
           signed_extreme(*r, &Station::vy),
           signed_extreme(*r, &Station::vz),
           signed_extreme(*r, &Station::t),
           signed_extreme(*r, &Station::my),
           signed_extreme(*r, &Station::mz)};
    }
    for (std::size_t k = 0; k < v.size(); ++k) cell_reals[k].push_back(v[k]);
    segment_id.push_back(as_int64(e.segment));
    const Segment* seg = find_record(model.segments, e.segment);
    // -1 marks a segment that is not in the model or has no section; as_int64 never returns a
    // negative value, so it cannot clash with an id.
    section_id.push_back(seg && seg->section ? as_int64(*seg->section) : -1);
    active.push_back(r ? 1 : 0);
  }
  static constexpr std::array<const char*, 8> k_cell_names{"sigma_vm", "safety_factor", "N",  "Vy",
                                                           "Vz",       "T",             "My", "Mz"};
  x.line(6, R"(<CellData Scalars="sigma_vm">)");
  for (std::size_t k = 0; k < k_cell_names.size(); ++k) x.real_array(k_cell_names[k], cell_reals[k]);
  x.int_array("segment_id", segment_id);
  x.int_array("section_id", section_id);
  x.int_array("active", active);
  x.line(6, "</CellData>");

  x.line(4, "</Piece>");
  x.line(2, "</UnstructuredGrid>");
  x.line(0, "</VTKFile>");
  return x.take();
}

std::string write_pvd_collection(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  out += "<?xml version=\"1.0\"?>\n";
  out += "<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"LittleEndian\">\n";
  out += "  <Collection>\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The position in the list serves as the time step, so the third entry gets 2 and the order of
    // the entries is the order of the steps. In each pair the name comes first and the file
    // second.
    out += fmt::format(R"(    <DataSet timestep="{}" group="" part="0" name="{}" file="{}"/>)", i,
                       xml_escape(entries[i].first), xml_escape(entries[i].second));
    out += '\n';
  }
  out += "  </Collection>\n";
  out += "</VTKFile>\n";
  return out;
}

}  // namespace talvorn::io
