// Writing a model as its project document: every key in declaration order, pretty layout.
#include <cmath>
#include <initializer_list>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>
#include <string>
#include <string_view>

#include "json_write.hpp"
#include "talvorn/core/numeric.hpp"
#include "talvorn/core/project.hpp"

namespace talvorn {

// Turns a model into indented JSON text. write_project_json creates the output string and passes
// one PrettyWriter down through the write functions, which settle the keys and their order, while
// the writer alone handles commas, line breaks and indentation. String values and keys both pass
// through the escaping here. Apart from that, two helpers build compact one-line JSON for supports
// and id sets without the writer, and two others turn load errors into messages for the user.
void append_json_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the pending unescaped run
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The cast matters where char is signed: bytes of 0x80 and above would turn negative and be
    // escaped as control characters. As it is, they pass through unchanged and UTF-8 sequences
    // stay whole.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Plain characters are copied in runs, not one by one. For a"b the quote at index 1 flushes a,
    // sets run to 2 and adds the escape; b follows with the final append.
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  // Copies what follows the last escape, or the whole string if nothing was escaped. It adds
  // nothing when the last character was itself escaped.
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

namespace {

// Pretty layout: each member or element on its own line, two spaces per level; empty containers
// stay "{}" and "[]" on the line of their key.
class PrettyWriter {
 public:
  explicit PrettyWriter(std::string& out) : out_(out) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  // Must be called directly inside an object and be followed by one value. The separator is
  // written here, and the flag tells that value not to write another.
  void key(std::string_view k) {
    separate();
    append_json_string(out_, k);
    out_ += ": ";
    after_key_ = true;
  }

  void number(double v) {
    prefix();
    out_ += format_json_number(v);
  }
  void optional_number(const std::optional<double>& v) {
    if (v) {
      number(*v);
    } else {
      // An unset value is written as null, so the key stays in the document.
      null();
    }
  }
  void unsigned_int(std::uint64_t v) {
    prefix();
    out_ += std::to_string(v);
  }
  void optional_id(const std::optional<Id>& v) {
    if (v) {
      unsigned_int(*v);
    } else {
      null();
    }
  }
  void boolean(bool v) {
    prefix();
    out_ += v ? "true" : "false";
  }
  void string(std::string_view s) {
    prefix();
    append_json_string(out_, s);
  }
  void null() {
    prefix();
    out_ += "null";
  }
  void vec3(const Vec3& v) {
    begin_array();
    for (double c : v) number(c);
    end_array();
  }
  void id_set(const std::set<Id>& ids) {
    begin_array();
    // A std::set iterates in ascending order without duplicates, so equal sets give identical
    // text.
    for (Id id : ids) unsigned_int(id);
    end_array();
  }

 private:
  void prefix() {
    // Every value passes through here first. After a key it stays on the same line and clears the
    // flag; otherwise it is an array element or the root and needs its own separator.
    if (after_key_) {
      after_key_ = false;
    } else {
      separate();
    }
  }
  // Comma after the previous member, line break and indentation before the next one.
  void separate() {
    // The root value has no siblings, so it gets neither comma nor line break.
    if (depth_ == 0) return;
    // The count is read before it is raised: the first member sees 0 and gets no comma, the second
    // sees 1 and gets one.
    if (counts_[depth_ - 1]++ > 0) out_ += ',';
    newline(depth_);
  }
  void newline(int level) {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(2 * level), ' ');
  }
  void open(char c) {
    // Runs before the depth changes, because the container is itself a member of its parent and
    // has to be counted and indented there.
    prefix();
    out_ += c;
    // The vector grows only when a depth is reached for the first time. Later containers at that
    // depth reuse the slot, hence the reset to zero on the next line.
    if (static_cast<std::size_t>(depth_) == counts_.size()) counts_.push_back(0);
    counts_[depth_++] = 0;
  }
  void close(char c) {
    // Lowered first, so that depth_ is both the index of the closing container's count and the
    // indentation of its bracket. Each call needs an earlier open, or the index would fall below
    // zero.
    --depth_;
    // With no members there is no line break, which keeps {} and [] together.
    if (counts_[depth_] > 0) newline(depth_);
    out_ += c;
  }

