// The calculation report of one solved model: the finished texts of every table and figure, the
// records that cross into the application (captured views, the report's error) and the numbers'
// format.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/recovery.hpp"

namespace talvorn::report {

/// One captured 3D view of the viewport.
struct ReportRender {
  /// Shown under the image and used as its alternative text.
  std::string caption;
  /// The image as "data:image/png;base64,..."; written into the document unchanged.
  std::string src;
  friend bool operator==(const ReportRender&, const ReportRender&) = default;
};

/// Why a report could not be made. `Io` is for the caller's own file write; this library only
/// ever returns `Render`.
struct ReportError {
  enum class Kind { Io, Render };
  Kind kind = Kind::Render;
  /// The operating system's or the template engine's own text.
  std::string detail;
  friend bool operator==(const ReportError&, const ReportError&) = default;
};

/// French whatever the report's language: "Erreur d'écriture du rapport : …" or
/// "Erreur de génération du rapport : …".
std::string report_error_text(const ReportError& error);

/// The texts of the report, one instance per language.
struct ReportLabels {
  std::string_view lang_code;
  std::string_view doc_title;
  std::string_view title;
  std::string_view generated_by;
  std::string_view units_line;
  std::string_view analysis_line;
  std::string_view shear_off;
  std::string_view model_heading;
  std::string_view kpi_nodes;
  std::string_view kpi_segments;
  std::string_view kpi_length;
  std::string_view kpi_mass;
  std::string_view kpi_cases;
  std::string_view sections_heading;
  std::string_view col_section;
  std::string_view col_description;
  std::string_view col_used_by;
  std::string_view seg_suffix;
  std::string_view materials_heading;
  std::string_view col_material;
  std::string_view summary_heading;
  std::string_view col_case;
  std::string_view col_u_max;
  std::string_view col_svm_max;
  std::string_view col_critical;
  std::string_view col_min_sf;
  std::string_view col_residual;
  std::string_view sf_note;
  std::string_view details_heading;
  std::string_view kpi_u_max;
  std::string_view kpi_svm_max;
  std::string_view kpi_min_sf;
  std::string_view kpi_deactivated;
  std::string_view legend_start;
  std::string_view legend_end;
  std::string_view reactions_heading;
  std::string_view col_node;
  std::string_view stressed_heading;
  std::string_view assumptions;
  /// Line of a case solved with no active element.
  std::string_view warning_no_active;
  /// Line of a case solved without the load on joints that no active element touches; the
  /// force (N) and the moment (N·mm) fill its two "{}".
  std::string_view warning_uncarried;
  /// Line of a checked case that did not solve; the solver's reason fills its "{}".
  std::string_view unsolved_case;
};

/// English or French labels.
const ReportLabels& report_labels(bool english);

/// One row of the section table; numbers are finished text.
struct SectionRow {
  std::string name;
  std::string description;
  std::string a;   ///< mm²
  std::string iy;  ///< mm⁴
  std::string iz;  ///< mm⁴
  std::string j;   ///< mm⁴
  std::string wy;  ///< mm³
  /// Segments of the model naming this section, disabled ones included.
  std::uint64_t used_by = 0;
};

/// One row of the material table.
struct MaterialRow {
  std::string name;
  std::string e;    ///< MPa
  std::string nu;
  std::string g;    ///< shear modulus, MPa
  std::string rho;  ///< kg/m³
  std::string fy;   ///< MPa
  /// Segments whose own material is this one.
  std::uint64_t used_by = 0;
};

/// One support reaction: node id, forces in N, moments in N·mm, global axes.
struct ReactionRow {
  std::string node;
  std::string fx, fy, fz, mx, my, mz;
};

/// One of a case's most stressed segments, with the forces at its most stressed station.
struct StressedSegmentRow {
  std::string segment;
  std::string section;
  std::string n;  ///< N
  std::string v;  ///< resultant shear, N
  std::string t;  ///< |torque|, N·mm
  std::string m;  ///< resultant bending moment, N·mm
  std::string von_mises;      ///< peak, MPa
  std::string safety_factor;  ///< lowest over the segment
  std::string sf_class;       ///< "ok", "warn" or "bad"
};

/// One solved load case.
struct CaseBlock {
  std::string name;
  std::string max_displacement;  ///< mm
  std::string max_von_mises;     ///< MPa
  std::string critical_segment;  ///< segment id, or "—"
  std::string min_safety_factor;
  std::string sf_class;
  std::string residual_force;  ///< |ΣF|, N
  /// SVG markup of the deformed case.
  std::string svg;
  std::vector<ReactionRow> reactions;
  /// At most 10, most stressed first.
  std::vector<StressedSegmentRow> stressed;
  std::uint64_t deactivated_count = 0;
  /// What makes the case's figures misleading (no active element, load that nothing carries);
  /// empty for a sound case. A case with a warning never has the "ok" class.
  std::string warning;
};

/// A checked case that did not solve: a line of the summary, with the solver's reason.
struct UnsolvedRow {
  std::string name;
  /// The report's label with the reason, French as the solver words it ("Non résolu : aucun
  /// appui").
  std::string reason;
};

/// Everything the report shows, as finished text, for the template.
struct CalcReportPage {
  const ReportLabels& labels;
  std::string model_name{};
  std::string date{};
  bool shear_deformation = true;
  std::uint64_t node_count = 0;
  std::uint64_t segment_count = 0;
  std::uint64_t solved_count = 0;
  std::string total_length{};  ///< m, with the digits it needs (`length_text`)
  std::string frame_mass{};    ///< kg
  /// SVG markup of the undeformed frame.
  std::string overview_svg{};
  std::vector<ReportRender> renders{};
  std::vector<SectionRow> sections{};
  std::vector<MaterialRow> materials{};
  std::vector<CaseBlock> cases{};
  /// The checked cases that did not solve, ascending case id, after the solved ones.
  std::vector<UnsolvedRow> unsolved{};
};

/// Working record of one segment while its peak stress is looked for.
struct SegmentPeak {
  Id segment = 0;
  double peak_von_mises = 0.0;  ///< MPa
  double min_safety_factor = 0.0;
  double n = 0.0;  ///< N
  double v = 0.0;  ///< N
  double t = 0.0;  ///< N·mm
  double m = 0.0;  ///< N·mm
};

/// The model name shown in the report, from the path of the report's file: its stem with every
/// "_rapport" taken out; "Modèle" when the path names no file.
std::string report_stem(std::string_view path);

/// The report's number form: "0", scientific with three decimals (1.235e6, 4.000e-3) for
/// |x| >= 1e6 or |x| < 0.01, no decimals from 100, else two decimals; "inf", "-inf", "NaN".
std::string format_report_number(double x);

/// A length in metres to the millimetre, trailing zeros dropped but one decimal kept (0.15,
/// 12.0, 1.235); below one millimetre, to the micrometre (0.0005).
std::string length_text(double metres);

/// "dd/mm/yyyy hh:mm UTC"; instants before 1970 count as 1970-01-01 00:00.
std::string report_date_line(std::chrono::system_clock::time_point when);

/// "ok" from 2, "warn" from 1, else "bad" (NaN included).
std::string_view safety_factor_class(double safety_factor);

/// The most stressed segments of one case, at most 10, highest peak first.
std::vector<SegmentPeak> most_stressed_segments(const CaseResult& result, const FeMesh& mesh);

/// The whole HTML document of the report of `results` on `model`. `now` gives the date line.
/// `model_name` is the project's name; it and every record's name longer than 200 characters
/// are shortened, with an ellipsis. Reactions and forces below the round-off of their column print as 0.
/// Needs results solved on the model's current revision, and every segment's end nodes present.
tl::expected<std::string, ReportError> write_calc_report(
    const Model& model, const StaticResults& results, const std::string& model_name,
    bool english, std::vector<ReportRender> renders,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace talvorn::report
