#include "talvorn/report/calc_template.hpp"

#include <kainjow/mustache.hpp>

#include "header_text.hpp"
#include "number_text.hpp"

namespace talvorn::report {
namespace detail {
// Generated at build time from resources/calc_report.html.mustache.
extern const std::string_view k_calc_report_template;
}  // namespace detail

namespace {

namespace mst = kainjow::mustache;

using detail::header_markup;

mst::data labels_data(const ReportLabels& l) {
  mst::data d;
  const auto put = [&d](const char* key, std::string_view text) {
    d.set(key, mst::data(std::string(text)));
  };
  put("lang_code", l.lang_code);
  put("doc_title", l.doc_title);
  put("title", l.title);
  put("generated_by", l.generated_by);
  put("units_line", l.units_line);
  put("analysis_line", l.analysis_line);
  put("shear_off", l.shear_off);
  put("model_heading", l.model_heading);
  put("kpi_nodes", l.kpi_nodes);
  put("kpi_segments", l.kpi_segments);
  put("kpi_length", l.kpi_length);
  put("kpi_mass", l.kpi_mass);
  put("kpi_cases", l.kpi_cases);
  put("sections_heading", l.sections_heading);
  put("col_section", l.col_section);
  put("col_description", l.col_description);
  put("col_used_by", l.col_used_by);
  put("seg_suffix", l.seg_suffix);
  put("materials_heading", l.materials_heading);
  put("col_material", l.col_material);
  put("summary_heading", l.summary_heading);
  put("col_case", l.col_case);
  put("col_u_max", header_markup(l.col_u_max));
  put("col_svm_max", header_markup(l.col_svm_max));
  put("col_critical", l.col_critical);
  put("col_min_sf", l.col_min_sf);
  put("col_residual", header_markup(l.col_residual));
  put("sf_note", l.sf_note);
  put("details_heading", l.details_heading);
  put("kpi_u_max", l.kpi_u_max);
  put("kpi_svm_max", l.kpi_svm_max);
  put("kpi_min_sf", l.kpi_min_sf);
  put("kpi_deactivated", l.kpi_deactivated);
  put("legend_start", l.legend_start);
  put("legend_end", l.legend_end);
  put("reactions_heading", l.reactions_heading);
  put("col_node", l.col_node);
  put("stressed_heading", l.stressed_heading);
  put("assumptions", l.assumptions);
  return d;
}

/// An object from key and text pairs.
mst::data object(std::initializer_list<std::pair<const char*, const std::string&>> fields) {
  mst::data d;
  for (const auto& [key, value] : fields) d.set(key, mst::data(value));
  return d;
}

mst::data page_data(const CalcReportPage& page) {
  mst::data root;
  root.set("L", labels_data(page.labels));
  root.set("model_name", page.model_name);
  root.set("date", page.date);
  root.set("shear_deformation", mst::data(page.shear_deformation));
  root.set("node_count", detail::decimal(page.node_count));
  root.set("segment_count", detail::decimal(page.segment_count));
  root.set("solved_count", detail::decimal(page.solved_count));
  root.set("total_length", page.total_length);
  root.set("frame_mass", page.frame_mass);
  root.set("overview_svg", page.overview_svg);

  root.set("has_renders", mst::data(!page.renders.empty()));
  mst::data renders(mst::data::type::list);
  for (const ReportRender& r : page.renders)
    renders.push_back(object({{"caption", r.caption}, {"src", r.src}}));
  root.set("renders", renders);

  mst::data sections(mst::data::type::list);
  for (const SectionRow& s : page.sections)
    sections.push_back(object({{"name", s.name},
                               {"description", s.description},
                               {"a", s.a},
                               {"iy", s.iy},
                               {"iz", s.iz},
                               {"j", s.j},
                               {"wy", s.wy},
                               {"used_by", detail::decimal(s.used_by)}}));
  root.set("sections", sections);

  mst::data materials(mst::data::type::list);
  for (const MaterialRow& m : page.materials)
    materials.push_back(object({{"name", m.name},
                                {"e", m.e},
                                {"nu", m.nu},
                                {"g", m.g},
                                {"rho", m.rho},
                                {"fy", m.fy},
                                {"used_by", detail::decimal(m.used_by)}}));
  root.set("materials", materials);

  mst::data cases(mst::data::type::list);
  for (const CaseBlock& c : page.cases) {
    mst::data block = object({{"name", c.name},
                              {"max_displacement", c.max_displacement},
                              {"max_von_mises", c.max_von_mises},
                              {"critical_segment", c.critical_segment},
                              {"min_safety_factor", c.min_safety_factor},
                              {"sf_class", c.sf_class},
                              {"residual_force", c.residual_force},
                              {"svg", c.svg},
                              {"deactivated_count", detail::decimal(c.deactivated_count)}});
    mst::data reactions(mst::data::type::list);
    for (const ReactionRow& r : c.reactions)
      reactions.push_back(object({{"node", r.node},
                                  {"fx", r.fx},
                                  {"fy", r.fy},
                                  {"fz", r.fz},
                                  {"mx", r.mx},
                                  {"my", r.my},
                                  {"mz", r.mz}}));
    block.set("reactions", reactions);
    mst::data stressed(mst::data::type::list);
    for (const StressedSegmentRow& s : c.stressed)
      stressed.push_back(object({{"segment", s.segment},
                                 {"section", s.section},
                                 {"n", s.n},
                                 {"v", s.v},
                                 {"t", s.t},
                                 {"m", s.m},
                                 {"von_mises", s.von_mises},
                                 {"safety_factor", s.safety_factor},
                                 {"sf_class", s.sf_class}}));
    block.set("stressed", stressed);
    cases.push_back(block);
  }
  root.set("cases", cases);
  return root;
}

}  // namespace

std::string report_html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      case '"': out += "&#34;"; break;
      case '&': out += "&#38;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&#60;"; break;
      case '>': out += "&#62;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string_view calc_report_template() { return detail::k_calc_report_template; }

tl::expected<void, std::string> render_calc_report_with(std::string_view template_text,
                                                        const CalcReportPage& page,
                                                        std::string& out) {
  mst::mustache engine{std::string(template_text)};
  if (!engine.is_valid()) return tl::make_unexpected(engine.error_message());
  // The engine's own escaper writes &quot; and knows no apostrophe.
  engine.set_custom_escape([](const std::string& s) { return report_html_escape(s); });
  engine.render(page_data(page), [&out](const std::string& piece) { out += piece; });
  if (!engine.is_valid()) return tl::make_unexpected(engine.error_message());
  return {};
}

tl::expected<void, std::string> render_calc_report(const CalcReportPage& page, std::string& out) {
  return render_calc_report_with(calc_report_template(), page, out);
}

}  // namespace talvorn::report
