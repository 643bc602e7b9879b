#include "talvorn/io/nastran_export.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "talvorn/core/section.hpp"
#include "talvorn/core/solver/assembly.hpp"
#include "talvorn/core/solver/beam_element.hpp"
#include "talvorn/core/utf8.hpp"

namespace talvorn::io {
namespace {

constexpr double k_min_intensity = 1e-15;  // N/mm

// Case names, material and section names and the title land in comment and case-control lines:
// a line break inside one would start a new, unintended deck line, and other control characters
// have no place in a deck; bytes that are not UTF-8 become U+FFFD.
std::string one_line(std::string_view text) {
  std::string s = to_valid_utf8(text);
  std::replace_if(s.begin(), s.end(), [](char c) { return (c >= 0 && c < 0x20) || c == 0x7F; }, ' ');
  return s;
}

// A name of the model as the deck shows it: on one line, and cut as the reports cut names, so
// that a name of megabytes does not make a line of megabytes in every deck.
std::string name_line(std::string_view name) { return shown_name(one_line(name)); }

// Columns of a case-control line that a reader takes; what lies beyond is lost, or refused.
constexpr std::size_t k_case_control_columns = 72;

// A case-control line: `head` and a text cut, between characters, to the columns left after it.
// Columns are counted in bytes, which are never fewer than the characters.
std::string case_control(std::string_view head, std::string_view text) {
  return std::string(head) + shown_name(one_line(text), k_case_control_columns - head.size());
}

bool all_finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

std::string r(double v) { return nastran_real(v); }

std::string omitted(std::string_view card, std::uint64_t id) {
  return fmt::format("$ ATTENTION : {} {} omis (valeur non finie)", card, id);
}

// Each entry goes through here: one that would carry a non-finite value is left out with a note.
void entry(std::string& out, bool finite, std::string_view card, std::uint64_t id,
           const std::string& text) {
  out += finite ? text : omitted(card, id);
  out += '\n';
}

// The continuation of a PBAR with the shear factors of `p`: K1 for shear in the plane of the
// orientation vector (local y), K2 for local z. A blank factor is a beam rigid in shear, as a shear
// area of zero is here; a section without shear areas gets no continuation.
std::string shear_factors(const SectionProperties& p) {
  if (!(p.a > 0.0) || !(p.asy > 0.0 || p.asz > 0.0)) return {};
  const auto factor = [&p](double as) { return as > 0.0 ? r(as / p.a) : std::string(); };
  return fmt::format(",,,+\n+,,,,,,,,,+\n+,{},{}", factor(p.asy), factor(p.asz));
}

struct CaseLoads {
  std::string lines;  // FORCE, MOMENT, PLOAD1, GRAV, LOAD or the "no load" comment
  bool has_load_entry = false;
};

}  // namespace

namespace {

// The positional and exponent forms of a value given by its significant digits (no leading or
// trailing zero) and the decimal exponent of the first one; both carry a decimal point.
std::string positional(bool negative, std::string_view digits, int exponent) {
  std::string out = negative ? "-" : "";
  const int n = static_cast<int>(digits.size());
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else if (exponent + 1 >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
    out += '.';
  } else {
    out += digits.substr(0, static_cast<std::size_t>(exponent + 1));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(exponent + 1));
  }
  return out;
}

std::string exponential(bool negative, std::string_view digits, int exponent) {
  std::string out = negative ? "-" : "";
  out += digits.front();
  out += '.';
  out += digits.substr(1);
  out += 'E';
  out += std::to_string(exponent);
  return out;
}

// One of the two forms of v rounded to `precision` significant digits (0: the shortest that
// reads back exactly): positional unless the exponent form is shorter by more than two
// characters (so 1000. and 0.00001, but 2.5E8 and 7.85E-9) or alone fits the width.
std::string shortest_form(double v, int precision) {
  char buf[64];
  const auto res = precision == 0
                       ? std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific)
                       : std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific,
                                       precision - 1);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = text.find('e');
  std::string digits;
  for (const char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exponent = std::stoi(std::string(text.substr(e + 1)));
  const std::string fixed = positional(v < 0, digits, exponent);
  const std::string sci = exponential(v < 0, digits, exponent);
  if (fixed.size() > k_nastran_real_width && sci.size() <= k_nastran_real_width) return sci;
  return sci.size() + 2 < fixed.size() ? sci : fixed;
}

}  // namespace