  std::string& out_;
  // One member count per nesting level; the innermost open container is at depth_ - 1. Entries
  // past that are left over from closed containers.
  std::vector<std::size_t> counts_;
  int depth_ = 0;
  // True only between a key and the start of its value.
  bool after_key_ = false;
};

void write_node(PrettyWriter& w, const Node& n) {
  w.begin_object();
  w.key("pos");
  w.vec3(n.pos);
  w.end_object();
}

void write_orientation(PrettyWriter& w, const BeamOrientation& o) {
  // Follows the two spellings begin_enum accepts: a bare name for the variant without a value, an
  // object with a single member for the others.
  if (std::holds_alternative<Auto>(o)) {
    w.string("Auto");
    return;
  }
  w.begin_object();
  if (const auto* roll = std::get_if<Roll>(&o)) {
    w.key("Roll");
    w.number(roll->angle);
  } else {
    w.key("RefVector");
    // std::get throws if the variant holds anything else, so a further orientation needs its own
    // branch above.
    w.vec3(std::get<RefVector>(o).v);
  }
  w.end_object();
}

void write_segment(PrettyWriter& w, const Segment& s) {
  w.begin_object();
  w.key("a");
  w.unsigned_int(s.a);
  w.key("b");
  w.unsigned_int(s.b);
  w.key("section");
  w.optional_id(s.section);
  w.key("material");
  w.optional_id(s.material);
  w.key("orientation");
  write_orientation(w, s.orientation);
  w.key("subdivisions");
  w.unsigned_int(s.subdivisions);
  w.key("source");
  if (s.source) {
    w.string(*s.source);
  } else {
    w.null();
  }
  w.key("disabled");
  w.boolean(s.disabled);
  w.key("rigid");
  w.boolean(s.rigid);
  w.end_object();
}

void write_properties(PrettyWriter& w, const SectionProperties& p) {
  w.begin_object();
  // The order of this table is the order of the keys in the document.
  const std::pair<const char*, double> values[] = {{"a", p.a},     {"iy", p.iy},   {"iz", p.iz},
                                                   {"j", p.j},     {"asy", p.asy}, {"asz", p.asz},
                                                   {"wy", p.wy},   {"wz", p.wz},   {"wt", p.wt}};
  for (const auto& [k, v] : values) {
    w.key(k);
    w.number(v);
  }
  w.key("stress_points");
  w.begin_array();
  for (const auto& pt : p.stress_points) {
    w.begin_array();
    w.number(pt[0]);
    w.number(pt[1]);
    w.end_array();
  }
  w.end_array();
  w.key("circular");
  w.boolean(p.circular);
  w.end_object();
}

void write_shape(PrettyWriter& w, const SectionShape& shape) {
  // Writes a shape as a member named after its variant, holding an object of its dimensions. It
  // relies on the outer object opened below, so a bar comes out as {"RoundBar": {"d": ...}}.
  auto dims = [&](const char* variant, std::initializer_list<std::pair<const char*, double>> fs) {
    w.key(variant);
    w.begin_object();
    for (const auto& [k, v] : fs) {
      w.key(k);
      w.number(v);
    }
    w.end_object();
  };
  w.begin_object();
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, RoundTube>) {
          dims("RoundTube", {{"d", s.d}, {"t", s.t}});
        } else if constexpr (std::is_same_v<T, RoundBar>) {
          dims("RoundBar", {{"d", s.d}});
        } else if constexpr (std::is_same_v<T, RectTube>) {
          dims("RectTube", {{"h", s.h}, {"b", s.b}, {"t", s.t}});
        } else if constexpr (std::is_same_v<T, RectBar>) {
          dims("RectBar", {{"h", s.h}, {"b", s.b}});
        } else if constexpr (std::is_same_v<T, IBeam>) {
          dims("IBeam", {{"h", s.h}, {"b", s.b}, {"tw", s.tw}, {"tf", s.tf}});
        } else {
          // Catches every type not named above. A new shape without a props member fails to
          // compile here instead of being written under the wrong name.
          w.key("Custom");
          w.begin_object();
          w.key("props");
          write_properties(w, s.props);
          w.end_object();
        }
      },
      shape);
  w.end_object();
}

