#include "talvorn/io/iges_export.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "talvorn/core/utf8.hpp"

namespace talvorn::io {
namespace {

constexpr std::size_t k_content_width = 72;
constexpr std::size_t k_parameter_width = 64;
constexpr double k_min_segment_length = 1e-12;  // mm

bool finite(const Vec3& p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

std::string real(double v) { return fmt::format("{:.6f}", v); }

// Line breaks inside a Hollerith string would break the fixed 80-column records apart, and other
// control characters have no place in a text file; bytes that are not UTF-8 become U+FFFD.
std::string hollerith(std::string_view text) {
  std::string s = to_valid_utf8(text);
  std::replace_if(s.begin(), s.end(), [](char c) { return (c >= 0 && c < 0x20) || c == 0x7F; }, ' ');
  return fmt::format("{}H{}", s.size(), s);
}

struct Entity {
  int type = 0;
  const char* label = "";
  std::vector<std::string> pieces;
};

// Cuts a text into fixed-width pieces wherever the cut falls (the Global section's use).
std::vector<std::string> cut(const std::string& text, std::size_t width) {
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < text.size(); i += width) pieces.push_back(text.substr(i, width));
  return pieces;
}

// Cuts parameter data only after a delimiter, so that no number runs across two lines: readers
// built on OpenCASCADE take such a number as two (3000.25 cut after "300" reads as 300). Only a
// single field wider than the line is still cut inside.
std::vector<std::string> cut_after_delimiters(const std::string& text, std::size_t width) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    if (text.size() - start <= width) {
      pieces.push_back(text.substr(start));
      break;
    }
    std::size_t end = start + width;  // one past the last character that fits
    while (end > start && text[end - 1] != ',' && text[end - 1] != ';') --end;
    if (end == start) end = start + width;
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

void record(std::string& out, std::string_view content, char section, std::size_t sequence) {
  out += content;
  out.append(k_content_width - std::min(content.size(), k_content_width), ' ');
  out += section;
  out += fmt::format("{:07}", sequence);
  out += '\n';
}

}  // namespace

std::string write_iges(const Model& model, std::string_view file_name, std::string_view timestamp) {
  std::vector<Entity> entities;
  double max_coord = 1.0;

  for (const auto& [id, seg] : model.segments) {
    const Node* a = find_record(model.nodes, seg.a);
    const Node* b = find_record(model.nodes, seg.b);
    if (!a || !b) continue;
    // Non-finite coordinates have no IGES form: the segment is left out like a degenerate one.
    if (!finite(a->pos) || !finite(b->pos)) continue;
    const Vec3& p = a->pos;
    const Vec3& q = b->pos;
    if (!(std::hypot(q[0] - p[0], q[1] - p[1], q[2] - p[2]) > k_min_segment_length)) continue;
    for (double c : {p[0], p[1], p[2], q[0], q[1], q[2]}) max_coord = std::max(max_coord, std::fabs(c));
    const std::string text = fmt::format("110,{},{},{},{},{},{};", real(p[0]), real(p[1]),
                                         real(p[2]), real(q[0]), real(q[1]), real(q[2]));
    entities.push_back({110, "LINE", cut_after_delimiters(text, k_parameter_width)});
  }

  std::set<Id> used;
  for (const auto& [id, seg] : model.segments) {
    used.insert(seg.a);
    used.insert(seg.b);
  }
  for (const auto& [id, node] : model.nodes) {
    if (used.count(id) || !finite(node.pos)) continue;
    const Vec3& p = node.pos;
    const std::string text = fmt::format("116,{},{},{};", real(p[0]), real(p[1]), real(p[2]));
    entities.push_back({116, "POINT", cut_after_delimiters(text, k_parameter_width)});
  }

  std::string out;
  record(out, "Talvorn wireframe export", 'S', 1);

  const std::string stamp = hollerith(timestamp);
  const std::string global = fmt::format(
      "1H,,1H;,{},{},{},{},32,38,6,308,15,{},1.0,2,2HMM,1,0.5,{},1.0E-6,{},{},{},11,0,{};",
      hollerith("Talvorn"), hollerith(file_name), hollerith("Talvorn 0.55.1"), hollerith("Talvorn"),
      hollerith("Talvorn"), stamp, real(max_coord), hollerith("Talvorn"), hollerith("Talvorn"),
      stamp);
  const std::vector<std::string> global_lines = cut(global, k_content_width);
  for (std::size_t i = 0; i < global_lines.size(); ++i) record(out, global_lines[i], 'G', i + 1);

  std::size_t pointer = 1;
  for (std::size_t k = 0; k < entities.size(); ++k) {
    const Entity& e = entities[k];
    record(out,
           fmt::format("{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}", e.type, pointer, 0, 0, 0,
                       0, 0, 0, "00000000"),
           'D', 2 * k + 1);
    record(out,
           fmt::format("{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}", e.type, 0, 0,
                       e.pieces.size(), 0, "", "", e.label, 0),
           'D', 2 * k + 2);
    pointer += e.pieces.size();
  }

  std::size_t p_lines = 0;
  for (std::size_t k = 0; k < entities.size(); ++k) {
    for (const std::string& piece : entities[k].pieces) {
      record(out, fmt::format("{:<64}{:>8}", piece, 2 * k + 1), 'P', ++p_lines);
    }
  }

  record(out,
         fmt::format("S{:07}G{:07}D{:07}P{:07}", 1, global_lines.size(), 2 * entities.size(),
                     p_lines),
         'T', 1);
  return out;
}

}  // namespace talvorn::io