std::string nastran_real(double v) {
  if (!std::isfinite(v) || v == 0.0) return "0.";
  std::string s = shortest_form(v, 0);
  for (int precision = 17; s.size() > k_nastran_real_width && precision > 1; --precision) {
    s = shortest_form(v, precision);
  }
  return s;
}

NastranSets nastran_sets(std::size_t k, std::size_t case_count) {
  std::size_t block = 100;
  while (block < case_count) block *= 10;
  return NastranSets{block + k, 2 * block + k, 3 * block + k, 12 * block + k};
}

namespace {

// One load case of a deck with its position among all the model's cases.
struct DeckCase {
  std::size_t k = 0;
  Id id = 0;
  const LoadCase* lc = nullptr;
};

std::string id_list(const std::set<Id>& ids) {
  std::string out;
  for (const Id id : ids) {
    if (!out.empty()) out += ", ";
    out += std::to_string(id);
  }
  return out;
}

// The section properties of the rigid substitute of each mesh element (none for the others).
using RigidSections = std::vector<std::optional<SectionProperties>>;

NastranDeck write_deck(const Model& model, const FeMesh& mesh, std::string_view title,
                       const std::vector<DeckCase>& cases, const std::set<Id>& left_out,
                       const RigidSections& rigid) {
  NastranDeck deck;
  deck.left_out = left_out;
  deck.subcases = cases.size();
  for (const DeckCase& c : cases) deck.cases.push_back(c.id);
  const std::string title_line = one_line(title);

  // Bulk data first: the case control may only name the SPC and LOAD sets that it really defines.
  std::string bulk;
  auto line = [&bulk](const std::string& text) {
    bulk += text;
    bulk += '\n';
  };
  std::vector<bool> grid_written;
  auto grid = [&mesh, &grid_written](Id node) -> std::optional<std::size_t> {
    const auto it = mesh.node_index.find(node);
    if (it == mesh.node_index.end() || it->second >= grid_written.size()) return std::nullopt;
    if (!grid_written[it->second]) return std::nullopt;
    return it->second + 1;
  };

  line("BEGIN BULK");
  line("PARAM,POST,-1");
  line("PARAM,AUTOSPC,YES");
  // What was left out for a non-finite value is remembered, so that no entry refers to it.
  line("$ ---- noeuds ----");
  grid_written.assign(mesh.nodes.size(), false);
  for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
    const Vec3& p = mesh.nodes[i];
    grid_written[i] = all_finite({p[0], p[1], p[2]});
    if (grid_written[i]) ++deck.grids;
    entry(bulk, grid_written[i], "GRID", i + 1,
          fmt::format("GRID,{},,{},{},{}", i + 1, r(p[0]), r(p[1]), r(p[2])));
  }

  line("$ ---- materiaux ----");
  std::map<Id, std::size_t> mat1_of;
  std::set<std::size_t> mat1_written;
  for (const auto& [id, mat] : model.materials) {
    const std::size_t mid = mat1_of.size() + 1;
    mat1_of[id] = mid;
    line("$ " + name_line(mat.name));
    const bool ok = all_finite({mat.e, mat.nu, mat.density});
    if (ok) mat1_written.insert(mid);
    entry(bulk, ok, "MAT1", mid,
          fmt::format("MAT1,{},{},,{},{}", mid, r(mat.e), r(mat.nu), r(mat.density)));
  }
  // The elements of rigid segments are written as the analysis solves them: the substitute's
  // section and material, so that the deck's stiffness and mass are the program's.
  auto rigid_in_deck = [&](std::size_t i) -> const SectionProperties* {
    const Segment* seg = find_record(model.segments, mesh.elements[i].segment);
    if (!seg || !seg->rigid || seg->disabled || left_out.contains(mesh.elements[i].segment) ||
        i >= rigid.size() || !rigid[i]) {
      return nullptr;
    }
    return &*rigid[i];
  };
  bool any_rigid = false;
  for (std::size_t i = 0; i < mesh.elements.size() && !any_rigid; ++i)
    any_rigid = rigid_in_deck(i) != nullptr;
  const std::size_t rigid_mat1 = mat1_of.size() + 1;
  if (any_rigid) {
    const Material sub = rigid_substitute_material();
    line("$ " + sub.name);
    mat1_written.insert(rigid_mat1);
    line(fmt::format("MAT1,{},{},,{},{}", rigid_mat1, r(sub.e), r(sub.nu), r(sub.density)));
  }

