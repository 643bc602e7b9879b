/*
 * Builds the calculation report as HTML by filling a mustache template from a CalcReportPage.
 * page_data turns the page into an engine data tree in which each text is a numbered token, while
 * Values remembers which string each number stands for. The engine renders that tree into a
 * skeleton, and walk_skeleton then goes over it twice, first to add up the final size and then to
 * write the real texts into the caller's string. Values holds pointers into the page, so both must
 * stay alive and unchanged until the second walk ends.
 */
#include "talvorn/report/calc_template.hpp"

#include <deque>
#include <string>
#include <string_view>
#include <vector>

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

// The engine copies every value it is handed, more than once, and hands rendered pieces over as
// new strings: a name of tens of megabytes then costs many times its size in time and memory.
// So the engine renders a skeleton in which every text value is a short token, "\x01" index
// "\x02" (the escaper turns the end mark into "\x03"), and the tokens are then replaced by the
// values themselves, escaped or not, in one pass into an output reserved at its final size.
constexpr char k_token_open = '\x01';
constexpr char k_token_raw = '\x02';
constexpr char k_token_escaped = '\x03';

// Index table behind the tokens: a token's number is the position of its string in texts_, so
// entries may be added but not removed or reordered once a token is out. The first ref call yields
// "\x01", "0", "\x02".
class Values {
 public:
  /// A token standing for `text`, which must outlive the rendering.
  mst::data ref(const std::string& text) {
    // Only the address is kept, so a long text such as an SVG is not copied here; a temporary
    // string passed in would leave a dangling entry.
    texts_.push_back(&text);
    return mst::data(token(texts_.size() - 1));
  }
  mst::data ref(std::string_view text) { return own(std::string(text)); }
  /// A token standing for a text made here (counts, label markup).
  mst::data own(std::string text) {
    owned_.push_back(std::move(text));
    // back() is a std::string, so this picks the overload that stores an address; the string_view
    // one would call own again without end.
    return ref(owned_.back());
  }
  const std::string& text(std::size_t i) const { return *texts_[i]; }
  std::size_t size() const { return texts_.size(); }

 /// Texts made by the caller for the rendering, kept alive here.
  std::deque<std::string> counts;

 private:
  static std::string token(std::size_t i) {
    std::string t(1, k_token_open);
    t += std::to_string(i);
    t += k_token_raw;
    return t;
  }
  std::vector<const std::string*> texts_;
  std::deque<std::string> owned_;  // stable addresses
};

