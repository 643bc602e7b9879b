#include "talvorn/io/nastran_export.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <map>
#include <sstream>
#include <tuple>

#include <fmt/format.h>

#include "export_test_frame.hpp"
#include "talvorn/core/section.hpp"
#include "talvorn/core/solver/assembly.hpp"
#include "talvorn/core/solver/loads.hpp"
#include "talvorn/core/utf8.hpp"
#include "export_test_tools.hpp"

namespace talvorn::io {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<std::string> starting_with(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines_of(text)) {
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  }
  return out;
}

bool has_line(const std::string& text, const std::string& line) {
  const auto all = lines_of(text);
  return std::find(all.begin(), all.end(), line) != all.end();
}

// The one deck of a model whose cases all leave the same segments active.
NastranDeck deck_of(const Model& m, std::string_view title = "modele") {
  std::vector<NastranDeck> decks = write_nastran(m, build_fe_mesh(m), title);
  EXPECT_EQ(decks.size(), 1u);
  return decks.empty() ? NastranDeck{} : decks.front();
}

TEST(NastranExport, RealForm) {
  struct Case {
    double v;
    const char* want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : std::vector<Case>{{0.0, "0."},
                                         {-0.0, "0."},
                                         {12.5, "12.5"},
                                         {3.0, "3."},
                                         {-7.0, "-7."},
                                         {0.5, "0.5"},
                                         {0.0001, "0.0001"},
                                         {0.000125, "0.000125"},
                                         {0.00012345678, "0.00012345678"},  // six decimals kept only 0.000123
                                         {0.0000999, "0.0000999"},
                                         {0.00001, "0.00001"},
                                         {0.000001, "1.E-6"},
                                         {-2.5e-12, "-2.5E-12"},
                                         {99999999.0, "99999999."},
                                         {100000000.0, "1.E8"},
                                         {250000000.0, "2.5E8"},
                                         {210000.0, "210000."},
                                         {1000.0, "1000."},
                                         {2100000.0, "2.1E6"},
                                         {-1.5e300, "-1.5E300"},
                                         {7.85e-9, "7.85E-9"},
                                         {1234.5678901234, "1234.5678901234"},
                                         // Wider than a large field: as many digits as fit.
                                         {0.1 + 0.2, "0.3"},
                                         {1.0 / 3.0, "0.33333333333333"},
                                         {-1.0 / 3.0, "-0.3333333333333"},
                                         {1e-300 / 3.0, "3.333333333E-301"},
                                         {std::numeric_limits<double>::quiet_NaN(), "0."},
                                         {inf, "0."}}) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(nastran_real(c.v), c.want);
    EXPECT_LE(nastran_real(c.v).size(), k_nastran_real_width);
  }
  // Whatever the value, the text reads back within the precision its width allows.
  for (const double v : {1.0 / 7.0, -123456.789e-7, 9.87654321e15, 6.02214076e23, 1.602e-19}) {
    SCOPED_TRACE(v);
    const std::string t = nastran_real(v);
    EXPECT_LE(t.size(), k_nastran_real_width);
    EXPECT_NE(t.find('.'), std::string::npos);
    EXPECT_NEAR(std::stod(t), v, std::fabs(v) * 1e-12);
  }
}

// The frame's second case deactivates the brace: a deck of its own, without the brace.
TEST(NastranExport, FrameGolden) {
  const auto f = test::make_frame();
  const std::vector<NastranDeck> decks = write_nastran(f.model, build_fe_mesh(f.model), "modele");
  ASSERT_EQ(decks.size(), 2u);
  test::expect_golden("frame_1.bdf", decks[0].text);
  test::expect_golden("frame_2.bdf", decks[1].text);
  EXPECT_EQ(decks[0].cases, std::vector<Id>{f.dead});
  EXPECT_TRUE(decks[0].left_out.empty());
  EXPECT_EQ(decks[1].cases, std::vector<Id>{f.wind});
  EXPECT_EQ(decks[1].left_out, std::set<Id>{f.brace});
}

// Two cases: supports and a nodal force, then self-weight alone (default gravity).
TEST(NastranExport, SubcasesSetsAndGravity) {
  Model m;
  const Id a = add_node(m, {0, 0, 0});
  const Id b = add_node(m, {500, 0, 0});
  const Id mat = add_material(m, default_materials()[0]);
  const Id sec = add_section(m, Section{"s", RoundBar{20}, std::nullopt, std::nullopt});
  const Id s = add_segment(m, a, b);
  m.segments.at(s).section = sec;
  m.segments.at(s).material = mat;
  m.segments.at(s).subdivisions = 4;
  LoadCase one;
  one.name = "un";
  one.supports = {{a, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
                  {b, {std::nullopt, std::nullopt, std::nullopt, 0.0, 0.0, 0.0}}};
  one.loads = {NodalForce{b, {0, 0, -100}}};
  add_load_case(m, one);
  LoadCase two;
  two.name = "deux";
  two.self_weight = true;
  add_load_case(m, two);
  LoadCase three;
  three.name = "trois";
  three.loads = {Distributed{s, {0, 0, -1000}, LoadFrame::Global}};
  add_load_case(m, three);

  const std::string text = deck_of(m).text;
  const auto all = lines_of(text);
  ASSERT_GE(all.size(), 18u);
  EXPECT_EQ(std::vector<std::string>(all.begin() + 8, all.begin() + 18),
            (std::vector<std::string>{"SUBCASE 1", "  LABEL = un", "  SPC = 100", "  LOAD = 200",
                                      "SUBCASE 2", "  LABEL = deux", "  LOAD = 201", "SUBCASE 3",
                                      "  LABEL = trois", "  LOAD = 202"}));
  EXPECT_EQ(starting_with(text, "SPC,"),
            (std::vector<std::string>{"SPC,100,1,1,0.", "SPC,100,1,2,0.", "SPC,100,1,3,0.",
                                      "SPC,100,1,4,0.", "SPC,100,1,5,0.", "SPC,100,1,6,0.",
                                      "SPC,100,2,4,0.", "SPC,100,2,5,0.", "SPC,100,2,6,0."}));
  // The case's own loads are a set of their own (1200 + k), which the LOAD entry combines.
  EXPECT_EQ(starting_with(text, "FORCE,"), std::vector<std::string>{"FORCE,1200,2,,1.,0.,0.,-100."});
  EXPECT_EQ(starting_with(text, "GRAV,"), std::vector<std::string>{"GRAV,301,,9810.,0.,0.,-1."});
  EXPECT_EQ(starting_with(text, "LOAD,"),
            (std::vector<std::string>{"LOAD,200,1.,1.,1200", "LOAD,201,1.,1.,301",
                                      "LOAD,202,1.,1.,1202"}));
  // 1000 N over 500 mm on four elements: -2 N/mm on each, no x or y line.
  EXPECT_EQ(starting_with(text, "PLOAD1,"),
            (std::vector<std::string>{"PLOAD1,1202,1,FZ,FR,0.,-2.,1.,-2.",
                                      "PLOAD1,1202,2,FZ,FR,0.,-2.,1.,-2.",
                                      "PLOAD1,1202,3,FZ,FR,0.,-2.,1.,-2.",
                                      "PLOAD1,1202,4,FZ,FR,0.,-2.,1.,-2."}));
  EXPECT_EQ(starting_with(text, "CBAR,").front(), "CBAR,1,1,1,3,0.,1.,0.");
  EXPECT_EQ(all.back(), "ENDDATA");
}

// One bulk entry read back from the free-field deck: its name and its fields from the second on,
// continuation lines (a "+" closing the entry, a "+" opening the next line) appended.
struct Card {
  std::string name;
  std::vector<std::string> fields;
};

std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> out;
  std::string f;
  for (const char c : line) {
    if (c == ',') {
      out.push_back(f);
      f.clear();
    } else {
      f += c;
    }
  }
  out.push_back(f);
  return out;
}