  // A segment's section and material count only when they name records of the model: a dangling
  // id would give a PBAR without properties or a made-up material.
  auto property_pair = [&model](const Segment& seg) -> std::optional<std::pair<Id, Id>> {
    if (!find_record(model.sections, seg.section) || !find_record(model.materials, seg.material)) {
      return std::nullopt;
    }
    return std::pair{*seg.section, *seg.material};
  };

  line("$ ---- sections ----");
  std::map<std::pair<Id, Id>, std::size_t> pbar_of;
  std::set<std::size_t> pbar_written;
  for (const MeshElement& e : mesh.elements) {
    const Segment* seg = find_record(model.segments, e.segment);
    if (!seg) continue;
    const auto pair = property_pair(*seg);
    if (!pair || pbar_of.count(*pair)) continue;
    const std::size_t pid = pbar_of.size() + 1;
    pbar_of[*pair] = pid;
    const Section& sec = model.sections.at(pair->first);
    const SectionProperties p = section_properties(sec.shape);
    line("$ " + name_line(sec.name));
    // With shear deformation on, the area factors make the solver's bar a Timoshenko beam like
    // the one solved here.
    const std::string shear = model.settings.shear_deformation ? shear_factors(p) : std::string();
    const bool ok = all_finite({p.a, p.iz, p.iy, p.j, p.asy, p.asz}) &&
                    mat1_written.count(mat1_of.at(pair->second));
    if (ok) pbar_written.insert(pid);
    entry(bulk, ok, "PBAR", pid,
          fmt::format("PBAR,{},{},{},{},{},{}{}", pid, mat1_of.at(pair->second), r(p.a), r(p.iz),
                      r(p.iy), r(p.j), shear));
  }
  // One PBAR per rigid segment, whose elements all take the segment's substitute, in the order of
  // the mesh, after the pairs' so that those keep their ids. A segment in one element is rigid in
  // shear; one in several has shear areas of its own, whatever the model's switch.
  std::map<Id, std::size_t> rigid_pbar_of;
  std::vector<std::optional<std::size_t>> rigid_pbar(mesh.elements.size());
  for (std::size_t i = 0; i < mesh.elements.size(); ++i) {
    const SectionProperties* p = rigid_in_deck(i);
    if (!p) continue;
    const Id segment = mesh.elements[i].segment;
    auto found = rigid_pbar_of.find(segment);
    if (found == rigid_pbar_of.end()) {
      const std::size_t pid = pbar_of.size() + rigid_pbar_of.size() + 1;
      found = rigid_pbar_of.emplace(segment, pid).first;
      line(fmt::format("$ (rigide) segment {}", segment));
      const bool ok = all_finite({p->a, p->iz, p->iy, p->j, p->asy, p->asz});
      if (ok) pbar_written.insert(pid);
      entry(bulk, ok, "PBAR", pid,
            fmt::format("PBAR,{},{},{},{},{},{}{}", pid, rigid_mat1, r(p->a), r(p->iz), r(p->iy),
                        r(p->j), shear_factors(*p)));
    }
    rigid_pbar[i] = found->second;
  }

  line("$ ---- elements ----");
  std::vector<std::optional<std::size_t>> cbar_of(mesh.elements.size());
  std::set<Id> rigid_written;
  std::size_t next_cbar = 1;
  for (std::size_t i = 0; i < mesh.elements.size(); ++i) {
    const MeshElement& e = mesh.elements[i];
    const Segment* seg = find_record(model.segments, e.segment);
    if (!seg || seg->disabled || left_out.contains(e.segment)) continue;
    std::optional<std::size_t> pid;
    if (seg->rigid) {
      pid = rigid_pbar[i];  // none: the analysis cannot prepare the segment either
    } else if (const auto pair = property_pair(*seg)) {
      pid = pbar_of.at(*pair);
    } else {
      continue;
    }
    const Vec3& p1 = mesh.nodes.at(e.n1);
    const Vec3& p2 = mesh.nodes.at(e.n2);
    // The local frame is defined only between distinct, finite end points.
    std::optional<Vec3> y;
    if (all_finite({p1[0], p1[1], p1[2], p2[0], p2[1], p2[2]}) && p1 != p2) {
      const Vec3 axis = beam_local_frame(p1, p2, seg->orientation)[1];
      if (all_finite({axis[0], axis[1], axis[2]})) y = axis;
    }
    if (!pid || !y || !grid_written.at(e.n1) || !grid_written.at(e.n2) ||
        !pbar_written.count(*pid)) {
      line(fmt::format("$ ATTENTION : élément {} du segment {} omis (géométrie ou propriétés non "
                       "définies)",
                       i + 1, e.segment));
      continue;
    }
    const std::size_t eid = next_cbar++;
    cbar_of[i] = eid;
    if (seg->rigid) rigid_written.insert(e.segment);
    line(fmt::format("CBAR,{},{},{},{},{},{},{}", eid, *pid, e.n1 + 1, e.n2 + 1,
                     r((*y)[0]), r((*y)[1]), r((*y)[2])));
  }

