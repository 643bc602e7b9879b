/*
 * Writes a model's segments and loose nodes as the text of a STEP AP214 wireframe file. After a
 * fixed header and the fixed entities #1 to #13, one running counter numbers everything else, so
 * an entity is written before those that refer to it. The pass over the segments writes the
 * geometry and also collects two lists: the items of the curve set, and the segments to be
 * coloured. The second list then drives the styles, one per distinct colour, and finally the
 * styled items that tie each polyline to its style.
 */
#include "talvorn/io/step_export.hpp"

#include <cmath>
#include <map>
#include <optional>
#include <tuple>

#include <fmt/format.h>

#include "talvorn/core/section.hpp"
#include "talvorn/core/utf8.hpp"

namespace talvorn::io {
namespace {

// The counter is raised before each use, so the first free entity is #101, well clear of the fixed
// ones.
constexpr std::uint64_t k_first_entity_base = 100;
constexpr double k_min_segment_length = 1e-12;  // mm
constexpr Rgb k_no_section_color{160, 160, 160};

bool finite(const Vec3& p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

double distance(const Vec3& p, const Vec3& q) {
  return std::hypot(q[0] - p[0], q[1] - p[1], q[2] - p[2]);
}

struct StyledSegment {
  Id segment = 0;
  std::uint64_t polyline = 0;
  Rgb color{};
};

}  // namespace

// Fixed notation with six decimals: 12.5 gives 12.500000, and 1e-7 gives 0.000000. The "0." for a
// value that is not finite is a fallback; the writer filters such coordinates out before they get
// here.
std::string step_real(double v) {
  if (!std::isfinite(v)) return "0.";
  std::string s = fmt::format("{:.6f}", v);
  if (s.find('.') == std::string::npos) s += '.';
  return s;
}

std::string step_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_utf8(text, [&out](long cp, std::string_view bytes) {
    if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\'') {
      out += "''";
    } else if (cp >= 0x20 && cp < 0x7F) {
      out += bytes;
    } else if (cp >= 0 && cp < 0x20) {
      out += ' ';  // a control character, a line break among them, would break the layout
    } else {
      // Exchange-file strings hold printable ASCII only; other characters are written in
      // their UCS encoding (a byte that is not UTF-8 as U+FFFD).
      const long c = cp < 0 || cp == 0x7F ? 0xFFFD : cp;
      out += c <= 0xFFFF ? fmt::format("\\X2\\{:04X}\\X0\\", c) : fmt::format("\\X4\\{:08X}\\X0\\", c);
    }
  });
  return out;
}

// The name goes in as it stands, so a caller with free text must pass it through step_escape
// first.
std::string step_point(std::uint64_t number, const Vec3& p, std::string_view name) {
  return fmt::format("#{}=CARTESIAN_POINT('{}',({},{},{}));", number, name, step_real(p[0]),
                     step_real(p[1]), step_real(p[2]));
}

std::string step_id_list(const std::vector<std::uint64_t>& numbers) {
  std::string out;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i) out += ',';
    out += '#';
    out += std::to_string(numbers[i]);
  }
  return out;
}

std::set<Id> collect_segment_end_nodes(const Model& model) {
  std::set<Id> ends;
  for (const auto& [id, seg] : model.segments) {
    ends.insert(seg.a);
    ends.insert(seg.b);
  }
  return ends;
}

const std::array<Rgb, 8>& default_section_colors() { return auto_color_table; }

// A section's own colour wins. A section without one, or whose record is not found, takes a
// palette colour by its id, so section 10 always gets entry 2; a segment without a section is
// grey.
Rgb segment_color(const Model& model, const Segment& segment) {
  if (!segment.section) return k_no_section_color;
  if (const Section* sec = find_record(model.sections, segment.section); sec && sec->color) {
    return *sec->color;
  }
  return default_section_colors()[*segment.section % 8];
}