std::vector<Card> bulk_cards(const std::string& deck) {
  std::vector<Card> cards;
  bool bulk = false;
  bool continued = false;
  for (const std::string& l : lines_of(deck)) {
    if (l == "BEGIN BULK") {
      bulk = true;
      continue;
    }
    if (!bulk || l.empty() || l[0] == '$' || l == "ENDDATA") continue;
    std::vector<std::string> f = split_fields(l);
    const bool opens_continuation = f.size() == 10 && f[9] == "+";
    if (opens_continuation) f.pop_back();
    if (continued) {
      EXPECT_EQ(f.front(), "+") << l;
      EXPECT_LE(f.size(), 9u) << l;  // eight data fields per line
      cards.back().fields.insert(cards.back().fields.end(), f.begin() + 1, f.end());
    } else {
      EXPECT_LE(f.size(), 9u) << l;
      cards.push_back({f.front(), std::vector<std::string>(f.begin() + 1, f.end())});
    }
    continued = opens_continuation;
  }
  EXPECT_FALSE(continued);
  return cards;
}

// A real field: a decimal point is required, and the whole field must read.
double real_field(const std::string& f) {
  EXPECT_NE(f.find('.'), std::string::npos) << f;
  std::size_t used = 0;
  const double v = std::stod(f, &used);
  EXPECT_EQ(used, f.size()) << f;
  return v;
}

std::size_t int_field(const std::string& f) {
  std::size_t used = 0;
  const auto v = static_cast<std::size_t>(std::stoull(f, &used));
  EXPECT_EQ(used, f.size()) << f;
  return v;
}