  deck.cbars = next_cbar - 1;

  const std::size_t case_count = model.cases.size();
  line("$ ---- appuis ----");
  std::vector<bool> has_spc;
  for (const auto& [k, case_id, lcp] : cases) {
    const LoadCase& lc = *lcp;
    bool any = false;
    for (const Support& s : lc.supports) {
      const auto g = grid(s.node);
      if (!g) continue;
      for (std::size_t c = 0; c < 6; ++c) {
        if (!s.dof[c]) continue;
        const double v = *s.dof[c];
        const std::size_t sid = nastran_sets(k, case_count).spc;
        entry(bulk, std::isfinite(v), "SPC", sid, fmt::format("SPC,{},{},{},{}", sid, *g, c + 1, r(v)));
        any = any || std::isfinite(v);
      }
    }
    has_spc.push_back(any);
  }

  line("$ ---- chargements ----");
  std::vector<bool> has_load;
  for (const auto& [k, case_id, lcp] : cases) {
    const LoadCase& lc = *lcp;
    // The case's own loads form a set of their own, which the LOAD combination names: a LOAD
    // entry may not share its id with a set it combines.
    const NastranSets sets = nastran_sets(k, case_count);
    const std::size_t set = sets.own;
    bool wrote = false;
    for (const Load& load : lc.loads) {
      if (const auto* f = std::get_if<NodalForce>(&load)) {
        const auto g = grid(f->node);
        if (!g) continue;
        const bool ok = all_finite({f->f[0], f->f[1], f->f[2]});
        entry(bulk, ok, "FORCE", set,
              fmt::format("FORCE,{},{},,1.,{},{},{}", set, *g, r(f->f[0]), r(f->f[1]), r(f->f[2])));
        wrote = wrote || ok;
      } else if (const auto* m = std::get_if<NodalMoment>(&load)) {
        const auto g = grid(m->node);
        if (!g) continue;
        const bool ok = all_finite({m->m[0], m->m[1], m->m[2]});
        entry(bulk, ok, "MOMENT", set,
              fmt::format("MOMENT,{},{},,1.,{},{},{}", set, *g, r(m->m[0]), r(m->m[1]),
                          r(m->m[2])));
        wrote = wrote || ok;
      } else if (const auto* d = std::get_if<Distributed>(&load)) {
        const Segment* seg = find_record(model.segments, d->segment);
        if (!seg) continue;
        const double length = segment_length(model, *seg);
        if (!(length > 0.0)) continue;
        const auto elems = mesh.segment_elements.find(d->segment);
        if (elems == mesh.segment_elements.end()) continue;
        static constexpr const char* k_global[3] = {"FX", "FY", "FZ"};
        static constexpr const char* k_local[3] = {"FXE", "FYE", "FZE"};
        for (std::size_t i : elems->second) {
          if (i >= cbar_of.size() || !cbar_of[i]) continue;
          for (std::size_t c = 0; c < 3; ++c) {
            const double w = d->f[c] / length;
            if (std::isfinite(w) && !(std::fabs(w) >= k_min_intensity)) continue;
            const char* type = d->frame == LoadFrame::Global ? k_global[c] : k_local[c];
            entry(bulk, std::isfinite(w), "PLOAD1", set,
                  fmt::format("PLOAD1,{},{},{},FR,0.,{},1.,{}", set, *cbar_of[i], type, r(w),
                              r(w)));
            wrote = wrote || std::isfinite(w);
          }
        }
      }
    }

    bool load_entry = false;
    if (!lc.self_weight) {
      if (wrote) {
        line(fmt::format("LOAD,{},1.,1.,{}", sets.load, sets.own));
        load_entry = true;
      } else {
        line(fmt::format("$ cas « {} » sans chargement", name_line(lc.name)));
      }
    } else {
      const Vec3& gv = model.settings.gravity;
      const double g = std::hypot(gv[0], gv[1], gv[2]);
      const Vec3 dir = g > 0.0 ? Vec3{gv[0] / g, gv[1] / g, gv[2] / g} : gv;
      const bool grav_ok = all_finite({g, dir[0], dir[1], dir[2]});
      entry(bulk, grav_ok, "GRAV", sets.grav,
            fmt::format("GRAV,{},,{},{},{},{}", sets.grav, r(g), r(dir[0]), r(dir[1]), r(dir[2])));
      if (wrote && grav_ok) {
        line(fmt::format("LOAD,{},1.,1.,{},1.,{}", sets.load, sets.own, sets.grav));
      } else if (wrote || grav_ok) {
        line(fmt::format("LOAD,{},1.,1.,{}", sets.load, wrote ? sets.own : sets.grav));
      } else {
        line(fmt::format("$ cas « {} » sans chargement", name_line(lc.name)));
      }
      load_entry = wrote || grav_ok;
    }
    has_load.push_back(load_entry);
  }
  line("ENDDATA");