mst::data labels_data(const ReportLabels& l, Values& v) {
  mst::data d;
  const auto put = [&d, &v](const char* key, std::string_view text) { d.set(key, v.ref(text)); };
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
  // Headers passed through header_markup can carry span tags, which stay markup only where the
  // template inserts them unescaped.
  d.set("col_u_max", v.own(header_markup(l.col_u_max)));
  d.set("col_svm_max", v.own(header_markup(l.col_svm_max)));
  put("col_critical", l.col_critical);
  put("col_min_sf", l.col_min_sf);
  d.set("col_residual", v.own(header_markup(l.col_residual)));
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
mst::data object(Values& v, std::initializer_list<std::pair<const char*, const std::string&>> fields) {
  // The pairs hold references, so each value must already be a std::string that outlives the
  // rendering; a text made inside the call would be gone before its token is replaced.
  mst::data d;
  for (const auto& [key, value] : fields) d.set(key, v.ref(value));
  return d;
}

mst::data page_data(const CalcReportPage& page, Values& v) {
  // Counts made here must live as long as the tokens that stand for them.
  std::deque<std::string>& counts = v.counts;
  const auto keep = [&counts](std::string text) { return &counts.emplace_back(std::move(text)); };
  mst::data root;
  root.set("L", labels_data(page.labels, v));
  root.set("model_name", v.ref(page.model_name));
  root.set("date", v.ref(page.date));
  // Flags and lists go to the engine as they are, since it shows or repeats template sections by
  // them; only texts become tokens.
  root.set("shear_deformation", mst::data(page.shear_deformation));
  root.set("node_count", v.own(detail::decimal(page.node_count)));
  root.set("segment_count", v.own(detail::decimal(page.segment_count)));
  root.set("solved_count", v.own(detail::decimal(page.solved_count)));
  root.set("total_length", v.ref(page.total_length));
  root.set("frame_mass", v.ref(page.frame_mass));
  root.set("overview_svg", v.ref(page.overview_svg));

  root.set("has_renders", mst::data(!page.renders.empty()));
  mst::data renders(mst::data::type::list);
  for (const ReportRender& r : page.renders)
    renders.push_back(object(v, {{"caption", r.caption}, {"src", r.src}}));
  // Attached after its rows are in, because the engine's data takes a copy: rows pushed later
  // would not show up. The other lists below keep the same order.
  root.set("renders", renders);

  mst::data sections(mst::data::type::list);
  for (const SectionRow& s : page.sections)
    sections.push_back(object(v, {{"name", s.name},
                               {"description", s.description},
                               {"a", s.a},
                               {"iy", s.iy},
                               {"iz", s.iz},
                               {"j", s.j},
                               {"wy", s.wy},
                               {"used_by", *keep(detail::decimal(s.used_by))}}));
  root.set("sections", sections);

  mst::data materials(mst::data::type::list);
  for (const MaterialRow& m : page.materials)
    materials.push_back(object(v, {{"name", m.name},
                                {"e", m.e},
                                {"nu", m.nu},
                                {"g", m.g},
                                {"rho", m.rho},
                                {"fy", m.fy},
                                {"used_by", *keep(detail::decimal(m.used_by))}}));
  root.set("materials", materials);

  mst::data cases(mst::data::type::list);
  for (const CaseBlock& c : page.cases) {
    mst::data block = object(v, {{"name", c.name},
                              {"max_displacement", c.max_displacement},
                              {"max_von_mises", c.max_von_mises},
                              {"critical_segment", c.critical_segment},
                              {"min_safety_factor", c.min_safety_factor},
                              {"sf_class", c.sf_class},
                              {"residual_force", c.residual_force},
                              {"svg", c.svg},
                              {"deactivated_count", *keep(detail::decimal(c.deactivated_count))},
                              {"warning", c.warning}});
    // Tested on the original string, since the token set under "warning" is not empty even when
    // the warning is.
    block.set("has_warning", mst::data(!c.warning.empty()));
    mst::data reactions(mst::data::type::list);
    for (const ReactionRow& r : c.reactions)
      reactions.push_back(object(v, {{"node", r.node},
                                  {"fx", r.fx},
                                  {"fy", r.fy},
                                  {"fz", r.fz},
                                  {"mx", r.mx},
                                  {"my", r.my},
                                  {"mz", r.mz}}));
    block.set("reactions", reactions);
    mst::data stressed(mst::data::type::list);
    for (const StressedSegmentRow& s : c.stressed)
      stressed.push_back(object(v, {{"segment", s.segment},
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

  mst::data unsolved(mst::data::type::list);
  for (const UnsolvedRow& u : page.unsolved)
    unsolved.push_back(object(v, {{"name", u.name}, {"reason", u.reason}}));
  root.set("unsolved", unsolved);
  return root;
}

}  // namespace

// Going byte by byte is enough for UTF-8, as the five characters are ASCII and their codes do not
// occur inside multi-byte sequences. "R&D" becomes "R&#38;D". The same five characters are handled
// in escaped_size and append_escaped, and the three must stay in step.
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

namespace {

// Each of the five characters turns into a five-byte entity, four bytes more than before: "a<b"
// goes from 3 to 7.
std::size_t escaped_size(std::string_view text) {
  std::size_t n = text.size();
  for (const char c : text) {
    if (c == '"' || c == '&' || c == '\'' || c == '<' || c == '>') n += 4;
  }
  return n;
}

// Copies runs of ordinary characters in one append each. `plain` marks the start of the run not
// yet written: for "a<b", the "<" at index 1 writes "a" and the entity and sets plain to 2, and
// the append after the loop writes "b".
void append_escaped(std::string& out, std::string_view text) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '"': entity = "&#34;"; break;
      case '&': entity = "&#38;"; break;
      case '\'': entity = "&#39;"; break;
      case '<': entity = "&#60;"; break;
      case '>': entity = "&#62;"; break;
      default: continue;
    }
    out.append(text, plain, i - plain);
    out += entity;
    plain = i + 1;
  }
  out.append(text, plain, std::string_view::npos);
}

// Walks the skeleton, calling `literal(text)` for the text between tokens and `value(i, escaped)`
// for each token.
template <class Literal, class Value>
void walk_skeleton(std::string_view skeleton, Literal&& literal, Value&& value) {
  // For a skeleton of "<b>", token 12 and "</b>", this calls literal("<b>"), value(12, false) and
  // literal("</b>"). Every "\x01" is taken as the start of a token, so the template's own text
  // must hold none.
  std::size_t at = 0;
  while (at < skeleton.size()) {
    const std::size_t open = skeleton.find(k_token_open, at);
    if (open == std::string_view::npos) {
      literal(skeleton.substr(at));
      return;
    }
    literal(skeleton.substr(at, open - at));
    std::size_t i = open + 1;
    std::size_t index = 0;
    while (i < skeleton.size() && skeleton[i] >= '0' && skeleton[i] <= '9') {
      index = index * 10 + static_cast<std::size_t>(skeleton[i] - '0');
      ++i;
    }
    // i now stands on the end mark, whose value tells whether the engine sent this token through
    // the escaper.
    value(index, i < skeleton.size() && skeleton[i] == k_token_escaped);
    at = i + 1;
  }
}

}  // namespace

// Appends to `out`, and leaves it as it was on either error return, because nothing is written
// before the skeleton has rendered without an error.
tl::expected<void, std::string> render_calc_report_with(std::string_view template_text,
                                                        const CalcReportPage& page,
                                                        std::string& out) {
  mst::mustache engine{std::string(template_text)};
  if (!engine.is_valid()) return tl::make_unexpected(engine.error_message());
  // Only tokens reach the escaper: it marks them to be escaped when they are replaced.
  engine.set_custom_escape([](const std::string& s) {
    std::string marked = s;
    // For a token only the last byte changes, so its number stays readable to walk_skeleton;
    // whatever else arrives is escaped in full.
    if (!marked.empty() && marked.front() == k_token_open && marked.back() == k_token_raw) {
      marked.back() = k_token_escaped;
    } else {
      marked = report_html_escape(s);
    }
    return marked;
  });
  Values values;
  const mst::data data = page_data(page, values);
  std::string skeleton;
  engine.render(data, [&skeleton](const std::string& piece) { skeleton += piece; });
  if (!engine.is_valid()) return tl::make_unexpected(engine.error_message());

  // Starts from what the caller already has in `out`, since reserve takes a total and not an
  // increment.
  std::size_t size = out.size();
  walk_skeleton(
      skeleton, [&size](std::string_view text) { size += text.size(); },
      [&](std::size_t i, bool escaped) {
        const std::string& text = values.text(i);
        size += escaped ? escaped_size(text) : text.size();
      });
  out.reserve(size);
  // Values go straight into `out` and are not scanned again, so a name holding "{{" or "\x01" is
  // not read as a tag or token.
  walk_skeleton(
      skeleton, [&out](std::string_view text) { out += text; },
      [&](std::size_t i, bool escaped) {
        if (escaped) {
          append_escaped(out, values.text(i));
        } else {
          out += values.text(i);
        }
      });
  return {};
}

tl::expected<void, std::string> render_calc_report(const CalcReportPage& page, std::string& out) {
  return render_calc_report_with(calc_report_template(), page, out);
}

}  // namespace talvorn::report