// Every entry parsed back to its fields: ids unique, every set a subcase or a LOAD entry names
// defined and of the right kind, no LOAD sharing an id with a set, shear factors and values at
// full precision. Past 100 cases with self-weight the old numbering made the gravity set of one
// case the LOAD set of another.
TEST(NastranExport, EveryCardParsesBackToConsistentSets) {
  for (const bool shear : {true, false}) {
    SCOPED_TRACE(shear ? "shear deformation" : "no shear deformation");
    Model m;
    m.settings.shear_deformation = shear;
    const Vec3 pa{1000.0 / 3.0, 0.1 + 0.2, -1e-7};
    const Vec3 pb{1234.5678901234, 2000.0 / 7.0, 6.02214076e9};
    const Id a = add_node(m, pa);
    const Id b = add_node(m, pb);
    const Id mat = add_material(m, default_materials()[0]);
    const Id sec = add_section(m, Section{"rect", RectTube{60, 40, 3}, std::nullopt, std::nullopt});
    const Id s = add_segment(m, a, b);
    m.segments.at(s).section = sec;
    m.segments.at(s).material = mat;
    m.segments.at(s).subdivisions = 2;
    constexpr std::size_t k_cases = 103;
    for (std::size_t k = 0; k < k_cases; ++k) {
      LoadCase c;
      c.name = "cas " + std::to_string(k);
      c.self_weight = k % 2 == 0;
      if (k % 3 != 2) c.loads = {NodalForce{b, {0.000123456789 * static_cast<double>(k + 1), 0, -1}}};
      if (k % 5 != 4) c.supports = {{a, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}}};
      add_load_case(m, c);
    }
    const FeMesh mesh = build_fe_mesh(m);
    const std::vector<NastranDeck> decks = write_nastran(m, mesh, "modele");
    ASSERT_EQ(decks.size(), 1u);
    const NastranDeck& deck = decks.front();
    const std::vector<Card> cards = bulk_cards(deck.text);

    std::map<std::string, std::set<std::size_t>> ids;  // per entry kind
    std::set<std::size_t> spc_sets, own_sets, grav_sets;
    std::map<std::size_t, std::vector<std::size_t>> load_entries;  // LOAD id -> combined sets
    std::map<std::size_t, std::size_t> force_case;                 // own set -> case from its value
    for (const Card& c : cards) {
      SCOPED_TRACE(c.name + "," + (c.fields.empty() ? "" : c.fields[0]));
      if (c.name == "GRID" || c.name == "CBAR" || c.name == "PBAR" || c.name == "MAT1") {
        EXPECT_TRUE(ids[c.name].insert(int_field(c.fields.at(0))).second);
      }
      if (c.name == "GRID") {
        const Vec3& p = mesh.nodes.at(int_field(c.fields.at(0)) - 1);
        for (std::size_t i = 0; i < 3; ++i) {
          EXPECT_NEAR(real_field(c.fields.at(2 + i)), p[i], std::fabs(p[i]) * 1e-14);
        }
      } else if (c.name == "PBAR") {
        const SectionProperties p = section_properties(m.sections.at(sec).shape);
        EXPECT_EQ(real_field(c.fields.at(2)), p.a);
        EXPECT_EQ(real_field(c.fields.at(3)), p.iz);  // I1: bending in the plane of local y
        EXPECT_EQ(real_field(c.fields.at(4)), p.iy);
        if (shear) {
          ASSERT_EQ(c.fields.size(), 18u);
          EXPECT_NEAR(real_field(c.fields.at(16)), p.asy / p.a, 1e-13);  // K1
          EXPECT_NEAR(real_field(c.fields.at(17)), p.asz / p.a, 1e-13);  // K2
          EXPECT_NE(p.asy, p.asz);
        } else {
          EXPECT_EQ(c.fields.size(), 6u);  // Euler-Bernoulli: no shear factors
        }
      } else if (c.name == "SPC") {
        spc_sets.insert(int_field(c.fields.at(0)));
      } else if (c.name == "FORCE") {
        const std::size_t sid = int_field(c.fields.at(0));
        own_sets.insert(sid);
        const double fx = real_field(c.fields.at(4));
        force_case[sid] = static_cast<std::size_t>(std::lround(fx / 0.000123456789)) - 1;
        // The value comes back to the digits the field holds, not six decimals.
        const double want = 0.000123456789 * static_cast<double>(force_case[sid] + 1);
        EXPECT_NEAR(fx, want, want * 1e-12);
      } else if (c.name == "GRAV") {
        grav_sets.insert(int_field(c.fields.at(0)));
      } else if (c.name == "LOAD") {
        const std::size_t sid = int_field(c.fields.at(0));
        std::vector<std::size_t> sets;
        for (std::size_t i = 3; i < c.fields.size(); i += 2) sets.push_back(int_field(c.fields.at(i)));
        EXPECT_TRUE(load_entries.emplace(sid, sets).second);
      }
    }
    for (const std::size_t g : grav_sets) EXPECT_FALSE(own_sets.contains(g)) << g;
    std::size_t k = 0;
    std::set<std::size_t> subcase_loads;
    // Case control: each subcase names its own LOAD entry and an SPC set that exists.
    const auto lines = lines_of(deck.text);
    for (std::size_t i = 0; i < lines.size() && lines[i] != "BEGIN BULK"; ++i) {
      if (lines[i].rfind("  SPC = ", 0) == 0) {
        EXPECT_TRUE(spc_sets.contains(int_field(lines[i].substr(8))));
      }
      if (lines[i].rfind("  LOAD = ", 0) != 0) continue;
      const std::size_t sid = int_field(lines[i].substr(9));
      EXPECT_TRUE(subcase_loads.insert(sid).second);
      ASSERT_TRUE(load_entries.contains(sid)) << sid;
      ++k;
    }
    EXPECT_EQ(k, static_cast<std::size_t>(std::count_if(m.cases.begin(), m.cases.end(), [](const auto& e) {
                return e.second.self_weight || !e.second.loads.empty();
              })));
    std::size_t case_index = 0;
    for (const auto& [cid, lc] : m.cases) {
      SCOPED_TRACE(lc.name);
      const NastranSets sets = nastran_sets(case_index++, k_cases);
      if (!lc.self_weight && lc.loads.empty()) {
        EXPECT_FALSE(load_entries.contains(sets.load));
        continue;
      }
      ASSERT_TRUE(load_entries.contains(sets.load));
      const std::vector<std::size_t>& combined = load_entries.at(sets.load);
      EXPECT_FALSE(own_sets.contains(sets.load));
      EXPECT_FALSE(grav_sets.contains(sets.load));
      std::size_t gravities = 0;
      for (const std::size_t set : combined) {
        EXPECT_NE(set, sets.load);
        EXPECT_FALSE(load_entries.contains(set));
        if (grav_sets.contains(set)) {
          ++gravities;
        } else {
          ASSERT_TRUE(own_sets.contains(set)) << set;
          EXPECT_EQ(force_case.at(set), case_index - 1);  // this case's force, nobody else's
        }
      }
      EXPECT_EQ(gravities, lc.self_weight ? 1u : 0u);
      EXPECT_EQ(combined.size(), gravities + (lc.loads.empty() ? 0u : 1u));
    }
  }
}

