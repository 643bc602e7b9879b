/*
 * Turns a solved model into the HTML calculation report. write_calc_report rebuilds the mesh,
 * fills a CalcReportPage with finished text and hands it to render_calc_report, so rounding, units
 * and safety classes are settled here and not in the template. case_block prepares one solved
 * case: its warning first, then the figures, the drawing, the reactions and the rows from
 * most_stressed_segments. Results are matched to mesh elements by index alone, so they must have
 * been solved on this same model. The remaining functions shape numbers, names and dates.
 */
#include "talvorn/report/calc_report.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>

#include "number_text.hpp"
#include "talvorn/core/mesh.hpp"
#include "talvorn/core/section.hpp"
#include "talvorn/core/utf8.hpp"
#include "talvorn/report/calc_template.hpp"
#include "talvorn/report/svg_view.hpp"

namespace talvorn::report {
namespace {

// Size of each drawing in SVG user units, shared by the overview and the case views.
constexpr std::uint32_t k_view_width = 640;
constexpr std::uint32_t k_view_height = 420;
constexpr std::size_t k_stressed_rows = 10;
/// Typical size of a report with a couple of cases; saves the first reallocations.
constexpr std::size_t k_report_reserve = 6846;

// Both signs separate on every platform, so a Windows path gives the same name elsewhere.
bool is_separator(char c) { return c == '/' || c == '\\'; }

/// The last component of `path` when it names a file or folder: not a root, a drive, "." or "..".
std::optional<std::string_view> last_name(std::string_view path) {
  // A drive prefix ("C:") belongs to no component.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    path.remove_prefix(2);
  // Works from the end: drops trailing separators, cuts off the last component, and tries again
  // when that is ".". For "a/b/." the first turn finds "." and leaves "a/b/", the second returns
  // "b".
  while (!path.empty()) {
    while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
    std::size_t start = path.size();
    while (start > 0 && !is_separator(path[start - 1])) --start;
    const std::string_view name = path.substr(start);
    if (name == ".") {
      // "a/." names a; a lone "." names nothing.
      if (start == 0) return std::nullopt;
      path = path.substr(0, start);
      continue;
    }
    // The name is empty when the path was nothing but separators, as for a root. What ".." refers
    // to cannot be told from the text.
    if (name.empty() || name == "..") return std::nullopt;
    return name;
  }
  // Reached for a path that is empty from the start or holds only a drive prefix, such as "C:".
  return std::nullopt;
}

std::string_view file_stem(std::string_view name) {
  if (name == "..") return name;
  const std::size_t dot = name.rfind('.');
  // Only the last extension is cut: "a.tar.gz" gives "a.tar". A name whose only dot comes first,
  // like ".profile", has no extension and stays whole.
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string without_rapport(std::string_view stem) {
  constexpr std::string_view k_tag = "_rapport";
  std::string out;
  std::size_t i = 0;
  // Copies the text between the tags in a single pass: "x_rapport_v2" gives "x_v2", and two tags
  // in a row both go.
  while (i < stem.size()) {
    const std::size_t at = stem.find(k_tag, i);
    if (at == std::string_view::npos) break;
    out.append(stem.substr(i, at - i));
    i = at + k_tag.size();
  }
  // The text after the last tag, or the whole stem when there is none. When the stem ends with the
  // tag, i equals its size, a position substr accepts and answers with an empty tail.
  out.append(stem.substr(std::min(i, stem.size())));
  return out;
}

std::vector<SectionRow> section_rows(const Model& model) {
  std::vector<SectionRow> rows;
  for (const auto& [id, section] : model.sections) {
    const SectionProperties p = section_properties(section.shape);
    SectionRow row{shown_name(section.name),
                   default_section_name(section.shape),
                   format_report_number(p.a),
                   format_report_number(p.iy),
                   format_report_number(p.iz),
                   format_report_number(p.j),
                   format_report_number(p.wy),
                   0};
    // Runs through all segments for each section. A segment without a section equals no id and is
    // counted nowhere.
    for (const auto& [sid, segment] : model.segments)
      if (segment.section == id) ++row.used_by;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<MaterialRow> material_rows(const Model& model) {
  std::vector<MaterialRow> rows;
  for (const auto& [id, m] : model.materials) {
    // The shear modulus follows from the isotropic relation E / (2(1 + nu)): 210000 MPa with 0.3
    // gives 80769. Density is held in t/mm³, and the factor 1e12 turns it into kg/m³, so 7.85e-9
    // becomes 7850.
    MaterialRow row{shown_name(m.name),
                    format_report_number(m.e),
                    detail::fixed(m.nu, 2),
                    format_report_number(m.e / ((m.nu + 1.0) * 2.0)),
                    detail::fixed(m.density * 1e12, 0),
                    format_report_number(m.fy),
                    0};
    for (const auto& [sid, segment] : model.segments)
      if (segment.material == id) ++row.used_by;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Below this fraction of the scale of its column, a value is the round-off of the solution.
constexpr double k_round_off = 1e-9;

// Scales of the force and moment columns of one table: the largest force and the largest moment,
// each also reached through the other by the size of the model (a frame carrying only moments has
// round-off reactions in its force columns, and the other way round).
struct ColumnScales {
  double force = 0.0;   ///< N
  double moment = 0.0;  ///< N·mm
};
ColumnScales column_scales(double largest_force, double largest_moment, double model_size) {
  ColumnScales s{largest_force, largest_moment};
  // Without a usable size the two scales stay apart, which also avoids dividing by zero.
  if (model_size > 0.0 && std::isfinite(model_size)) {
    // With no force, a moment of 1e6 N·mm and a size of 5000 mm, the force scale becomes 200 N, so
    // forces up to 2e-7 N count as round-off. Both lines use the arguments, not the scales already
    // raised, so their order does not matter.
    s.force = std::max(s.force, largest_moment / model_size);
    s.moment = std::max(s.moment, largest_force * model_size);
  }
  return s;
}

// A column's number, with its round-off printed as 0 (never "-0").
std::string column_number(double x, double scale) {
  // At a scale of 1000 anything up to 1e-6 prints as 0, while 0.004 still prints as 4.000e-3.
  // Infinite and NaN values skip this test and stay visible in the table.
  if (std::isfinite(x) && std::fabs(x) <= k_round_off * scale) return "0";
  return format_report_number(x);
}

double model_size(const Model& model) {
  const auto box = model_bounds(model);
  // A model without bounds has size 0, which column_scales takes as unknown.
  if (!box) return 0.0;
  const double dx = box->max[0] - box->min[0], dy = box->max[1] - box->min[1],
               dz = box->max[2] - box->min[2];
  // Diagonal of the bounding box: 3000 by 4000 mm in a plane gives 5000.
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The largest finite magnitude of `values`, 0 for none.
double largest(std::initializer_list<double> values) {
  // Skipping infinite values matters to the caller: an infinite scale would turn every finite
  // number of the column into 0.
  double out = 0.0;
  for (const double v : values)
    if (std::isfinite(v)) out = std::max(out, std::fabs(v));
  return out;
}

// `label` with its one "{}" replaced by `value`.
std::string fill_placeholder(std::string_view label, std::string_view value) {
  const std::size_t at = label.find("{}");
  // A label without the placeholder is returned as it stands, and the value is not shown.
  if (at == std::string_view::npos) return std::string(label);
  std::string text(label.substr(0, at));
  text += value;
  // The value is never searched again, so braces inside a solver's reason stay as they are.
  text += label.substr(at + 2);
  return text;
}

// The case's warning in the report's language; empty for a sound case.
std::string case_warning(const ReportLabels& labels, const CaseResult& result) {
  std::string text;
  if (result.no_active_element) text = labels.warning_no_active;
  // One of the two is enough; the sentence then shows both, the other as 0. It can follow the
  // warning about missing active elements, hence the space.
  if (result.uncarried_force > 0.0 || result.uncarried_moment > 0.0) {
    if (!text.empty()) text += ' ';
    // The label's two "{}" take the force and the moment, in that order.
    const std::string values[2] = {format_report_number(result.uncarried_force),
                                   format_report_number(result.uncarried_moment)};
    // Shrinks from the front as placeholders are used up, so the second search cannot find
    // anything inside the first value.
    std::string_view rest = labels.warning_uncarried;
    for (const std::string& value : values) {
      const std::size_t at = rest.find("{}");
      // With too few placeholders the leftover values are dropped, and the rest of the label is
      // still added after the loop.
      if (at == std::string_view::npos) break;
      text += rest.substr(0, at);
      text += value;
      rest.remove_prefix(at + 2);
    }
    text += rest;
  }
  return text;
}

// A case solved without part of its load, or with nothing to carry it, is never called safe.
std::string_view guarded_class(std::string_view cls, bool warned) {
  // Only "ok" is lowered. "warn" and "bad" pass unchanged, so a warning cannot improve a class.
  return warned && cls == "ok" ? "warn" : cls;
}

CaseBlock case_block(const ReportLabels& labels, const Model& model, const FeMesh& mesh,
                     const LoadCase& load_case, const CaseResult& result, double size) {
  CaseBlock block;
  // Must come first: the class of the case and that of each stressed segment depend on whether
  // there is a warning.
  block.warning = case_warning(labels, result);
  const bool warned = !block.warning.empty();
  block.name = shown_name(load_case.name);
  block.max_displacement = detail::fixed(result.max_displacement, 2);
  block.max_von_mises = detail::fixed(result.max_von_mises, 1);
  block.critical_segment =
      result.max_stress_segment ? detail::decimal(*result.max_stress_segment) : "—";
  block.min_safety_factor = detail::fixed(result.min_safety_factor, 2);
  block.sf_class = guarded_class(safety_factor_class(result.min_safety_factor), warned);
  const auto& r = result.residual_force;
  // Length of the residual vector: components 3, 4 and 0 print as "5.0".
  block.residual_force = detail::fixed(std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]), 1);
  block.svg = svg_frame_view(model, &mesh, &result, k_view_width, k_view_height);
  // The reactions are read twice. The first pass finds the largest force and moment of the whole
  // table, so that the second can judge every row against the same round-off limit.
  double reaction_force = 0.0, reaction_moment = 0.0;
  for (const Reaction& reaction : result.reactions) {
    const auto& v = reaction.values;
    reaction_force = std::max(reaction_force, largest({v[0], v[1], v[2]}));
    reaction_moment = std::max(reaction_moment, largest({v[3], v[4], v[5]}));
  }
  const ColumnScales reactions = column_scales(reaction_force, reaction_moment, size);
  for (const Reaction& reaction : result.reactions) {
    const auto& v = reaction.values;
    block.reactions.push_back(
        {detail::decimal(reaction.node), column_number(v[0], reactions.force),
         column_number(v[1], reactions.force), column_number(v[2], reactions.force),
         column_number(v[3], reactions.moment), column_number(v[4], reactions.moment),
         column_number(v[5], reactions.moment)});
  }
  const std::vector<SegmentPeak> peaks = most_stressed_segments(result, mesh);
  // The same two passes for the stressed segments. Shear counts with the forces and torque with
  // the moments, and only the rows kept for the table set the scale.
  double peak_force = 0.0, peak_moment = 0.0;
  for (const SegmentPeak& peak : peaks) {
    peak_force = std::max(peak_force, largest({peak.n, peak.v}));
    peak_moment = std::max(peak_moment, largest({peak.t, peak.m}));
  }
  const ColumnScales forces = column_scales(peak_force, peak_moment, size);
  for (const SegmentPeak& peak : peaks) {
    // Stays empty when the segment has no section or a record is not found; the row is still
    // listed.
    std::string section_name;
    if (const Segment* segment = find_record(model.segments, peak.segment))
      if (const Section* section = find_record(model.sections, segment->section))
        section_name = shown_name(section->name);
    // A segment whose stations gave no usable factor still holds infinity here and becomes "ok",
    // unless the case has a warning.
    const std::string_view cls = peak.min_safety_factor < 1.0   ? "bad"
                                 : peak.min_safety_factor < 2.0 ? "warn"
                                                                : "ok";
    block.stressed.push_back({detail::decimal(peak.segment), std::move(section_name),
                              column_number(peak.n, forces.force),
                              column_number(peak.v, forces.force),
                              column_number(peak.t, forces.moment),
                              column_number(peak.m, forces.moment),
                              detail::fixed(peak.peak_von_mises, 1),
                              detail::fixed(peak.min_safety_factor, 2),
                              std::string(guarded_class(cls, warned))});
  }
  // Taken from the load case's own list, not counted from elements without a result.
  block.deactivated_count = load_case.deactivated.size();
  return block;
}

}  // namespace

std::string report_error_text(const ReportError& error) {
  switch (error.kind) {
    case ReportError::Kind::Io:
      return "Erreur d'écriture du rapport : " + error.detail;
    case ReportError::Kind::Render:
      return "Erreur de génération du rapport : " + error.detail;
  }
  // Reached only for a kind outside the enumeration; the detail is then returned without a prefix.
  return error.detail;
}

std::string report_stem(std::string_view path) {
  const auto name = last_name(path);
  if (!name) return "Modèle";
  const std::string_view stem = file_stem(*name);
  // The stem goes into the document as text, so bytes that are not UTF-8 are replaced by the
  // default name.
  if (!valid_utf8(stem)) return "Modèle";
  return without_rapport(stem);
}

std::string format_report_number(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // Minus zero compares equal to zero and so loses its sign here. Without this test zero would
  // fall below 0.01 and take the scientific form.
  if (x == 0.0) return "0";
  const double ax = std::fabs(x);
  if (ax >= 1e6 || ax < 0.01) {
    std::array<char, 64> buf{};
    // The longest text of this form, such as "-1.235e+308", has 11 characters, so the buffer
    // cannot run out and the error code needs no test.
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x,
                                 std::chars_format::scientific, 3);
    const std::string_view text(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
    const std::size_t e = text.find('e');
    int exponent = 0;
    std::string_view digits = text.substr(e + 1);
    // to_chars writes the exponent with a sign and at least two digits, and from_chars does not
    // accept a plus. Reading it as an integer and writing it again turns "1.235e+06" into
    // "1.235e6" and "4.000e-03" into "4.000e-3".
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    return std::string(text.substr(0, e)) + "e" + std::to_string(exponent);
  }
  // The decimals are chosen before rounding, so 99.996 prints as "100.00" while 100 prints as
  // "100".
  return detail::fixed(x, ax >= 100.0 ? 0 : 2);
}

std::string length_text(double metres) {
  // "inf" and "NaN" have no decimal point, which the trimming loop below relies on to stop: it
  // turns "12.500" into "12.5" and leaves "12.0" once the next character is the point.
  if (!std::isfinite(metres)) return format_report_number(metres);
  // To the millimetre; a frame shorter than one millimetre to the micrometre.
  std::string text = detail::fixed(metres, metres == 0.0 || std::fabs(metres) >= 0.001 ? 3 : 6);
  while (text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  return text;
}

std::string report_date_line(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  if (when < epoch) when = epoch;
  const auto day = floor<days>(when);
  const year_month_day ymd{day};
  // Seconds are cut, not rounded: 23:59:59 prints as 23:59, so the time can never run into the
  // next day.
  const hh_mm_ss hms{floor<minutes>(when - day)};
  const auto two = [](long long v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
  };
  return two(static_cast<unsigned>(ymd.day())) + "/" + two(static_cast<unsigned>(ymd.month())) +
         "/" + std::to_string(static_cast<int>(ymd.year())) + " " + two(hms.hours().count()) +
         ":" + two(hms.minutes().count()) + " UTC";
}

std::string_view safety_factor_class(double safety_factor) {
  // Works on the unrounded factor: 1.996 is printed as 2.00 and is still "warn".
  if (safety_factor >= 2.0) return "ok";
  if (safety_factor >= 1.0) return "warn";
  return "bad";
}

std::vector<SegmentPeak> most_stressed_segments(const CaseResult& result, const FeMesh& mesh) {
  // Ordered by segment id, which later decides between equal peaks.
  std::map<Id, SegmentPeak> peaks;
  // Element i of the result belongs to element i of the mesh; if the lengths differ, the shorter
  // one ends the loop.
  for (std::size_t i = 0; i < result.elements.size() && i < mesh.elements.size(); ++i) {
    const auto& element = result.elements[i];
    // An element without a result adds nothing, and a segment with only such elements does not
    // appear at all.
    if (!element) continue;
    const Id segment = mesh.elements[i].segment;
    // Later elements of the same segment find the record already there, so their stations are
    // merged into one peak.
    auto [it, fresh] = peaks.try_emplace(segment);
    SegmentPeak& peak = it->second;
    if (fresh) {
      peak.segment = segment;
      // The lowest value is searched from infinity downwards; the field's default of 0 would win
      // against every positive factor.
      peak.min_safety_factor = std::numeric_limits<double>::infinity();
    }
    for (const Station& s : element->stations) {
      // The forces are taken together from the station of the peak and never mixed with others.
      // Equal stresses keep the first station, and a NaN stress is never greater, so the peaks can
      // be sorted without NaN. The lowest safety factor is followed separately and may come from
      // another station.
      if (s.sigma_vm > peak.peak_von_mises) {
        peak.peak_von_mises = s.sigma_vm;
        peak.n = s.n;
        peak.v = std::sqrt(s.vy * s.vy + s.vz * s.vz);
        peak.t = std::fabs(s.t);
        peak.m = std::sqrt(s.my * s.my + s.mz * s.mz);
      }
      if (!std::isnan(s.safety_factor))
        peak.min_safety_factor = std::min(peak.min_safety_factor, s.safety_factor);
    }
  }
  std::vector<SegmentPeak> sorted;
  sorted.reserve(peaks.size());
  for (const auto& [id, peak] : peaks) sorted.push_back(peak);
  // Stable, so segments with equal peaks stay in ascending id and the report comes out the same
  // each time.
  std::stable_sort(sorted.begin(), sorted.end(), [](const SegmentPeak& l, const SegmentPeak& r) {
    return l.peak_von_mises > r.peak_von_mises;
  });
  // Cut only after sorting, otherwise the first ids would be kept instead of the highest peaks.
  if (sorted.size() > k_stressed_rows) sorted.resize(k_stressed_rows);
  return sorted;
}

tl::expected<std::string, ReportError> write_calc_report(
    const Model& model, const StaticResults& results, const std::string& model_name,
    bool english, std::vector<ReportRender> renders, std::chrono::system_clock::time_point now) {
  CalcReportPage page{report_labels(english)};
  // The report's own mesh: element indices of the results follow from the model alone.
  const FeMesh mesh = build_fe_mesh(model);

  page.sections = section_rows(model);
  page.materials = material_rows(model);

  double length_mm = 0.0;
  double mass_t = 0.0;
  // Every segment adds its length, but mass only when both section and material are found. In mm,
  // mm² and t/mm³ the product is in tonnes: 2000 mm of 1000 mm² at 7.85e-9 gives 0.0157 t, printed
  // as 15.7 kg.
  for (const auto& [id, segment] : model.segments) {
    const double length = segment_length(model, segment);
    length_mm += length;
    const Section* section = find_record(model.sections, segment.section);
    const Material* material = find_record(model.materials, segment.material);
    if (section && material)
      mass_t += length * section_properties(section->shape).a * material->density;
  }
  page.total_length = length_text(length_mm / 1000.0);
  page.frame_mass = detail::fixed(mass_t * 1000.0, 1);

  // Depends on the model alone, so it is worked out once for all cases.
  const double size = model_size(model);
  for (const auto& [case_id, result] : results.cases) {
    const LoadCase* load_case = find_record(model.cases, case_id);
    // A result whose case is no longer in the model has no name to show and gets no block.
    if (!load_case) continue;
    page.cases.push_back(case_block(page.labels, model, mesh, *load_case, result, size));
  }
  for (const auto& [case_id, reason] : results.unsolved) {
    const LoadCase* load_case = find_record(model.cases, case_id);
    if (!load_case) continue;
    // The reason is put into the label as the solver worded it, also in an English report.
    page.unsolved.push_back(UnsolvedRow{shown_name(load_case->name),
                                        fill_placeholder(page.labels.unsolved_case, reason)});
  }

  page.date = report_date_line(now);
  // The two null pointers select the plain view, without deformation or colours.
  page.overview_svg = svg_frame_view(model, nullptr, nullptr, k_view_width, k_view_height);
  page.node_count = model.nodes.size();
  page.segment_count = model.segments.size();
  page.solved_count = results.cases.size();
  page.shear_deformation = model.settings.shear_deformation;
  page.model_name = shown_name(model_name);
  page.renders = std::move(renders);

  std::string out;
  out.reserve(k_report_reserve);
  // On failure the partly written text is dropped and the engine's message becomes the detail of a
  // Render error.
  if (auto rendered = render_calc_report(page, out); !rendered)
    return tl::make_unexpected(ReportError{ReportError::Kind::Render, rendered.error()});
  return out;
}

}  // namespace talvorn::report