void write_section(PrettyWriter& w, const Section& s) {
  w.begin_object();
  w.key("name");
  w.string(s.name);
  w.key("shape");
  write_shape(w, s.shape);
  w.key("color");
  if (s.color) {
    w.begin_array();
    for (auto c : *s.color) w.unsigned_int(c);
    w.end_array();
  } else {
    w.null();
  }
  w.key("material");
  w.optional_id(s.material);
  w.end_object();
}

void write_material(PrettyWriter& w, const Material& m) {
  w.begin_object();
  w.key("name");
  w.string(m.name);
  w.key("e");
  w.number(m.e);
  w.key("nu");
  w.number(m.nu);
  w.key("density");
  w.number(m.density);
  w.key("fy");
  w.number(m.fy);
  w.end_object();
}

void write_load(PrettyWriter& w, const Load& load) {
  w.begin_object();
  if (const auto* nf = std::get_if<NodalForce>(&load)) {
    w.key("NodalForce");
    w.begin_object();
    w.key("node");
    w.unsigned_int(nf->node);
    w.key("f");
    w.vec3(nf->f);
    w.end_object();
  } else if (const auto* nm = std::get_if<NodalMoment>(&load)) {
    w.key("NodalMoment");
    w.begin_object();
    w.key("node");
    w.unsigned_int(nm->node);
    w.key("m");
    w.vec3(nm->m);
    w.end_object();
  } else {
    // The last alternative is taken unchecked by the chain, but std::get throws if the load is of
    // another kind.
    const auto& d = std::get<Distributed>(load);
    w.key("Distributed");
    w.begin_object();
    w.key("segment");
    w.unsigned_int(d.segment);
    w.key("f");
    w.vec3(d.f);
    w.key("frame");
    // Any frame other than Global is written as Local, so a third value of the enum would need its
    // own name here.
    w.string(d.frame == LoadFrame::Global ? "Global" : "Local");
    w.end_object();
  }
  w.end_object();
}

void write_case(PrettyWriter& w, const LoadCase& c) {
  w.begin_object();
  w.key("name");
  w.string(c.name);
  w.key("supports");
  w.begin_array();
  for (const auto& s : c.supports) {
    w.begin_object();
    w.key("node");
    w.unsigned_int(s.node);
    w.key("dof");
    w.begin_array();
    // An unset entry becomes null and so stays distinct from a set value of zero, and the position
    // in the array is kept.
    for (const auto& d : s.dof) w.optional_number(d);
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.key("loads");
  w.begin_array();
  for (const auto& l : c.loads) write_load(w, l);
  w.end_array();
  w.key("self_weight");
  w.boolean(c.self_weight);
  w.key("deactivated");
  w.id_set(c.deactivated);
  w.key("enabled");
  w.boolean(c.enabled);
  w.end_object();
}

void write_settings(PrettyWriter& w, const ModelSettings& s) {
  w.begin_object();
  w.key("weld_tolerance");
  w.number(s.weld_tolerance);
  w.key("arc_sagitta");
  w.number(s.arc_sagitta);
  w.key("default_subdivisions");
  w.unsigned_int(s.default_subdivisions);
  w.key("mesh_size");
  w.optional_number(s.mesh_size);
  w.key("shear_deformation");
  w.boolean(s.shear_deformation);
  w.key("gravity");
  w.vec3(s.gravity);
  w.key("default_material");
  w.optional_id(s.default_material);
  w.end_object();
}

template <class Map, class WriteRecord>
void write_map(PrettyWriter& w, const Map& map, WriteRecord&& write_record) {
  w.begin_object();
  for (const auto& [id, record] : map) {
    // JSON keys have to be strings, so id 12 becomes "12"; next_map_key turns it back into a
    // number on reading.
    w.key(std::to_string(id));
    write_record(w, record);
  }
  w.end_object();
}

}  // namespace