// No case may name a set that the bulk data does not define.
// Every deck read back card by card: each subcase carries exactly the elements that the solver
// keeps active for its case, the case's supports and its loads, and nothing of another case.
TEST(NastranExport, EachSubcaseCarriesTheStructureOfItsCase) {
  auto f = test::make_frame();
  Model& m = f.model;
  LoadCase snow = m.cases.at(f.wind);  // same deactivated brace, another deck-mate
  snow.name = "Neige";
  snow.self_weight = true;
  snow.loads = {Distributed{f.brace, {0, 0, -500}, LoadFrame::Global},
                NodalForce{f.top_right, {0, 0, -700}}};
  const Id snow_id = add_load_case(m, snow);
  LoadCase stale = m.cases.at(f.dead);  // deactivates a segment that does not exist
  stale.name = "Entretien";
  stale.deactivated = {424242};
  const Id stale_id = add_load_case(m, stale);
  LoadCase open = m.cases.at(f.dead);
  open.name = "Sans traverse";
  open.deactivated = {f.beam};
  open.loads = {Distributed{f.beam, {0, 0, -100}, LoadFrame::Global},
                Distributed{f.right, {50, 0, 0}, LoadFrame::Local}};
  const Id open_id = add_load_case(m, open);
  const FeMesh mesh = build_fe_mesh(m);
  const std::vector<NastranDeck> decks = write_nastran(m, mesh, "modele");
  ASSERT_EQ(decks.size(), 3u);
  EXPECT_EQ(decks[0].cases, (std::vector<Id>{f.dead, stale_id}));
  EXPECT_EQ(decks[1].cases, (std::vector<Id>{f.wind, snow_id}));
  EXPECT_EQ(decks[2].cases, std::vector<Id>{open_id});

  std::vector<Id> order;  // case ids in model order: the position gives the set numbers
  for (const auto& [id, lc] : m.cases) order.push_back(id);
  using Pair = std::pair<std::size_t, std::size_t>;  // mesh node indices of an element
  std::set<Id> seen;
  for (const NastranDeck& deck : decks) {
    SCOPED_TRACE(deck.text.substr(0, 200));
    std::map<std::size_t, Pair> cbar;  // CBAR id -> element's nodes
    std::vector<Card> cards = bulk_cards(deck.text);
    for (const Card& c : cards) {
      if (c.name == "CBAR") {
        cbar[int_field(c.fields.at(0))] = {int_field(c.fields.at(2)) - 1, int_field(c.fields.at(3)) - 1};
      }
    }
    std::map<std::size_t, Pair> element_pair;  // mesh element -> nodes
    for (std::size_t i = 0; i < mesh.elements.size(); ++i) {
      element_pair[i] = {mesh.elements[i].n1, mesh.elements[i].n2};
    }
    std::vector<std::pair<std::string, std::size_t>> subcases;  // label, subcase number
    for (const std::string& l : lines_of(deck.text)) {
      if (l == "BEGIN BULK") break;
      if (l.rfind("SUBCASE ", 0) == 0) subcases.emplace_back("", int_field(l.substr(8)));
      if (l.rfind("  LABEL = ", 0) == 0) subcases.back().first = l.substr(10);
    }
    ASSERT_EQ(subcases.size(), deck.cases.size());
    for (std::size_t s = 0; s < subcases.size(); ++s) {
      const Id id = deck.cases[s];
      const LoadCase& lc = m.cases.at(id);
      SCOPED_TRACE(lc.name);
      EXPECT_TRUE(seen.insert(id).second);
      EXPECT_EQ(subcases[s].first, lc.name);
      const std::size_t k = static_cast<std::size_t>(
          std::find(order.begin(), order.end(), id) - order.begin());
      EXPECT_EQ(subcases[s].second, k + 1);
      const NastranSets sets = nastran_sets(k, order.size());

      // Elements: the deck's bars are the case's active elements, one each.
      const std::vector<bool> active = element_activity(m, mesh, lc);
      std::multiset<Pair> want_bars, got_bars;
      for (std::size_t i = 0; i < active.size(); ++i) {
        if (active[i]) want_bars.insert(element_pair[i]);
      }
      for (const auto& [eid, p] : cbar) got_bars.insert(p);
      EXPECT_EQ(got_bars, want_bars);

      // Supports: every imposed component, on the case's SPC set.
      std::set<std::tuple<std::size_t, std::size_t, double>> want_spc, got_spc;
      for (const Support& sup : lc.supports) {
        for (std::size_t c = 0; c < 6; ++c) {
          if (sup.dof[c]) want_spc.insert({mesh.node_index.at(sup.node) + 1, c + 1, *sup.dof[c]});
        }
      }
      // Loads: nodal forces and moments on their grids, distributed loads as PLOAD1 on the bars of
      // active segments only, gravity when the case has self-weight.
      std::multiset<std::tuple<std::string, std::size_t, double, double, double>> want_nodal, got_nodal;
      std::multiset<std::tuple<Pair, std::string, double>> want_bar_loads, got_bar_loads;
      for (const Load& load : lc.loads) {
        if (const auto* nf = std::get_if<NodalForce>(&load)) {
          want_nodal.insert({"FORCE", mesh.node_index.at(nf->node) + 1, nf->f[0], nf->f[1], nf->f[2]});
        } else if (const auto* nm = std::get_if<NodalMoment>(&load)) {
          want_nodal.insert({"MOMENT", mesh.node_index.at(nm->node) + 1, nm->m[0], nm->m[1], nm->m[2]});
        } else if (const auto* d = std::get_if<Distributed>(&load)) {
          const double length = segment_length(m, m.segments.at(d->segment));
          for (const std::size_t i : mesh.segment_elements.at(d->segment)) {
            if (!active[i]) continue;
            for (std::size_t c = 0; c < 3; ++c) {
              if (d->f[c] == 0.0) continue;
              const std::string type = std::string(1, "XYZ"[c]);
              want_bar_loads.insert({element_pair[i],
                                     "F" + type + (d->frame == LoadFrame::Local ? "E" : ""),
                                     d->f[c] / length});
            }
          }
        }
      }
      std::vector<std::size_t> combined;
      bool gravity = false;
      for (const Card& c : cards) {
        if (c.name == "PARAM") continue;
        const std::size_t sid = int_field(c.fields.at(0));
        if (c.name == "SPC" && sid == sets.spc) {
          got_spc.insert({int_field(c.fields.at(1)), int_field(c.fields.at(2)), real_field(c.fields.at(3))});
        } else if ((c.name == "FORCE" || c.name == "MOMENT") && sid == sets.own) {
          got_nodal.insert({c.name, int_field(c.fields.at(1)), real_field(c.fields.at(4)),
                            real_field(c.fields.at(5)), real_field(c.fields.at(6))});
        } else if (c.name == "PLOAD1" && sid == sets.own) {
          ASSERT_TRUE(cbar.contains(int_field(c.fields.at(1))));
          EXPECT_EQ(real_field(c.fields.at(5)), real_field(c.fields.at(7)));
          got_bar_loads.insert({cbar.at(int_field(c.fields.at(1))), c.fields.at(2),
                                real_field(c.fields.at(5))});
        } else if (c.name == "GRAV" && sid == sets.grav) {
          gravity = true;
        } else if (c.name == "LOAD" && sid == sets.load) {
          for (std::size_t i = 3; i < c.fields.size(); i += 2) combined.push_back(int_field(c.fields.at(i)));
        }
      }
      EXPECT_EQ(got_spc, want_spc);
      EXPECT_EQ(got_nodal, want_nodal);
      EXPECT_EQ(got_bar_loads.size(), want_bar_loads.size());
      auto g = got_bar_loads.begin();
      for (auto w = want_bar_loads.begin(); w != want_bar_loads.end() && g != got_bar_loads.end(); ++w, ++g) {
        EXPECT_EQ(std::get<0>(*g), std::get<0>(*w));
        EXPECT_EQ(std::get<1>(*g), std::get<1>(*w));
        EXPECT_NEAR(std::get<2>(*g), std::get<2>(*w), std::fabs(std::get<2>(*w)) * 1e-12);
      }
      EXPECT_EQ(gravity, lc.self_weight);
      std::vector<std::size_t> want_combined;
      if (!want_nodal.empty() || !want_bar_loads.empty()) want_combined.push_back(sets.own);
      if (lc.self_weight) want_combined.push_back(sets.grav);
      EXPECT_EQ(combined, want_combined);
    }
  }
  EXPECT_EQ(seen.size(), m.cases.size());
}