std::string write_step_wireframe(const Model& model, std::string_view name,
                                 std::string_view timestamp) {
  const std::string esc_name = step_escape(name);
  std::string out;
  auto line = [&out](const std::string& text) {
    out += text;
    out += '\n';
  };

  line("ISO-10303-21;");
  line("HEADER;");
  line("FILE_DESCRIPTION(('Talvorn wireframe export'),'2;1');");
  line(fmt::format("FILE_NAME('{}','{}',('Talvorn'),('Talvorn'),'Talvorn 0.55.1','Talvorn','');",
                   esc_name, step_escape(timestamp)));
  line("FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));");
  line("ENDSEC;");
  line("DATA;");
  line("#1=APPLICATION_CONTEXT('automotive design');");
  line("#2=APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000,#1);");
  line("#3=PRODUCT_CONTEXT('',#1,'mechanical');");
  line("#4=PRODUCT('Talvorn','Talvorn','',(#3));");
  line("#5=PRODUCT_DEFINITION_FORMATION('','',#4);");
  line("#6=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');");
  line("#7=PRODUCT_DEFINITION('','',#5,#6);");
  line("#8=PRODUCT_DEFINITION_SHAPE('','',#7);");
  line("#9=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));");
  line("#10=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));");
  line("#11=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());");
  line("#12=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-06),#9,'distance_accuracy_value','');");
  line("#13=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#12))"
       "GLOBAL_UNIT_ASSIGNED_CONTEXT((#9,#10,#11))REPRESENTATION_CONTEXT('',''));");

  std::uint64_t n = k_first_entity_base;
  std::vector<std::uint64_t> curve_items;
  std::vector<StyledSegment> styled;

  for (const auto& [id, seg] : model.segments) {
    const Node* a = find_record(model.nodes, seg.a);
    const Node* b = find_record(model.nodes, seg.b);
    if (!a || !b) continue;
    // A coordinate that is not finite has no STEP form: such a segment is left out like a
    // degenerate one rather than written with made-up coordinates.
    if (!finite(a->pos) || !finite(b->pos)) continue;
    // Negated so that a NaN distance would be skipped too.
    if (!(distance(a->pos, b->pos) > k_min_segment_length)) continue;
    line(step_point(n + 1, a->pos, ""));
    line(step_point(n + 2, b->pos, ""));
    line(fmt::format("#{}=POLYLINE('segment {}',(#{},#{}));", n + 3, id, n + 1, n + 2));
    curve_items.push_back(n + 3);
    styled.push_back({id, n + 3, segment_color(model, seg)});
    // From here on n is the last number used. The first segment takes #101 and #102 for its points
    // and #103 for its polyline, the next one #104 to #106.
    n += 3;
  }

  // Includes the ends of segments left out above, so those nodes are not written as loose points
  // either.
  const std::set<Id> used = collect_segment_end_nodes(model);
  for (const auto& [id, node] : model.nodes) {
    if (used.count(id) || !finite(node.pos)) continue;
    ++n;
    line(step_point(n, node.pos, fmt::format("noeud {}", id)));
    curve_items.push_back(n);
  }

  const std::uint64_t curve_set = ++n;
  line(fmt::format("#{}=GEOMETRIC_CURVE_SET('wireframe',({}));", curve_set,
                   step_id_list(curve_items)));
  const std::uint64_t shape_rep = ++n;
  line(fmt::format("#{}=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('{}',(#{}),#13);",
                   shape_rep, esc_name, curve_set));
  line(fmt::format("#{}=SHAPE_DEFINITION_REPRESENTATION(#8,#{});", ++n, shape_rep));

  // Maps each colour to its style assignment. It must be filled for every styled segment before
  // the next loop, where operator[] would otherwise insert 0 and write a reference to #0.
  std::map<Rgb, std::uint64_t> assignment_of;
  for (const StyledSegment& s : styled) {
    if (assignment_of.count(s.color)) continue;
    const std::uint64_t colour = ++n;
    // STEP colours run from 0 to 1, so a channel of 160 is written as 0.627451.
    line(fmt::format("#{}=COLOUR_RGB('',{},{},{});", colour, step_real(s.color[0] / 255.0),
                     step_real(s.color[1] / 255.0), step_real(s.color[2] / 255.0)));
    const std::uint64_t font = ++n;
    line(fmt::format("#{}=DRAUGHTING_PRE_DEFINED_CURVE_FONT('continuous');", font));
    const std::uint64_t style = ++n;
    line(fmt::format("#{}=CURVE_STYLE('',#{},POSITIVE_LENGTH_MEASURE(0.7),#{});", style, font,
                     colour));
    const std::uint64_t assignment = ++n;
    line(fmt::format("#{}=PRESENTATION_STYLE_ASSIGNMENT((#{}));", assignment, style));
    assignment_of[s.color] = assignment;
  }

  std::vector<std::uint64_t> styled_items;
  for (const StyledSegment& s : styled) {
    const std::uint64_t item = ++n;
    line(fmt::format("#{}=STYLED_ITEM('segment {}',(#{}),#{});", item, s.segment,
                     assignment_of[s.color], s.polyline));
    styled_items.push_back(item);
  }
  // Without segments the item list would be empty, so the entity is left out.
  if (!styled_items.empty()) {
    line(fmt::format("#{}=MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION('',({}),#13);",
                     ++n, step_id_list(styled_items)));
  }

  line("ENDSEC;");
  line("END-ISO-10303-21;");
  return out;
}

}  // namespace talvorn::io