std::string write_project_json(const Model& m) {
  std::string out;
  // A size estimate to limit reallocation, not a bound: 10 nodes and 5 segments reserve 256 + 400
  // * 15 = 6256 bytes, and a longer document still grows as needed.
  out.reserve(256 + 400 * (m.nodes.size() + m.segments.size()));
  // The writer keeps a reference to out, so the text is complete only once the outermost object
  // has been closed.
  PrettyWriter w(out);
  w.begin_object();
  w.key("format_version");
  w.unsigned_int(m.format_version);
  w.key("next_id");
  w.unsigned_int(m.next_id);
  w.key("nodes");
  write_map(w, m.nodes, write_node);
  w.key("segments");
  write_map(w, m.segments, write_segment);
  w.key("sections");
  write_map(w, m.sections, write_section);
  w.key("materials");
  write_map(w, m.materials, write_material);
  w.key("cases");
  write_map(w, m.cases, write_case);
  w.key("sensors");
  w.begin_array();
  for (const auto& s : m.sensors) {
    w.begin_object();
    w.key("name");
    w.string(s.name);
    w.key("node");
    w.unsigned_int(s.node);
    w.end_object();
  }
  w.end_array();
  w.key("configurations");
  w.begin_array();
  for (const auto& c : m.configurations) {
    w.begin_object();
    w.key("name");
    w.string(c.name);
    w.key("deactivated");
    w.id_set(c.deactivated);
    w.end_object();
  }
  w.end_array();
  w.key("settings");
  write_settings(w, m.settings);
  w.key("revision");
  w.unsigned_int(m.revision);
  w.end_object();
  return out;
}

std::string supports_json(const std::vector<Support>& supports) {
  // Compact form without spaces or line breaks: node 4 begins as {"node":4,"dof":[ and an empty
  // list gives [].
  std::string out = "[";
  for (std::size_t i = 0; i < supports.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"node\":";
    out += std::to_string(supports[i].node);
    out += ",\"dof\":[";
    // Exactly six entries are written per support, with null for an unset one.
    for (std::size_t k = 0; k < 6; ++k) {
      if (k > 0) out += ',';
      const auto& d = supports[i].dof[k];
      out += d ? format_json_number(*d) : "null";
    }
    out += "]}";
  }
  out += ']';
  return out;
}

std::string id_set_json(const std::set<Id>& ids) {
  // The ids 3 and 7 give [3,7], and an empty set gives [].
  std::string out = "[";
  bool first = true;
  for (Id id : ids) {
    if (!first) out += ',';
    first = false;
    out += std::to_string(id);
  }
  out += ']';
  return out;
}

std::string json_error_text(const JsonError& error) {
  if (error.line == 0) return error.message;
  return error.message + " at line " + std::to_string(error.line) + " column " +
         std::to_string(error.column);
}

std::string project_error_text(const ProjectError& error) {
  if (const auto* json = std::get_if<JsonError>(&error.error)) {
    return "Fichier projet invalide : " + json_error_text(*json);
  }
  // The other alternative of the error; found 9 with max 4 reads "Version de fichier 9 non prise
  // en charge (max 4)".
  const auto& v = std::get<UnsupportedVersion>(error.error);
  return "Version de fichier " + std::to_string(v.found) + " non prise en charge (max " +
         std::to_string(v.max) + ")";
}

tl::expected<std::string, ProjectError> save_project(const Model& model) {
  // The text converts to the success state. No branch here yields a ProjectError, so a variant
  // mismatch in the writers would surface as an exception.
  return write_project_json(model);
}

}  // namespace talvorn