TEST(NastranExport, DeckNamesFollowTheChosenName) {
  struct Case {
    const char* chosen;
    std::size_t count;
    std::vector<std::string> names;
  };
  for (const Case& c : std::vector<Case>{
           {"frame.bdf", 1, {"frame.bdf"}},
           {"frame.bdf", 2, {"frame_1.bdf", "frame_2.bdf"}},
           {"cadre.v2.nas", 3, {"cadre.v2_1.nas", "cadre.v2_2.nas", "cadre.v2_3.nas"}},
           {"sans_extension", 2, {"sans_extension_1", "sans_extension_2"}},
           {"dossier.d/deck", 2, {"dossier.d/deck_1", "dossier.d/deck_2"}},
       }) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(nastran_deck_names(c.chosen, c.count), c.names);
  }
}

TEST(NastranExport, CasesWithoutLoadsOrSupportsNameNoSet) {
  Model m;
  const Id a = add_node(m, {0, 0, 0});
  const Id b = add_node(m, {0, 0, 100});
  const Id s = add_segment(m, a, b);
  LoadCase empty;
  empty.name = "vide\nSUBCASE 99";
  add_load_case(m, empty);
  LoadCase dangling;
  dangling.name = "hors maillage";
  dangling.supports = {{777, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}}, {a, {}}};
  dangling.loads = {NodalForce{777, {1, 0, 0}}, Distributed{s, {1, 0, 0}, LoadFrame::Global},
                    Distributed{424242, {1, 1, 1}, LoadFrame::Local}};
  add_load_case(m, dangling);
  const std::string text = deck_of(m).text;
  EXPECT_TRUE(starting_with(text, "  LOAD =").empty()) << text;
  EXPECT_TRUE(starting_with(text, "  SPC =").empty()) << text;
  EXPECT_TRUE(starting_with(text, "LOAD,").empty());
  EXPECT_TRUE(starting_with(text, "SUBCASE 99").empty());
  EXPECT_TRUE(has_line(text, "  LABEL = vide SUBCASE 99"));
  EXPECT_TRUE(has_line(text, "$ cas « vide SUBCASE 99 » sans chargement"));
  EXPECT_TRUE(has_line(text, "$ cas « hors maillage » sans chargement"));
}

// Property ids that name nothing count as absent: no CBAR refers to a PBAR that is not written
// and no element silently takes the first material.
TEST(NastranExport, DanglingSectionOrMaterialGivesNoElement) {
  struct Case {
    const char* name;
    bool section_exists;
    bool material_exists;
    bool disabled;
    std::size_t pbar;
    std::size_t cbar;
  };
  for (const Case& c : std::vector<Case>{{"complete", true, true, false, 1, 2},
                                         {"disabled", true, true, true, 1, 0},
                                         {"section names nothing", false, true, false, 0, 0},
                                         {"material names nothing", true, false, false, 0, 0},
                                         {"both name nothing", false, false, false, 0, 0}}) {
    SCOPED_TRACE(c.name);
    Model m;
    const Id a = add_node(m, {0, 0, 0});
    const Id b = add_node(m, {0, 200, 0});
    const Id mat = add_material(m, default_materials()[1]);
    const Id sec = add_section(m, Section{"t", RoundTube{30, 2}, std::nullopt, std::nullopt});
    const Id s = add_segment(m, a, b);
    Segment& seg = m.segments.at(s);
    seg.section = c.section_exists ? sec : 9001;
    seg.material = c.material_exists ? mat : 9002;
    seg.disabled = c.disabled;
    seg.subdivisions = 2;
    LoadCase lc;
    lc.name = "q";
    lc.loads = {Distributed{s, {0, 0, -400}, LoadFrame::Local}};
    add_load_case(m, lc);
    const std::string text = deck_of(m).text;
    EXPECT_EQ(starting_with(text, "MAT1,").size(), 1u);
    EXPECT_EQ(starting_with(text, "PBAR,").size(), c.pbar);
    const auto cbars = starting_with(text, "CBAR,");
    EXPECT_EQ(cbars.size(), c.cbar);
    EXPECT_EQ(starting_with(text, "PLOAD1,").size(), c.cbar);
    if (c.cbar) {
      EXPECT_EQ(starting_with(text, "PBAR,")[0].rfind("PBAR,1,1,", 0), 0u);
      // Along global y with Auto axes, local y is -x.
      EXPECT_EQ(cbars[0], "CBAR,1,1,1,3,-1.,0.,0.");
      EXPECT_EQ(starting_with(text, "PLOAD1,")[0], "PLOAD1,1200,1,FZE,FR,0.,-2.,1.,-2.");
    }
  }
}