  std::string& out = deck.text;
  auto head = [&out](const std::string& text) {
    out += text;
    out += '\n';
  };
  head(fmt::format("$ {} — exporté par Talvorn 0.55.1", title_line));
  head("$ Unités : mm, N, MPa, t/mm3 (masse volumique), mm/s2");
  if (!rigid_written.empty()) {
    head("$ Segments rigides, écrits comme le calcul les modélise (barres très raides et sans "
         "masse, PBAR et MAT1 « (rigide) ») : " +
         id_list(rigid_written));
  }
  if (!left_out.empty()) {
    head("$ Segments désactivés dans les cas de ce fichier (éléments absents) : " +
         id_list(left_out));
  }
  head("SOL 101");
  head("CEND");
  head(case_control("TITLE = ", title));
  head("DISPLACEMENT(PLOT) = ALL");
  head("SPCFORCES(PLOT) = ALL");
  head("STRESS(PLOT) = ALL");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::size_t k = cases[i].k;
    head(fmt::format("SUBCASE {}", k + 1));
    head(case_control("  LABEL = ", cases[i].lc->name));
    if (has_spc[i]) head(fmt::format("  SPC = {}", nastran_sets(k, case_count).spc));
    if (has_load[i]) head(fmt::format("  LOAD = {}", nastran_sets(k, case_count).load));
  }
  out += bulk;
  return deck;
}

}  // namespace

std::vector<NastranDeck> write_nastran(const Model& model, const FeMesh& mesh,
                                       std::string_view title) {
  // The segments a case takes out of the structure: deactivated ones that would otherwise be
  // written. Ids of missing or disabled segments change nothing, so they split no deck.
  auto left_out_by = [&model](const LoadCase& lc) {
    std::set<Id> out;
    for (const Id s : lc.deactivated) {
      const Segment* seg = find_record(model.segments, s);
      if (seg && !seg->disabled) out.insert(s);
    }
    return out;
  };
  std::vector<std::pair<std::set<Id>, std::vector<DeckCase>>> groups;
  std::size_t k = 0;
  for (const auto& [id, lc] : model.cases) {
    std::set<Id> out = left_out_by(lc);
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&out](const auto& g) { return g.first == out; });
    if (it == groups.end()) it = groups.emplace(groups.end(), std::move(out), std::vector<DeckCase>{});
    it->second.push_back(DeckCase{k++, id, &lc});
  }
  if (groups.empty()) groups.emplace_back();
  // The substitutes do not depend on the cases: the analysis prepares the elements once.
  const RigidSections rigid = rigid_substitute_sections(model, mesh);
  std::vector<NastranDeck> decks;
  decks.reserve(groups.size());
  for (const auto& [out, cases] : groups) {
    decks.push_back(write_deck(model, mesh, title, cases, out, rigid));
  }
  return decks;
}

std::vector<std::string> nastran_deck_names(std::string_view chosen, std::size_t count) {
  if (count <= 1) return {std::string(chosen)};
  // The extension is what follows the last dot of the file name, not of a folder.
  const std::size_t slash = chosen.find_last_of("/\\");
  const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t dot = chosen.rfind('.');
  if (dot == std::string_view::npos || dot <= name_start) dot = chosen.size();
  const std::string_view stem = chosen.substr(0, dot);
  const std::string_view ext = chosen.substr(dot);
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 1; i <= count; ++i) {
    names.push_back(fmt::format("{}_{}{}", stem, i, ext));
  }
  return names;
}

}  // namespace talvorn::io
