/*
 * Checks how project text becomes a model: current documents (version 2) are read straight from
 * the text, while versions 0 and 1 pass through a value tree and a migration that turns per-length
 * loads into total forces. Most tests build a document as a string, patch one piece of it, open it
 * and compare either the model or the exact French error message. Others build a model, save it
 * and open the result, which ties the writer to the reader. Dangling references are a separate
 * check made on an opened model, since they do not stop a document from opening.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "project_test_models.hpp"
#include "talvorn/core/project.hpp"

namespace talvorn {
namespace {

// Leaves out mesh_size and default_material, so each document built from it also relies on those
// optional settings being allowed to be absent.
constexpr const char* k_settings =
    R"({"weld_tolerance":0.5,"arc_sagitta":1.0,"default_subdivisions":4,)"
    R"("shear_deformation":true,"gravity":[0,0,-9810]})";

// A version-1 style document with segment 7 from node 1 (0,0,0) to node 2 (3000,0,4000), 5000 mm
// long, and one load case holding `load`.
std::string old_doc(
    const std::string& load, const std::string& version = "1",
    const std::string& nodes = R"({"1":{"pos":[0,0,0]},"2":{"pos":[3000,0,4000]}})") {
  // Everything is on one line, and the columns in the expected errors are offsets into it: by
  // default the value of `nodes` starts at column 42. Adding or reordering members here shifts
  // those columns. An empty `load` gives an empty list, and `revision` is left out on purpose of
  // nothing but the defaults.
  return R"({"format_version":)" + version + R"(,"next_id":20,"nodes":)" + nodes +
         R"(,"segments":{"7":{"a":1,"b":2,"section":null,"material":null,)"
         R"("orientation":"Auto","subdivisions":4,"source":null,"disabled":false,"rigid":false}},)"
         R"("sections":{},"materials":{},"cases":{"9":{"name":"c","supports":[],"loads":[)" +
         load + R"(],"self_weight":false,"deactivated":[],"enabled":true}},"settings":)" +
         k_settings + "}";
}

// Success gives the fixed word "opened", so one table can hold both accepted and refused documents
// and compare them the same way.
std::string open_error(const std::string& text) {
  const auto m = load_project(text);
  return m ? "opened" : project_error_text(m.error());
}

Vec3 migrated_force(const std::string& text) {
  const auto m = load_project(text);
  // ASSERT macros need a function returning void, so a failed open is recorded with EXPECT and
  // then leaves early. The recorded failure matters because the fallback value could otherwise
  // match a test that expects a zero force.
  EXPECT_TRUE(m.has_value()) << (m ? "" : project_error_text(m.error()));
  if (!m) return {};
  EXPECT_EQ(m->format_version, 2u);
  // Expects the first load of case 9 to be a Distributed one, as old_doc writes it when given such
  // a load. With an empty list or another kind of load, `at` or `std::get` throws.
  return std::get<Distributed>(m->cases.at(9).loads.at(0)).f;
}

TEST(ProjectOpen, PerLengthLoadsBecomeTotalForcesAndSaveAsVersion2) {
  for (const char* version : {"0", "1"}) {
    SCOPED_TRACE(version);
    const std::string text =
        old_doc(R"({"Distributed":{"segment":7,"w":[0,0,-2],"frame":"Global"}})", version);
    const auto m = load_project(text);
    ASSERT_TRUE(m.has_value()) << project_error_text(m.error());
    EXPECT_EQ(m->format_version, 2u);
    const auto& d = std::get<Distributed>(m->cases.at(9).loads.at(0));
    // The length is sqrt(3000² + 4000²) = 5000, so -2 per mm becomes -10000 in total. The frame
    // does not enter into the product.
    EXPECT_EQ(d.f, (Vec3{0, 0, -10000}));
    EXPECT_EQ(d.segment, 7u);
    const std::string saved = save_project(*m).value();
    // The version has to be the first member and must be the current one, even though the document
    // was opened from an older version.
    EXPECT_TRUE(saved.starts_with("{\n  \"format_version\": 2,")) << saved;
    const auto again = load_project(saved);
    ASSERT_TRUE(again.has_value());
    // The saved text is version 2, so this second open takes the direct path. Equality shows that
    // the force was multiplied by the length once and is not scaled again.
    EXPECT_EQ(*again, *m);
  }
}

// The value tree reads every record and variant like the text does.
TEST(ProjectOpen, OlderVersionWithoutPerLengthLoadsReadsTheSameModel) {
  const Model m = testing::every_record_model(false);
  std::string text = save_project(m).value();
  // Only the version digit changes, which sends the same content through the value tree instead of
  // the direct reader. The pattern includes the writer's space after the colon and is 19
  // characters long, the count that replace is given.
  text.replace(text.find("\"format_version\": 2"), 19, "\"format_version\": 1");
  const auto back = load_project(text);
  ASSERT_TRUE(back.has_value()) << project_error_text(back.error());
  EXPECT_EQ(*back, m);

  // Records as arrays of their values, which the tree accepts outside the variants.
  const auto arrays = load_project(
      old_doc(R"({"NodalForce":{"node":1,"f":[0,0,1]}})", "1", R"({"1":[[0,0,0]],"2":[[1,2,3]]})"));
  ASSERT_TRUE(arrays.has_value()) << project_error_text(arrays.error());
  // In `[[1,2,3]]` the outer array stands for the node record and its single value is the
  // position.
  EXPECT_EQ(arrays->nodes.at(2).pos, (Vec3{1, 2, 3}));
}

TEST(ProjectOpen, MigrationEdgeCases) {
  const Vec3 zero{0, 0, 0};
  // Segment missing from `segments`, an end node missing, or a position holding a non-number
  // (null reads as NaN afterwards): length 0.
  EXPECT_EQ(migrated_force(old_doc(R"({"Distributed":{"segment":8,"w":[1,2,3],"frame":"Local"}})")),
            zero);
  EXPECT_EQ(migrated_force(old_doc(R"({"Distributed":{"segment":7,"w":[1,2,3],"frame":"Local"}})",
                                   "1", R"({"2":{"pos":[3,4,0]}})")),
            zero);
  EXPECT_EQ(migrated_force(old_doc(R"({"Distributed":{"segment":7,"w":[1,2,3],"frame":"Local"}})",
                                   "1", R"({"1":{"pos":[0,null,0]},"2":{"pos":[3,4,0]}})")),
            zero);
  EXPECT_EQ(migrated_force(old_doc(R"({"Distributed":{"segment":7,"w":[1,0,0],"frame":"Local"}})",
                                   "1", R"({"1":{"pos":[0,0,0]},"2":{"pos":[3,4,0]}})")),
            (Vec3{5, 0, 0}));
  // A null or a string in `w` counts as 0.
  EXPECT_EQ(
      migrated_force(old_doc(R"({"Distributed":{"segment":7,"w":[null,"x",1],"frame":"Global"}})")),
      (Vec3{0, 0, 5000}));
  // Both `w` and `f`: the migrated `f` wins; `f` alone is read unchanged.
  EXPECT_EQ(migrated_force(old_doc(
                R"({"Distributed":{"f":[9,9,9],"segment":7,"w":[0,1,0],"frame":"Global"}})")),
            (Vec3{0, 5000, 0}));
  // Having no `w`, this load already holds a total force. Multiplying it by the length of 5000
  // would give 5000, 10000 and 15000.
  EXPECT_EQ(
      migrated_force(old_doc(R"({"Distributed":{"segment":7,"f":[1,2,3],"frame":"Global"}})")),
      (Vec3{1, 2, 3}));
  // An overflowing product is stored as null, which reads as NaN.
  const Vec3 f =
      migrated_force(old_doc(R"({"Distributed":{"segment":7,"w":[1e300,0,0],"frame":"Global"}})",
                             "1", R"({"1":{"pos":[0,0,0]},"2":{"pos":[1e10,0,0]}})"));
  // 1e300 times a length of 1e10 exceeds the range of a double. Only the overflowing component is
  // lost; the zero ones stay 0.
  EXPECT_TRUE(std::isnan(f[0]));
  EXPECT_EQ(f[1], 0.0);
  // A version-0 document without `revision` opens with revision 0.
  const auto m = load_project(old_doc(R"({"NodalForce":{"node":1,"f":[0,0,1]}})", "0"));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->revision, 0u);
}

// The checks run in stages, and the rows pin which fault is reported first. In the version 3 row
// `nodes` is also wrong, yet the version is what gets reported. 4294967295 still fits a u32 and is
// refused as unsupported, while 2^32 does not fit and is refused as a bad value with its position.
TEST(ProjectOpen, Errors) {
  const struct {
    const char* name;
    // Owned strings are needed because many rows are put together by old_doc at run time, while
    // the expected messages are literals.
    std::string text;
    // A message ends in a line and column only where the fault was found in the text itself.
    // Faults found in the value tree, such as a `w` of two numbers, have none. For "version 2 with
    // w", column 368 is the brace closing the load, the point where `f` is known to be missing.
    const char* error;
  } cases[] = {
      {"version 3", R"({"format_version":3,"nodes":5})",
       "Version de fichier 3 non prise en charge (max 2)"},
      {"version 4294967295", R"({"format_version":4294967295})",
       "Version de fichier 4294967295 non prise en charge (max 2)"},
      {"version 2^32", R"({"format_version":4294967296})",
       "Fichier projet invalide : invalid value: integer `4294967296`, expected u32 at line 1 "
       "column 19"},
      {"negative version", R"({"format_version":-1})",
       "Fichier projet invalide : invalid value: integer `-1`, expected u32 at line 1 column 19"},
      {"fractional version", R"({"format_version":1.0})",
       "Fichier projet invalide : invalid type: floating point `1.0`, expected u32 at line 1 "
       "column 19"},
      {"w of two", old_doc(R"({"Distributed":{"segment":7,"w":[1,2],"frame":"Global"}})"),
       "Fichier projet invalide : invalid length 2, expected a matrix array"},
      {"segment -1", old_doc(R"({"Distributed":{"segment":-1,"w":[1,2,3],"frame":"Global"}})"),
       "Fichier projet invalide : invalid value: integer `-1`, expected u64"},
      {"version 2 with w",
       old_doc(R"({"Distributed":{"segment":7,"w":[1,2,3],"frame":"Global"}})", "2"),
       "Fichier projet invalide : missing field `f` at line 1 column 368"},
      {"version 2 pos twice", old_doc("", "2", R"({"1":{"pos":[0,0,0],"pos":[5,6,7]}})"),
       "Fichier projet invalide : duplicate field `pos` at line 1 column 62"},
      // Older documents go through a value tree, which would keep the last of repeated keys:
      // they are refused where the second one stands, whatever the object.
      {"version 1 pos twice", old_doc("", "1", R"({"1":{"pos":[0,0,0],"pos":[5,6,7]}})"),
       "Fichier projet invalide : duplicate key `pos` at line 1 column 62"},
      {"version 0 node id twice",
       old_doc("", "0", "{\n\"1\":{\"pos\":[0,0,0]},\n\"1\":{\"pos\":[5,6,7]}}"),
       "Fichier projet invalide : duplicate key `1` at line 3 column 1"},
      {"version 1 unknown key twice", R"({"format_version":1,"note":1,"note":2})",
       "Fichier projet invalide : duplicate key `note` at line 1 column 30"},
      {"version 2 segment id twice",
       old_doc("", "2").replace(old_doc("", "2").find(R"("segments":{)") + 12, 0,
                                R"("7":[1,2,null,null,"Auto",4,null],)"),
       "Fichier projet invalide : duplicate key `7` at line 1 column 136"},
      {"array [1]", "[1]",
       "Fichier projet invalide : invalid length 1, expected struct Model with 11 elements"},
      {"array [1, 2]", "[1, 2]",
       "Fichier projet invalide : trailing characters at line 1 column 5"},
      {"trailing text, version 1", old_doc("") + "\n}",
       "Fichier projet invalide : trailing characters at line 2 column 1"},
      // The value tree reads members in key order and names its own expectations.
      {"tree enum of two members",
       old_doc(R"({"NodalForce":{"node":1,"f":[0,0,1]},"NodalMoment":{}})"),
       "Fichier projet invalide : invalid value: map, expected map with a single key"},
      {"tree enum number", old_doc("5"),
       "Fichier projet invalide : invalid type: integer `5`, expected string or map"},
      {"tree variant as array", old_doc(R"({"NodalForce":[1,[0,0,1]]})"),
       "Fichier projet invalide : invalid type: sequence, expected struct variant "
       "Load::NodalForce"},
      {"tree surplus", old_doc("", "1", R"({"1":[[0,0,0],5]})"),
       "Fichier projet invalide : invalid length 2, expected fewer elements in array"},
      {"tree unknown variant", old_doc(R"({"Pressure":{}})"),
       "Fichier projet invalide : unknown variant `Pressure`, expected one of `NodalForce`, "
       "`NodalMoment`, `Distributed`"},
      {"tree key order", old_doc(R"({"NodalForce":{"node":-1,"f":[0,0]}})"),
       "Fichier projet invalide : invalid length 2, expected a matrix array"},
  };
  // In "tree key order" both members are wrong, and `f` is the one reported although `node` comes
  // first in the text, because `f` sorts before `node`. In "version 2 segment id twice" the
  // inserted record takes columns 102 to 135, so the second `7`, at 136, is the one old_doc wrote.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open_error(c.text), c.error);
  }
}

// References to records that do not exist are all listed at the open, how many and the first
// few, however many there are and whichever record holds them.
TEST(ProjectOpen, DanglingReferencesAreAllListed) {
  // Holds the tail of a segment record without its closing brace. Each row writes the two ends
  // before it and closes the braces after it.
  const std::string seg = R"("section":null,"material":null,"orientation":"Auto","subdivisions":1)";
  auto doc = [&](const std::string& segments, const std::string& loads,
                 const std::string& supports = "[]") {
    // The records that exist are nodes 1 and 2, section 3, material 4, case 9 and whichever
    // segments the row passes in. An id outside these is a dangling reference.
    return R"({"format_version":2,"next_id":50,"nodes":{"1":{"pos":[0,0,0]},"2":{"pos":[1000,0,0]}},)"
           R"("segments":)" + segments + R"(,"sections":{"3":{"name":"s","shape":{"RoundBar":{"d":20}}}},)"
           R"("materials":{"4":{"name":"m","e":210000,"nu":0.3,"density":7.85e-9,"fy":355}},)"
           R"("cases":{"9":{"name":"c","supports":)" + supports + R"(,"loads":[)" + loads +
           R"(],"self_weight":false,"deactivated":[],"enabled":true}},"settings":)" + k_settings + "}";
  };
  const struct {
    const char* name;
    std::string text;
    std::size_t count;
    // At most five references are listed. With exactly five the list simply ends, and from six on
    // it closes with "…" while the count still gives the full number.
    const char* listed;  // empty: no warning
  } cases[] = {
      {"sound", doc(R"({"5":{"a":1,"b":2,"section":3,"material":4,"orientation":"Auto","subdivisions":1}})",
                    R"({"NodalForce":{"node":2,"f":[0,0,1]}})", R"([{"node":1,"dof":[0,0,0,0,0,0]}])"),
       0, ""},
      {"segment end", doc(R"({"5":{"a":1,"b":77,)" + seg + "}}", ""), 1, "(segment 5 → nœud 77)"},
      {"section and material", doc(R"({"5":{"a":1,"b":2,"section":8,"material":6,"orientation":"Auto","subdivisions":1}})", ""),
       2, "(segment 5 → section 8 ; segment 5 → matériau 6)"},
      {"loads and support",
       doc(R"({"5":{"a":1,"b":2,)" + seg + "}}",
           R"({"NodalForce":{"node":40,"f":[0,0,1]}},{"NodalMoment":{"node":41,"m":[0,0,1]}},)"
           R"({"Distributed":{"segment":42,"f":[0,0,1],"frame":"Global"}})",
           R"([{"node":43,"dof":[0,0,0,0,0,0]}])"),
       4, "(cas 9 → nœud 43 (appui) ; cas 9 → nœud 40 (force) ; cas 9 → nœud 41 (moment) ; cas 9 → "
          "segment 42 (charge répartie))"},
      {"more than shown",
       doc(R"({"5":{"a":60,"b":61,)" + seg + R"(},"6":{"a":62,"b":63,)" + seg + R"(},"7":{"a":64,"b":2,)" + seg + "}}", ""),
       5, "(segment 5 → nœud 60 ; segment 5 → nœud 61 ; segment 6 → nœud 62 ; segment 6 → nœud 63 ; "
          "segment 7 → nœud 64)"},
      {"six, one left out",
       doc(R"({"5":{"a":60,"b":61,)" + seg + R"(},"6":{"a":62,"b":63,)" + seg + R"(},"7":{"a":64,"b":65,)" + seg + "}}", ""),
       6, "(segment 5 → nœud 60 ; segment 5 → nœud 61 ; segment 6 → nœud 62 ; segment 6 → nœud 63 ; "
          "segment 7 → nœud 64 ; …)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = load_project(c.text);
    // A dangling reference is not an open error: the document opens and the problem is reported
    // through the two functions below.
    ASSERT_TRUE(m.has_value()) << project_error_text(m.error());
    EXPECT_EQ(dangling_references(*m).size(), c.count);
    const auto text = dangling_references_text(*m);
    // A sound model yields no text at all rather than an empty string, so callers can test the
    // optional to decide whether to warn.
    if (*c.listed == '\0') {
      EXPECT_FALSE(text) << *text;
      continue;
    }
    ASSERT_TRUE(text);
    // "référence" takes an s only above one, which the single-reference row and the others check
    // between them.
    EXPECT_EQ(*text, fmt::format("Le projet fait référence à des éléments absents : {} référence{} {}. "
                                 "Les corriger avant le calcul.",
                                 c.count, c.count > 1 ? "s" : "", c.listed));
  }
}

// Every kind of reference a project file holds is checked at the open: a sound model damaged in
// one reference at a time, written and opened again, reports exactly that reference.
TEST(ProjectOpen, EveryKindOfReferenceIsChecked) {
  // Holds one reference of each kind that the table below damages. The adders number the records 1
  // to 6, so the ids from 900 up used as damage name nothing.
  Model sound;
  const Id n1 = add_node(sound, {0, 0, 0});
  const Id n2 = add_node(sound, {1000, 0, 0});
  const Id mat = add_material(sound, Material{"acier", 210000, 0.3, 7.85e-9, 355});
  const Id sec = add_section(sound, Section{"tube", RoundTube{40, 2}, std::nullopt, mat});
  const Id seg = add_segment(sound, n1, n2);
  sound.segments.at(seg).section = sec;
  sound.segments.at(seg).material = mat;
  sound.settings.default_material = mat;
  LoadCase lc;
  lc.name = "charges";
  lc.supports = {{n1, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}}};
  lc.loads = {NodalForce{n2, {0, 0, -1}}, NodalMoment{n2, {0, 1, 0}},
              Distributed{seg, {0, 0, -5}, LoadFrame::Global}};
  lc.deactivated = {seg};
  const Id cid = add_load_case(sound, lc);
  sound.sensors = {Sensor{"haut", n2}};
  sound.configurations = {Configuration{"sans barre", {seg}}};
  // Each row expects exactly one reference, so the starting model must report none.
  ASSERT_TRUE(dangling_references(sound).empty());

  const std::string s = fmt::format("segment {}", seg);
  const std::string c = fmt::format("cas {}", cid);
  // Returns a reference into the model it is given, so a row's damage lands in that model and not
  // in `sound`. It has no captures, which is what lets it convert to a plain function pointer.
  LoadCase& (*first_case)(Model&) = [](Model& m) -> LoadCase& { return m.cases.begin()->second; };
  const struct {
    const char* kind;
    // Takes the model as a parameter because each damage is applied twice: to a fresh copy of
    // `sound`, and to the model that collects them all.
    std::function<void(Model&)> damage;
    DanglingReference reported;
  } cases[] = {
      {"segment end", [&](Model& m) { m.segments.at(seg).b = 900; }, {s, "nœud 900"}},
      {"segment section", [&](Model& m) { m.segments.at(seg).section = 901; }, {s, "section 901"}},
      {"segment material", [&](Model& m) { m.segments.at(seg).material = 902; },
       {s, "matériau 902"}},
      {"section's linked material", [&](Model& m) { m.sections.at(sec).material = 903; },
       {fmt::format("section {}", sec), "matériau 903"}},
      {"default material", [&](Model& m) { m.settings.default_material = 904; },
       {"réglages du modèle", "matériau 904 (par défaut)"}},
      {"support", [&](Model& m) { first_case(m).supports[0].node = 905; }, {c, "nœud 905 (appui)"}},
      {"nodal force", [&](Model& m) { std::get<NodalForce>(first_case(m).loads[0]).node = 906; },
       {c, "nœud 906 (force)"}},
      {"nodal moment", [&](Model& m) { std::get<NodalMoment>(first_case(m).loads[1]).node = 907; },
       {c, "nœud 907 (moment)"}},
      {"distributed load",
       [&](Model& m) { std::get<Distributed>(first_case(m).loads[2]).segment = 908; },
       {c, "segment 908 (charge répartie)"}},
      {"deactivated segment", [&](Model& m) { first_case(m).deactivated = {909}; },
       {c, "segment 909 (désactivé)"}},
      {"sensor", [&](Model& m) { m.sensors[0].node = 910; }, {"capteur « haut »", "nœud 910"}},
      {"configuration", [&](Model& m) { m.configurations[0].deactivated = {seg, 911}; },
       {"configuration « sans barre »", "segment 911"}},
  };
  Model all = sound;
  std::vector<DanglingReference> every;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.kind);
    Model damaged = sound;
    k.damage(damaged);
    const auto opened = load_project(*save_project(damaged));
    ASSERT_TRUE(opened.has_value()) << project_error_text(opened.error());
    // Comparing the whole vector also catches extra entries. In the configuration row the list
    // holds `seg` and 911, and only 911 may be reported.
    EXPECT_EQ(dangling_references(*opened), std::vector<DanglingReference>{k.reported});
    const auto text = dangling_references_text(*opened);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("1 référence (" + k.reported.from + " → " + k.reported.to + ")"),
              std::string::npos)
        << *text;
    // The rows write to different fields, so no damage undoes an earlier one and the collected
    // model ends up with all of them.
    k.damage(all);
    every.push_back(k.reported);
  }
  // All at once: each is listed once, in the documented order (which is the table's), and the
  // message counts them all and shows the first five.
  const auto opened = load_project(*save_project(all));
  ASSERT_TRUE(opened.has_value());
  // The comparison depends on order: rows must stay in the order in which dangling_references
  // visits the model, with segments first and configurations last. A new row has to go in at the
  // matching place.
  EXPECT_EQ(dangling_references(*opened), every);
  const auto text = dangling_references_text(*opened);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with(
      fmt::format("Le projet fait référence à des éléments absents : {} références ({} → {} ; ",
                  every.size(), every[0].from, every[0].to)))
      << *text;
  EXPECT_NE(text->find(every[4].from + " → " + every[4].to + " ; …)"), std::string::npos) << *text;
  // The sixth reference must be missing from the text. This works because each row uses an id of
  // its own, so its wording cannot turn up as part of an entry that is shown.
  EXPECT_EQ(text->find(every[5].to), std::string::npos) << *text;

  // A name of megabytes is cut as documents cut names; the message stays short.
  Model named = sound;
  named.sensors[0].name = std::string(10'000'000, 'n');
  named.sensors[0].node = 912;
  const auto refs = dangling_references(named);
  ASSERT_EQ(refs.size(), 1u);
  // The cut name is 199 characters plus the ellipsis, 200 in all. This model is checked in memory,
  // without being saved and opened first.
  EXPECT_EQ(refs[0].from, "capteur « " + std::string(199, 'n') + "… »");
  EXPECT_LT(dangling_references_text(named)->size(), 1000u);
}

// One fault read from the text (current format, with a position) and from the value tree (older
// formats, without one): each path names the fault in its own way.
TEST(ProjectOpen, TextAndTreeNameTheSameFaultsTheirOwnWay) {
  const struct {
    const char* name;
    const char* section;  // the value of section 3
    // Column 271 is where the value of `shape` starts. The text reader stops at the first
    // character that does not fit: the comma at 290 for a second variant, the fourth number at 307
    // for the colour. The tree has the complete value at hand and so judges its kind or length.
    const char* text_error;
    const char* tree_error;
  } cases[] = {
      {"shape as a bare carrying name", R"({"name":"s","shape":"RoundBar"})",
       "invalid type: unit variant, expected a variant with its value at line 1 column 271",
       "invalid type: unit variant, expected a variant with its value"},
      {"shape as a number", R"({"name":"s","shape":5})", "expected value at line 1 column 271",
       "invalid type: integer `5`, expected string or map"},
      {"shape as an array", R"({"name":"s","shape":[5]})",
       "expected value at line 1 column 271", "invalid type: sequence, expected string or map"},
      {"shape as an empty object", R"({"name":"s","shape":{}})",
       "expected value at line 1 column 272",
       "invalid value: map, expected map with a single key"},
      {"shape of two variants", R"({"name":"s","shape":{"RoundBar":{"d":1},"IBeam":{}}})",
       "expected value at line 1 column 290",
       "invalid value: map, expected map with a single key"},
      {"colour of four", R"({"name":"s","shape":{"RoundBar":{"d":1}},"color":[1,2,3,4]})",
       "trailing characters at line 1 column 307",
       "invalid length 4, expected fewer elements in array"},
      {"dimension missing", R"({"name":"s","shape":{"RectBar":{"h":1}}})",
       "missing field `b` at line 1 column 288", "missing field `b`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* version : {"2", "1"}) {
      SCOPED_TRACE(version);
      // Both versions are one character long, so the two documents differ only in that digit and
      // the columns hold for either.
      std::string text = old_doc("", version);
      text.replace(text.find(R"("sections":{})"), 13,
                   std::string(R"("sections":{"3":)") + c.section + "}");
      // Only the ending differs between the two paths; the French prefix is shared.
      EXPECT_EQ(open_error(text), std::string("Fichier projet invalide : ") +
                                      (version[0] == '2' ? c.text_error : c.tree_error));
    }
  }
}

// A stored `next_id` at or below a live id is raised past the highest id, so the next record
// added cannot replace a live one.
TEST(ProjectOpen, NextIdIsRaisedAboveEveryIdHeld) {
  for (const char* version : {"1", "2"}) {
    SCOPED_TRACE(version);
    // Segment 7 still names node 2, which this document does not have. That is a dangling
    // reference and does not prevent the open.
    std::string text = old_doc("", version, R"({"1":{"pos":[0,0,0]},"9":{"pos":[1,0,0]}})");
    text.replace(text.find(R"("next_id":20)"), 12, R"("next_id":5)");
    // Puts the highest id in `cases`, so looking at the nodes alone would give 10 instead of 31.
    text.replace(text.find(R"("cases":{"9")"), 12, R"("cases":{"30")");
    auto m = load_project(text);
    ASSERT_TRUE(m.has_value()) << project_error_text(m.error());
    EXPECT_EQ(m->next_id, 31u);
    EXPECT_EQ(add_node(*m, {2, 0, 0}), 31u);
    // Nodes 1 and 9 are both still there beside the new one. Had the stored 5 been kept, later
    // additions would have reached the live ids 7 and 9.
    EXPECT_EQ(m->nodes.size(), 3u);
  }
  // A next_id already above every id is kept as stored.
  const auto m = load_project(old_doc(""));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->next_id, 20u);
}

// Ids near the 64-bit limit would make the adders wrap round onto live ids: such a document is
// refused on open, whichever map holds the id.
TEST(ProjectOpen, IdsNearTheLimitAreRefused) {
  const std::string max = std::to_string(k_max_project_id);
  // The counter may be one higher than the largest id a record may have, because a document whose
  // highest id is at the limit needs exactly that value for its next record.
  const std::string over = std::to_string(k_max_project_id + 1);
  struct Row {
    std::string from, to;
    std::string want;
  };
  // Each row swaps one piece of old_doc for another, so `from` must match its text exactly: a
  // failed find would make replace throw. 18446744073709551615 is 2^64 - 1, and adding one to it
  // wraps round to 0. The messages name the map holding the id, or next_id itself.
  const std::vector<Row> rows{
      {R"("next_id":20)", R"("next_id":)" + over, "opened"},
      {R"("nodes":{"1")", R"("nodes":{")" + max + R"(")", "opened"},
      {R"("next_id":20)", R"("next_id":18446744073709551615)",
       "Fichier projet invalide : compteur next_id 18446744073709551615 trop grand (au plus " +
           over + ")"},
      {R"("nodes":{"1")", R"("nodes":{"18446744073709551615")",
       "Fichier projet invalide : identifiant 18446744073709551615 trop grand dans « nodes » (au "
       "plus " + max + ")"},
      {R"("segments":{"7")", R"("segments":{")" + over + R"(")",
       "Fichier projet invalide : identifiant " + over + " trop grand dans « segments » (au plus " +
           max + ")"},
      {R"("cases":{"9")", R"("cases":{"18446744073709551614")",
       "Fichier projet invalide : identifiant 18446744073709551614 trop grand dans « cases » (au "
       "plus " + max + ")"},
  };
  // The value tree and the direct reader must enforce the same limits with the same wording, so
  // each row runs through both.
  for (const char* version : {"1", "2"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(version) + ": " + row.to);
      std::string text = old_doc("", version);
      text.replace(text.find(row.from), row.from.size(), row.to);
      EXPECT_EQ(open_error(text), row.want);
    }
  }
  // At the limit, the next record still takes a fresh id.
  std::string text = old_doc("");
  text.replace(text.find(R"("nodes":{"1")"), 12, R"("nodes":{")" + max + R"(")");
  auto m = load_project(text);
  ASSERT_TRUE(m.has_value());
  const Id added = add_node(*m, {1, 2, 3});
  // The stored next_id of 20 lies below the live id, so it is raised to one past it on open, and
  // add_node returns that value.
  EXPECT_EQ(added, k_max_project_id + 1);
  EXPECT_EQ(m->nodes.size(), 3u);
}

// The writer's null for a non-finite number reads back as NaN where a number is required, so a
// model holding one still opens; optional numbers read null as absent.
TEST(ProjectOpen, NullReadsAsNaNWhereANumberIsRequired) {
  Model m;
  add_node(m, {std::nan(""), 1, 2});
  // Infinity is written as null just like NaN, so it does not survive the round trip as infinity:
  // it comes back as NaN.
  Material mat{"x", std::numeric_limits<double>::infinity(), 0.3, 1e-9, 1};
  add_material(m, mat);
  m.settings.mesh_size = 100;
  const std::string saved = save_project(m).value();
  const auto back = load_project(saved);
  ASSERT_TRUE(back.has_value()) << project_error_text(back.error());
  EXPECT_TRUE(std::isnan(back->nodes.at(1).pos[0]));
  EXPECT_TRUE(std::isnan(back->materials.at(2).e));
  // Compares the texts because NaN differs from itself, which would make the two models unequal
  // even when nothing was lost.
  EXPECT_EQ(save_project(*back).value(), saved);
}

TEST(ProjectOpen, ArcSagittaMustBeAPositiveLength) {
  const std::string message =
      "Fichier projet invalide : invalid value: settings.arc_sagitta, expected a positive finite "
      "length in mm";
  struct Case {
    double sagitta;
    bool opens;
  };
  const Case cases[] = {{1.0, true},
                        {1e-6, true},
                        {0.0, false},
                        {-1.0, false},
                        {std::nan(""), false},
                        {std::numeric_limits<double>::infinity(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sagitta);
    Model m;
    m.settings.arc_sagitta = c.sagitta;
    // Saving does not check the value, so the refusal comes from the reader. NaN and infinity are
    // written as null, come back as NaN and are refused with the same message as 0 and -1.
    const std::string saved = save_project(m).value();
    EXPECT_EQ(open_error(saved), c.opens ? "opened" : message);
  }
}

// Gives balanced empty arrays: nested(3) is `[[[]]]`.
std::string nested(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') +
         std::string(static_cast<std::size_t>(levels), ']');
}

TEST(ProjectOpen, NestingLimitOnBothPaths) {
  for (const char* version : {"1", "2"}) {
    SCOPED_TRACE(version);
    // The document itself is the first level.
    std::string ok = old_doc("", version);
    // Inserted right after the opening brace as a member the model does not know. Its content is
    // dropped, but its depth still counts: 126 arrays plus the document make 127 levels, the most
    // that is accepted.
    ok.insert(1, "\"extra\":" + nested(126) + ",");
    EXPECT_EQ(open_error(ok), "opened");
    std::string deep = old_doc("", version);
    // With the member name before it, the first bracket stands at column 10. The 127th, at column
    // 136, opens level 128, and that is the position reported.
    deep.insert(1, "\"extra\":" + nested(127) + ",");
    EXPECT_EQ(
        open_error(deep),
        "Fichier projet invalide : nesting too deep (128 levels or more) at line 1 column 136");
    // Far deeper than any stack allows, objects and arrays mixed.
    std::string huge = old_doc("", version);
    std::string bomb;
    // Even steps open an object with one key and odd steps open an array, 200000 levels in all,
    // and none is closed. The reader has to stop as soon as it reaches the limit, since recursing
    // to the end could exhaust the stack.
    for (int i = 0; i < 200000; ++i) bomb += i % 2 ? "[" : "{\"k\":";
    huge.insert(1, "\"extra\":" + bomb);
    // Only the start of the message is compared, so the position is not pinned for this mixed
    // nesting.
    EXPECT_TRUE(open_error(huge).starts_with("Fichier projet invalide : nesting too deep"));
  }
}

}  // namespace
}  // namespace talvorn