// A rigid segment is written as the analysis solves it: its elements carry the substitute's
// section and material (no density), so that the deck's stiffness and weight are the program's,
// whether the segment has a section of its own or not, and next to a segment that the analysis
// leaves out for want of a section.
TEST(NastranExport, RigidSegmentsAreTheAnalysisSubstitute) {
  for (const bool own_section : {true, false}) {
    SCOPED_TRACE(own_section ? "rigid segment with its own section" : "rigid segment bare");
    auto f = test::make_frame();
    Model& m = f.model;
    m.cases.erase(f.wind);
    Segment& brace = m.segments.at(f.brace);
    brace.rigid = true;
    if (!own_section) {
      brace.section.reset();
      brace.material.reset();
    }
    // A segment without section: not in the deck, and not in the solved structure either.
    const Id bare = add_segment(m, f.top_left, f.lone);
    m.segments.at(bare).section.reset();
    m.segments.at(bare).subdivisions = 1;
    const FeMesh mesh = build_fe_mesh(m);
    const NastranDeck deck = deck_of(m);

    Model solved = m;
    solved.segments.at(bare).disabled = true;
    const auto prepared = prepare_elements(solved, mesh);
    ASSERT_TRUE(prepared.has_value());
    const std::vector<Card> cards = bulk_cards(deck.text);
    std::map<std::size_t, std::vector<double>> mat1, pbar;  // id -> E, ν, ρ / MAT1, A, I1, I2, J
    std::map<std::size_t, Vec3> grid;
    std::vector<std::pair<std::size_t, std::size_t>> cbars;  // PBAR id, mesh element
    double gravity = 0.0;
    for (const Card& c : cards) {
      if (c.name == "PARAM") continue;
      const std::size_t id = int_field(c.fields.at(0));
      if (c.name == "MAT1") {
        mat1[id] = {real_field(c.fields.at(1)), real_field(c.fields.at(3)), real_field(c.fields.at(4))};
        EXPECT_EQ(c.fields.at(2), "");  // G from E and ν
      } else if (c.name == "PBAR") {
        pbar[id] = {static_cast<double>(int_field(c.fields.at(1))), real_field(c.fields.at(2)),
                    real_field(c.fields.at(3)), real_field(c.fields.at(4)), real_field(c.fields.at(5))};
        if (c.fields.size() == 18u) {  // the shear factors K1 and K2
          pbar[id].push_back(real_field(c.fields.at(16)));
          pbar[id].push_back(real_field(c.fields.at(17)));
        }
      } else if (c.name == "GRID") {
        grid[id] = {real_field(c.fields.at(2)), real_field(c.fields.at(3)), real_field(c.fields.at(4))};
      } else if (c.name == "CBAR") {
        const std::size_t n1 = int_field(c.fields.at(2)) - 1, n2 = int_field(c.fields.at(3)) - 1;
        const auto e = std::find_if(mesh.elements.begin(), mesh.elements.end(),
                                    [&](const MeshElement& el) { return el.n1 == n1 && el.n2 == n2; });
        ASSERT_NE(e, mesh.elements.end());
        EXPECT_EQ(id, cbars.size() + 1);
        cbars.emplace_back(int_field(c.fields.at(1)), static_cast<std::size_t>(e - mesh.elements.begin()));
      } else if (c.name == "GRAV") {
        gravity = real_field(c.fields.at(2));
      }
    }
    EXPECT_EQ(cbars.size(), mesh.elements.size() - mesh.segment_elements.at(bare).size());
    EXPECT_EQ(deck.cbars, cbars.size());
    EXPECT_EQ(deck.grids, mesh.nodes.size());
    EXPECT_EQ(deck.subcases, 1u);

    const Material sub = rigid_substitute_material();
    double deck_weight = 0.0;
    std::size_t rigid_cbars = 0;
    for (const auto& [pid, element] : cbars) {
      const MeshElement& el = mesh.elements[element];
      const ElementData& data = *(*prepared)[element];
      ASSERT_TRUE(pbar.contains(pid));
      const std::vector<double>& p = pbar.at(pid);
      const std::vector<double>& mat = mat1.at(static_cast<std::size_t>(p[0]));
      if (el.segment == f.brace) {
        ++rigid_cbars;
        ASSERT_TRUE(data.rigid);
        EXPECT_EQ(mat, (std::vector<double>{sub.e, sub.nu, 0.0}));
        EXPECT_EQ(mat[0], data.material.e);
        EXPECT_EQ(mat[1], data.material.nu);
        const std::array<double, 4> want{data.props.a, data.props.iz, data.props.iy, data.props.j};
        for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(p[1 + k], want[k], std::fabs(want[k]) * 1e-14);
        // The segment is in two elements: its substitute has shear areas of its own.
        ASSERT_GT(data.props.asy, 0.0);
        ASSERT_EQ(p.size(), 7u);
        EXPECT_NEAR(p[5], data.props.asy / data.props.a, 1e-12 * p[5]);  // 16 columns
        EXPECT_NEAR(p[6], data.props.asz / data.props.a, 1e-12 * p[6]);
        // The substitute is far stiffer than the tube it replaces.
        EXPECT_GT(data.props.a, 100.0 * section_properties(RoundTube{42.4, 2.5}).a);
      } else {
        EXPECT_EQ(mat[2], data.material.density);
      }
      const Vec3 a = grid.at(el.n1 + 1), b = grid.at(el.n2 + 1);
      const double length = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
      deck_weight += length * p[1] * mat[2] * gravity;
    }
    EXPECT_EQ(rigid_cbars, mesh.segment_elements.at(f.brace).size());

    // The program's self-weight: the vertical load of the self-weight case on the solved mesh.
    const LoadCase& dead = solved.cases.at(f.dead);
    LoadCase weight_only = dead;
    weight_only.loads.clear();
    const CaseLoads loads =
        case_load_vector(solved, mesh, *prepared, element_activity(solved, mesh, dead), weight_only);
    double program_weight = 0.0;
    for (std::size_t k = 0; k < mesh.nodes.size(); ++k) program_weight -= loads.forces[6 * k + 2];
    EXPECT_GT(program_weight, 0.0);
    EXPECT_NEAR(deck_weight, program_weight, program_weight * 1e-12);

    const auto header = starting_with(deck.text, "$ Segments rigides");
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(header[0].substr(header[0].rfind(" : ") + 3), std::to_string(f.brace));
    EXPECT_TRUE(has_line(deck.text, "$ (rigide)"));
    EXPECT_TRUE(has_line(deck.text, fmt::format("$ (rigide) segment {}", f.brace)));
  }
  // A model without rigid segment has no substitute at all.
  const auto f = test::make_frame();
  const std::vector<NastranDeck> decks = write_nastran(f.model, build_fe_mesh(f.model), "modele");
  for (const NastranDeck& d : decks) {
    EXPECT_EQ(d.text.find("rigide"), std::string::npos);
  }
}

// Each rigid segment has one PBAR of its own, which all its elements take, however many they are,
// and even when two segments have the same substitute (the two columns, in one element each).
TEST(NastranExport, OnePbarPerRigidSegment) {
  auto f = test::make_frame();
  Model& m = f.model;
  m.cases.erase(f.wind);
  const std::map<Id, std::uint32_t> rigid{{f.brace, 7}, {f.left, 1}, {f.right, 1}};
  for (const auto& [id, n] : rigid) {
    m.segments.at(id).rigid = true;
    m.segments.at(id).subdivisions = n;
  }
  const FeMesh mesh = build_fe_mesh(m);
  const NastranDeck deck = deck_of(m);
  const std::vector<std::string> all = lines_of(deck.text);
  std::map<Id, std::size_t> pbar_of;  // rigid segment -> its PBAR id
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    unsigned long long segment = 0;
    if (std::sscanf(all[i].c_str(), "$ (rigide) segment %llu", &segment) != 1) continue;
    ASSERT_EQ(all[i + 1].rfind("PBAR,", 0), 0u) << all[i + 1];
    EXPECT_TRUE(pbar_of.emplace(segment, int_field(split_fields(all[i + 1])[1])).second);
  }
  ASSERT_EQ(pbar_of.size(), rigid.size());
  EXPECT_EQ(std::set<std::size_t>({pbar_of.at(f.brace), pbar_of.at(f.left), pbar_of.at(f.right)})
                .size(),
            3u);
  std::map<Id, std::size_t> cbars;
  for (const Card& c : bulk_cards(deck.text)) {
    if (c.name != "CBAR") continue;
    const std::size_t n1 = int_field(c.fields.at(2)) - 1, n2 = int_field(c.fields.at(3)) - 1;
    const auto e = std::find_if(mesh.elements.begin(), mesh.elements.end(),
                                [&](const MeshElement& el) { return el.n1 == n1 && el.n2 == n2; });
    ASSERT_NE(e, mesh.elements.end());
    if (!rigid.contains(e->segment)) continue;
    ++cbars[e->segment];
    EXPECT_EQ(int_field(c.fields.at(1)), pbar_of.at(e->segment));
  }
  for (const auto& [id, n] : rigid) EXPECT_EQ(cbars[id], n);
}

// Names of any length are cut in every deck as the reports cut them: the lines stay short.
TEST(NastranExport, LongNamesAreCut) {
  auto f = test::make_frame();
  Model& m = f.model;
  const std::string huge(10'000'000, 'T');
  m.sections.at(f.tube).name = huge;
  m.materials.at(f.steel).name = huge;
  m.cases.at(f.wind).name = huge;
  m.cases.at(f.wind).loads.clear();  // "sans chargement" names it too
  const std::string shown = std::string(199, 'T') + "…";
  const std::vector<NastranDeck> decks = write_nastran(m, build_fe_mesh(m), "modele");
  ASSERT_EQ(decks.size(), 2u);
  for (const NastranDeck& d : decks) {
    SCOPED_TRACE(d.text.substr(0, 120));
    EXPECT_LT(d.text.size(), 20'000u);
    for (const std::string& l : lines_of(d.text)) EXPECT_LT(l.size(), 400u) << l.substr(0, 80);
    EXPECT_TRUE(has_line(d.text, "$ " + shown));  // the material, and the section's PBAR
  }
  EXPECT_EQ(starting_with(decks[0].text, "$ " + shown).size(), 2u);
  // The case-control line keeps its columns.
  EXPECT_TRUE(has_line(decks[1].text, "  LABEL = " + std::string(59, 'T') + "…"));
  EXPECT_TRUE(has_line(decks[1].text, "$ cas « " + shown + " » sans chargement"));
}

// A reader takes 72 columns of a case-control line: a long title or case name is cut to them,
// between characters, with a mark; a name that fits stays whole. Comments keep their length.
TEST(NastranExport, CaseControlLinesFitTheirColumns) {
  auto f = test::make_frame();
  Model& m = f.model;
  // 83 characters in 84 bytes; the last byte that fits before the mark is inside the two of "é".
  const std::string long_name = std::string(58, 'c') + "\xC3\xA9" + std::string(24, 'd');
  const std::string fits(62, 'v');  // just what the LABEL line leaves
  m.cases.at(f.dead).name = long_name;
  m.cases.at(f.wind).name = fits;
  m.cases.at(f.wind).deactivated.clear();
  std::string title;
  for (int i = 0; i < 64; ++i) title += "\xE2\x86\x92";  // 64 characters of three bytes
  const NastranDeck deck = deck_of(m, title);

  const std::vector<std::string> all = lines_of(deck.text);
  const auto bulk = std::find(all.begin(), all.end(), "BEGIN BULK");
  ASSERT_NE(bulk, all.end());
  std::size_t control = 0;
  for (auto l = all.begin(); l != bulk; ++l) {
    if (l->rfind("$", 0) == 0) continue;
    ++control;
    EXPECT_LE(l->size(), 72u) << *l;
    EXPECT_TRUE(valid_utf8(*l)) << *l;
  }
  EXPECT_GE(control, 10u);  // SOL, CEND, TITLE, three requests, and each case's SUBCASE, LABEL

  std::string cut_title;
  for (int i = 0; i < 20; ++i) cut_title += "\xE2\x86\x92";
  EXPECT_TRUE(has_line(deck.text, "TITLE = " + cut_title + "…"));
  EXPECT_TRUE(has_line(deck.text, "  LABEL = " + std::string(58, 'c') + "…"));
  EXPECT_TRUE(has_line(deck.text, "  LABEL = " + fits));
  // The header comment still carries the whole title.
  EXPECT_TRUE(has_line(deck.text, "$ " + title + " — exporté par Talvorn 0.55.1"));
}

TEST(NastranExport, NamesCannotInjectLines) {
  Model m;
  Material mat = default_materials()[1];
  mat.name = "acier\r\nMAT1,99,1.,,0.3,1.";
  add_material(m, mat);
  const NastranDeck deck = deck_of(m, "titre\nENDDATA");
  EXPECT_TRUE(has_line(deck.text, "$ titre ENDDATA — exporté par Talvorn 0.55.1"));
  EXPECT_TRUE(has_line(deck.text, "TITLE = titre ENDDATA"));
  EXPECT_TRUE(has_line(deck.text, "$ acier  MAT1,99,1.,,0.3,1."));
  EXPECT_EQ(starting_with(deck.text, "MAT1,").size(), 1u);
  EXPECT_EQ(starting_with(deck.text, "ENDDATA").size(), 1u);

  // Other control characters and bytes that are not UTF-8 never reach the deck.
  Model n;
  Material odd = default_materials()[1];
  odd.name = std::string("a\0b\x0C\x1B", 5) + "caf\xE9";
  add_material(n, odd);
  const NastranDeck other = deck_of(n, "t\x0Bitre");
  EXPECT_TRUE(has_line(other.text, "$ a b  caf\xEF\xBF\xBD"));
  EXPECT_TRUE(has_line(other.text, "TITLE = t itre"));
  for (const char c : other.text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
}

// A value without a Nastran form leaves its entry out with a note, and nothing refers to it.
TEST(NastranExport, NonFiniteValuesNeverReachAnEntry) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Model m;
  const Id a = add_node(m, {0, 0, 0});
  const Id b = add_node(m, {100, 0, 0});
  const Id c = add_node(m, {nan, 0, 0});
  const Id mat = add_material(m, default_materials()[1]);
  const Id sec = add_section(m, Section{"t", RoundBar{10}, std::nullopt, std::nullopt});
  for (auto [p, q] : {std::pair{a, b}, std::pair{b, c}}) {
    const Id s = add_segment(m, p, q);
    m.segments.at(s).section = sec;
    m.segments.at(s).material = mat;
    m.segments.at(s).subdivisions = 1;
  }
  m.settings.gravity = {0, 0, std::numeric_limits<double>::infinity()};
  LoadCase lc;
  lc.name = "valeurs";
  lc.self_weight = true;
  lc.supports = {{a, {0.0, nan, std::nullopt, std::nullopt, std::nullopt, std::nullopt}}};
  lc.loads = {NodalForce{b, {nan, 0, 0}}, NodalMoment{c, {1, 2, 3}}};
  add_load_case(m, lc);
  const std::string text = deck_of(m).text;
  for (const char* bad : {"nan", "inf", "NaN", "INF"}) EXPECT_EQ(text.find(bad), std::string::npos) << bad;
  EXPECT_TRUE(has_line(text, "$ ATTENTION : GRID 3 omis (valeur non finie)"));
  EXPECT_EQ(starting_with(text, "CBAR,"), std::vector<std::string>{"CBAR,1,1,1,2,0.,1.,0."});
  EXPECT_EQ(starting_with(text, "SPC,"), std::vector<std::string>{"SPC,100,1,1,0."});
  EXPECT_TRUE(starting_with(text, "FORCE,").empty());
  EXPECT_TRUE(starting_with(text, "MOMENT,").empty());  // its node was left out
  EXPECT_TRUE(starting_with(text, "GRAV,").empty());
  EXPECT_TRUE(starting_with(text, "LOAD,").empty());
  EXPECT_TRUE(starting_with(text, "  LOAD =").empty());
  EXPECT_TRUE(has_line(text, "  SPC = 100"));
}

// gmsh reads Nastran bulk data (GRID and CBAR in free field): it must find every element with
// its two grid points at their coordinates.
constexpr const char* k_gmsh_bdf = R"PY(
import sys, gmsh
gmsh.initialize(["gmsh"], readConfigFiles=False)
gmsh.option.setNumber("General.Terminal", 0)
gmsh.open(sys.argv[1])
tags, coords, _ = gmsh.model.mesh.getNodes()
xyz = {int(t): tuple(coords[3 * i:3 * i + 3]) for i, t in enumerate(tags)}
types, etags, enodes = gmsh.model.mesh.getElements()
lines = []
for ty, et, en in zip(types, etags, enodes):
    if ty != 1:
        sys.exit("unexpected element type %d" % ty)
    for k in range(len(et)):
        a, b = int(en[2 * k]), int(en[2 * k + 1])
        lines.append("%d %d %s %s" % (a, b, ",".join("%g" % c for c in xyz[a]), ",".join("%g" % c for c in xyz[b])))
for l in sorted(lines):
    print(l)
gmsh.finalize()
)PY";

TEST(NastranExport, GmshReadsTheDeck) {
  if (!test::python_has("gmsh")) GTEST_SKIP() << "python3-gmsh is not installed";
  const auto f = test::make_frame();
  const FeMesh mesh = build_fe_mesh(f.model);
  test::TempDir dir("bdf");
  test::write_text(dir.path() / "frame.bdf", write_nastran(f.model, mesh, "frame").front().text);
  const auto r = test::run_python(dir.path(), k_gmsh_bdf, (dir.path() / "frame.bdf").string());
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> want;
  auto xyz = [](const Vec3& p) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%g,%g,%g", p[0], p[1], p[2]);
    return std::string(buf);
  };
  for (const MeshElement& e : mesh.elements) {
    want.push_back(std::to_string(e.n1 + 1) + " " + std::to_string(e.n2 + 1) + " " +
                   xyz(mesh.nodes[e.n1]) + " " + xyz(mesh.nodes[e.n2]));
  }
  std::sort(want.begin(), want.end());
  std::vector<std::string> got;
  std::istringstream in(r.output);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && std::isdigit(static_cast<unsigned char>(l[0]))) got.push_back(l);
  }
  EXPECT_EQ(got, want) << r.output;
}

}  // namespace
}  // namespace talvorn::io
