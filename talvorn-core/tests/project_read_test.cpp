/*
 * Opens project documents given as JSON text and checks what comes back: either the model, or the
 * exact error message with its line and column. Doc joins a minimal valid document from text
 * fragments, so a test replaces just the fragment it is about. open_ok hands back the model for
 * checks field by field, while open_error turns a refusal into the text to compare. The shared
 * every_record_model supplies both the document for the save and reload round trip and the
 * expected value for the hand-written array forms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>

#include "project_test_models.hpp"
#include "talvorn/core/project.hpp"

namespace talvorn {
namespace {

constexpr const char* k_settings =
    R"({"weld_tolerance":0.5,"arc_sagitta":1.0,"default_subdivisions":4,)"
    R"("shear_deformation":true,"gravity":[0,0,-9810]})";

// A one-line document; each field holds the JSON text of its value.
struct Doc {
  std::string version = "2";
  std::string nodes = "{}";
  std::string segments = "{}";
  std::string sections = "{}";
  std::string materials = "{}";
  std::string cases = "{}";
  std::string settings = k_settings;
  std::string extra;  // further members, each starting with a comma

  // The fixed order matters to the expected columns. With a one-digit version the value of nodes
  // starts at column 43, after the 42 characters `{"format_version":2,"next_id":100,"nodes":`.
  // With the other fields at their defaults, extra starts at column 223, where the closing brace
  // would otherwise be.
  std::string text() const {
    return R"({"format_version":)" + version + R"(,"next_id":100,"nodes":)" + nodes +
           R"(,"segments":)" + segments + R"(,"sections":)" + sections + R"(,"materials":)" +
           materials + R"(,"cases":)" + cases + R"(,"settings":)" + settings + extra + "}";
  }
};

// Wraps the loads in a single case with id 1 whose required fields are all present, so a refusal
// comes from the load itself. With the earlier fragments at their defaults, the first load starts
// at column 137.
std::string case_with_loads(const std::string& loads) {
  return R"({"1":{"name":"c","supports":[],"loads":[)" + loads +
         R"(],"self_weight":false,"deactivated":[],"enabled":true}})";
}

// A document that loads gives the text `opened`, so a case expected to fail shows up as an
// ordinary text mismatch, and error() is read only when there is an error.
std::string open_error(const std::string& text) {
  const auto m = load_project(text);
  if (m) return "opened";
  return project_error_text(m.error());
}

// Uses EXPECT because the fatal ASSERT macros need a function that returns void. After a failed
// open the caller goes on with an empty model, and the error and the whole document are already in
// the test output.
Model open_ok(const std::string& text) {
  auto m = load_project(text);
  EXPECT_TRUE(m.has_value()) << (m ? "" : project_error_text(m.error())) << "\n" << text;
  return m ? *m : Model{};
}

TEST(ProjectRead, SaveLoadSaveIsByteIdentical) {
  for (bool non_finite : {false, true}) {
    SCOPED_TRACE(non_finite);
    const Model m = testing::every_record_model(non_finite);
    const std::string first = save_project(m).value();
    const Model back = open_ok(first);
    // Comparing the two texts works for non-finite values too: they are written as null, read back
    // as NaN and written as null again.
    EXPECT_EQ(save_project(back).value(), first);
    if (!non_finite) {
      // Whole models can be compared only when the values are finite, since NaN is unequal to
      // itself and the infinities have become NaN.
      EXPECT_EQ(back, m);
    } else {
      // Non-finite values come back as NaN.
      EXPECT_TRUE(std::isnan(back.nodes.at(10).pos[1]));
      // This angle was plus infinity and the force component below was minus infinity; null keeps
      // neither the kind nor the sign.
      EXPECT_TRUE(std::isnan(std::get<Roll>(back.segments.at(12).orientation).angle));
      EXPECT_TRUE(std::isnan(std::get<Distributed>(back.cases.at(32).loads[2]).f[2]));
    }
  }
}

TEST(ProjectRead, KeysInAnyOrderAndUnknownKeysSkipped) {
  Doc d;
  // The skipped value nests an array and an object, and its string holds an escaped quote followed
  // by `}`. Skipping therefore has to follow the string rules: counting braces alone would end
  // `junk` too early and lose `pos`.
  d.nodes = R"({"3":{"junk":{"deep":[1,{"x":null}],"s":"\u00e9\"}"},"pos":[1,2.5,-3e2]}})";
  // Both ends are node 3, which the reader accepts. Section, material, source and disabled are
  // left out, and `x` is an unknown key.
  d.segments =
      R"({"4":{"rigid":true,"subdivisions":3,"orientation":{"Roll":0.5},"b":3,"a":3,"x":1}})";
  d.settings = R"({"gravity":[0,0,-1],"shear_deformation":false,"default_subdivisions":2,)"
               R"("arc_sagitta":2,"weld_tolerance":0.1,"mesh_size":null})";
  // Joined by hand because Doc::text() has a fixed order. The segments come before the node they
  // refer to, and format_version is next to last, so the version has to be found wherever it is.
  const std::string text = R"({"cases":{},"materials":{},"settings":)" + d.settings +
                           R"(,"sections":{},"segments":)" + d.segments + R"(,"nodes":)" + d.nodes +
                           R"(,"next_id":9,"format_version":2,"other":[]})";
  const Model m = open_ok(text);
  EXPECT_EQ(m.nodes.at(3).pos, (Vec3{1, 2.5, -300}));
  const Segment& s = m.segments.at(4);
  EXPECT_EQ(s.a, 3u);
  EXPECT_EQ(s.subdivisions, 3u);
  EXPECT_EQ(s.orientation, BeamOrientation{Roll{0.5}});
  EXPECT_FALSE(s.section || s.material || s.source || s.disabled);
  EXPECT_TRUE(s.rigid);
  // Sensors, configurations and revision are absent from the text and take the values of a new
  // model.
  EXPECT_TRUE(m.sensors.empty() && m.configurations.empty());
  EXPECT_EQ(m.revision, 0u);
  // mesh_size was an explicit null and default_material was left out; both end up unset.
  EXPECT_FALSE(m.settings.mesh_size || m.settings.default_material);
  EXPECT_EQ(m.settings.default_subdivisions, 2u);
}

TEST(ProjectRead, OptionalForms) {
  Doc d;
  // Id 2 is written before id 1, so the checks below show that the key decides where a node goes,
  // not its position.
  d.nodes = R"({"2":{"pos":[1,1,1]},"1":{"pos":[7,8,9]}})";
  // Segment 5 is an object with explicit nulls. Segments 6 and 7 are arrays in field order that
  // stop early: 6 leaves out disabled and rigid, 7 leaves out rigid alone. Segment 7 also names
  // section 3 and material 4, which the document does not hold, so opening does not check that
  // references exist.
  d.segments =
      R"({"5":{"a":1,"b":2,"section":null,"material":null,"source":null,)"
      R"("orientation":{"Auto":null},"subdivisions":1},)"
      R"("6":[1,2,null,null,"Auto",4,null],"7":[1,2,3,4,{"RefVector":[0,0,1]},2,"s",true]})";
  // Array forms nest: `[12]` is the RoundBar record with its one field. In Custom the outer array
  // is the record holding props, and the inner one holds props itself, as nine numbers, the stress
  // points and the circular flag.
  d.sections = R"({"8":["n",{"RoundBar":[12]}],"9":{"name":"m","shape":{"Custom":[)"
               R"([1,2,3,4,5,6,7,8,9,[[1,2]],false]]}}})";
  // `{"Local":null}` is the object form of a variant without a value and reads the same as
  // `"Local"`, just as `{"Auto":null}` does for the orientation above.
  d.cases = case_with_loads(R"({"NodalForce":[2,[1,2,3]]},{"Distributed":{"segment":5,)"
                            R"("f":[0,0,1],"frame":{"Local":null}}})");
  // The 16 is the length of `"deactivated":[]`. The list repeats 5 and is out of order; as it is
  // read into a set, the result is {3, 5}. A repeated id is harmless here, unlike a repeated key
  // in a map of records, which is refused.
  d.cases.replace(d.cases.find(R"("deactivated":[])"), 16, R"("deactivated":[5,3,5])");
  // Six values for seven fields: the last one, default_material, may be left out.
  d.settings = R"([0.5,1.0,4,null,true,[0,0,-9810]])";
  d.extra = R"(,"sensors":[["s",1]],"configurations":[["c",[6,5]]],"revision":3)";
  const Model m = open_ok(d.text());
  EXPECT_EQ(m.nodes.size(), 2u);
  EXPECT_EQ(m.nodes.at(1).pos, (Vec3{7, 8, 9}));
  const Segment& s6 = m.segments.at(6);
  EXPECT_EQ(s6.subdivisions, 4u);
  EXPECT_FALSE(s6.source || s6.disabled || s6.rigid);
  const Segment& s7 = m.segments.at(7);
  EXPECT_EQ(s7.section, 3u);
  EXPECT_EQ(s7.source, "s");
  EXPECT_TRUE(s7.disabled);
  EXPECT_EQ(s7.orientation, (BeamOrientation{RefVector{{0, 0, 1}}}));
  EXPECT_EQ(m.sections.at(8).shape, SectionShape{RoundBar{12}});
  EXPECT_FALSE(m.sections.at(8).color);
  const auto& props = std::get<Custom>(m.sections.at(9).shape).props;
  // wt is the ninth number, so the value 9 confirms the field order of the array form.
  EXPECT_EQ(props.wt, 9.0);
  EXPECT_EQ(props.stress_points.size(), 1u);
  const LoadCase& c = m.cases.at(1);
  EXPECT_EQ(c.loads[0], Load{(NodalForce{2, {1, 2, 3}})});
  EXPECT_EQ(std::get<Distributed>(c.loads[1]).frame, LoadFrame::Local);
  EXPECT_EQ(c.deactivated, (std::set<Id>{3, 5}));
  EXPECT_EQ(m.sensors[0].node, 1u);
  EXPECT_EQ(m.configurations[0].deactivated, (std::set<Id>{5, 6}));
  EXPECT_EQ(m.revision, 3u);
  EXPECT_FALSE(m.settings.default_material);
}

// Every record rewritten as an array of its values reads back to the same model.
TEST(ProjectRead, ArrayFormsReadBackToTheSameModel) {
  // Finite values only, because the comparisons below need whole models to be equal.
  const Model m = testing::every_record_model(false);
  Doc d;
  d.version = "2";
  // The numbers are spelled differently from what the writer produces in places, such as `1e16`
  // for `1e+16` and `-9810` without a decimal part. The sign of `-0.0` is beyond this test, since
  // -0.0 equals 0.0; the byte comparison of the round trip covers it.
  d.nodes = R"({"2":[[0.0,-0.0,1e16]],"9":[[0.00001,1500.25,-9810]],)"
            R"("10":[[1e-6,1.5e20,123456789012345.6]]})";
  d.segments = R"({"11":[2,9,null,null,"Auto",4,null,false,false],)"
               R"("12":[9,10,20,30,{"Roll":0.5},7,"prolongement du segment 11",true,false],)"
               R"("13":[10,2,21,null,{"RefVector":[0,0,1]},1,null,false,true]})";
  d.sections =
      R"({"20":["Tube \"42\"\tx\\2,5 é\u0001/)"
      "\x7f"
      R"(",{"RoundTube":[42.4,2.5]},[255,0,17],30],)"
      R"("21":["Rond 20",{"RoundBar":[20]}],"22":["Rect",{"RectTube":[60,40,3]},null,31],)"
      R"("23":["Plat",{"RectBar":[50,8]},[0,128,255]],"24":["IPE 100",{"IBeam":[100,55,4.1,5.7]}],)"
      R"("25":["Sur mesure",{"Custom":[[1032,1.71e6,1.59e5,1.2e4,500,480.5,3.42e4,5.79e3,2e3,)"
      R"([[-27.5,50],[27.5,-50]],false]]}],)"
      R"("26":["Rond libre",{"Custom":[[314.159,0,0,0,0,0,0,0,0,[],true]]}]})";
  d.materials = R"({"30":["Acier S355",210000,0.3,7.85e-9,355],"31":["Alu",7e4,0.33,2.7e-9,240]})";
  // A case is written in the order name, supports, loads, self_weight, deactivated, enabled. The
  // `[13,11]` compares equal to the model's set, whatever the order.
  d.cases =
      R"({"32":["Freinage",[[2,[0,0,0,null,null,null]],[10,[null,-0.5,null,null,0.001,null]]],)"
      R"([{"NodalForce":[9,[100,0,-2500]]},{"NodalMoment":[10,[0,1e5,0]]},)"
      R"({"Distributed":[12,[0,0,-10000],"Global"]},{"Distributed":[13,[1,2,3],"Local"]}],)"
      R"(true,[13,11],true],"33":["Vide",[],[],false,[],false]})";
  d.settings = R"([0.5,1,6,250,false,[0,0,-9810],30])";
  d.extra = R"(,"sensors":[["Capteur A",9],["Capteur B",2]],)"
            R"("configurations":[["Sans diagonale",[13]],["Vide",[]]],"revision":17)";
  std::string text = d.text();
  // Doc always writes 100, while the expected model has 40. The 13 is the length of
  // `"next_id":100`.
  text.replace(text.find(R"("next_id":100)"), 13, R"("next_id":40)");
  EXPECT_EQ(open_ok(text), m);

  // The whole model as one array reads too (the project open wants an object at the top).
  const std::string array_doc = R"([2,40,)" + d.nodes + "," + d.segments + "," + d.sections + "," +
                                d.materials + "," + d.cases +
                                R"(,[["Capteur A",9],["Capteur B",2]],)"
                                R"([["Sans diagonale",[13]],["Vide",[]]],)" +
                                d.settings + ",17]";
  // Calls parse_model directly because load_project cannot take this text: it first reads the
  // version alone, and as an array that record has a single element. The eleven values follow the
  // order in which save_project writes the fields.
  const auto direct = parse_model(array_doc);
  ASSERT_TRUE(direct.has_value()) << json_error_text(direct.error());
  EXPECT_EQ(*direct, m);
}

// One document that must be refused; the name only labels a failure in the test output.
struct ErrorCase {
  const char* name;
  std::string text;
  const char* error;
};

// The version is read and judged before the model. `{"format_version":3}` gives the version error
// although the other fields are missing as well, and a top-level string is reported against
// VersionProbe. `[2]` passes that first reading as a one-element array and is then refused as a
// Model, while `[1,2]` already fails in the first, at its second value.
TEST(ProjectRead, MalformedDocuments) {
  // Starts each case from a fresh valid document, so that the one edit is what gets reported.
  auto with = [](auto edit) {
    Doc d;
    edit(d);
    return d.text();
  };
  // The inside of a segment without its braces, so a case can append another field or repeat the
  // record under several ids.
  const std::string seg = R"("a":1,"b":2,"orientation":"Auto","subdivisions":1)";
  // The column tells what was noticed where. A missing field is reported at the record's closing
  // brace, a repeated field or id at the opening quote of the second key, a value of the wrong
  // type at its first character, and text that ends too soon one past its last character. Columns
  // count characters, not bytes: in `{"é":0,"format_version":x}` the `x` is at column 25, though
  // it is the 26th byte.
  const ErrorCase cases[] = {
      {"settings missing",
       R"({"format_version":2,"next_id":1,"nodes":{},"segments":{},)"
       R"("sections":{},"materials":{},"cases":{}})",
       "missing field `settings` at line 1 column 97"},
      {"gravity missing", with([](Doc& d) {
         d.settings = R"({"weld_tolerance":0.5,"arc_sagitta":1,"default_subdivisions":4,)"
                      R"("shear_deformation":true})";
       }),
       "missing field `gravity` at line 1 column 198"},
      {"enabled missing", with([](Doc& d) {
         d.cases = R"({"1":{"name":"c","supports":[],"loads":[],"self_weight":false,)"
                   R"("deactivated":[]}})";
       }),
       "missing field `enabled` at line 1 column 175"},
      {"frame missing", with([](Doc& d) {
         // Unlike the optional fields, frame has no default. The column is that of the inner brace
         // closing the Distributed record.
         d.cases = case_with_loads(R"({"Distributed":{"segment":1,"f":[0,0,1]}})");
       }),
       "missing field `frame` at line 1 column 176"},
      {"pos twice", with([](Doc& d) { d.nodes = R"({"1":{"pos":[0,0,0],"pos":[1,1,1]}})"; }),
       "duplicate field `pos` at line 1 column 63"},
      // A repeated id would drop one of the two records without a word.
      {"node id twice", with([](Doc& d) { d.nodes = R"({"1":{"pos":[0,0,0]},"1":{"pos":[1,1,1]}})"; }),
       "duplicate key `1` at line 1 column 64"},
      {"segment id twice, out of order", with([&](Doc& d) {
         // Another id stands between the two 4s, so comparing each key with the one before it
         // would not be enough to find the repeat.
         d.segments = R"({"4":{)" + seg + R"(},"2":{)" + seg + R"(},"4":{)" + seg + "}}";
       }),
       "duplicate key `4` at line 1 column 170"},
      {"disabled null",
       with([&](Doc& d) { d.segments = R"({"1":{)" + seg + R"(,"disabled":null}})"; }),
       "invalid type: null, expected a boolean at line 1 column 124"},
      {"segment array of six",
       with([](Doc& d) { d.segments = R"({"1":[1,2,null,null,"Auto",4]})"; }),
       "invalid length 6, expected struct Segment with 9 elements at line 1 column 85"},
      {"segment array of ten",
       with([](Doc& d) { d.segments = R"({"1":[1,2,null,null,"Auto",4,null,false,false,1]})"; }),
       "trailing characters at line 1 column 103"},
      {"settings of three", with([](Doc& d) { d.settings = "[0.5,1,4]"; }),
       "invalid length 4, expected struct ModelSettings with 7 elements at line 1 column 119"},
      {"four numbers", with([](Doc& d) { d.nodes = R"({"1":{"pos":[1,2,3,4]}})"; }),
       "invalid length 3, expected a matrix array at line 1 column 62"},
      {"fourth of another kind", with([](Doc& d) { d.nodes = R"({"1":{"pos":[1,2,3,"x"]}})"; }),
       "invalid type: string \"x\", expected f64 at line 1 column 62"},
      {"two numbers", with([](Doc& d) { d.nodes = R"({"1":{"pos":[1,2]}})"; }),
       "invalid length 2, expected a matrix array at line 1 column 59"},
      {"pos as object", with([](Doc& d) { d.nodes = R"({"1":{"pos":{"x":1}}})"; }),
       "invalid type: map, expected a matrix array at line 1 column 55"},
      {"bare NodalForce", with([](Doc& d) { d.cases = case_with_loads(R"("NodalForce")"); }),
       "invalid type: unit variant, expected a variant with its value at line 1 column 137"},
      {"bare Roll", with([&](Doc& d) {
         d.segments = R"({"1":{"a":1,"b":2,"orientation":"Roll","subdivisions":1}})";
       }),
       "invalid type: unit variant, expected a variant with its value at line 1 column 89"},
      {"two variants", with([&](Doc& d) {
         // A variant object holds exactly one key; the error is at the comma, where the closing
         // brace had to be.
         d.segments =
             R"({"1":{"a":1,"b":2,"orientation":{"Roll":1,"Auto":null},"subdivisions":1}})";
       }),
       "expected value at line 1 column 98"},
      {"orientation number", with([&](Doc& d) {
         // An orientation is either a string or an object with one key, so a number is refused at
         // its first character.
         d.segments = R"({"1":{"a":1,"b":2,"orientation":5,"subdivisions":1}})";
       }),
       "expected value at line 1 column 89"},
      {"unknown frame", with([](Doc& d) {
         d.cases = case_with_loads(R"({"Distributed":{"segment":1,"f":[0,0,1],"frame":"Up"}})");
       }),
       "unknown variant `Up`, expected `Global` or `Local` at line 1 column 185"},
      {"unknown shape",
       with([](Doc& d) { d.sections = R"({"1":{"name":"s","shape":{"Hex":{"d":1}}}})"; }),
       "unknown variant `Hex`, expected one of `RoundTube`, `RoundBar`, `RectTube`, `RectBar`, "
       "`IBeam`, `Custom` at line 1 column 97"},
      {"key 01", with([](Doc& d) { d.nodes = R"({"01":{"pos":[0,0,0]}})"; }),
       "invalid numeric key at line 1 column 46"},
      {"key with space", with([](Doc& d) { d.nodes = R"({" 1":{"pos":[0,0,0]}})"; }),
       "expected a numeric key at line 1 column 45"},
      {"key letter", with([](Doc& d) { d.nodes = R"({"a":{"pos":[0,0,0]}})"; }),
       "expected a numeric key at line 1 column 45"},
      {"key negative", with([](Doc& d) { d.nodes = R"({"-1":{"pos":[0,0,0]}})"; }),
       "invalid value: integer `-1`, expected u64 at line 1 column 45"},
      {"nodes as array", with([](Doc& d) { d.nodes = "[]"; }),
       "invalid type: sequence, expected a map at line 1 column 43"},
      {"supports as object", with([](Doc& d) {
         // An empty object is not accepted as an empty list.
         d.cases = R"({"1":{"name":"c","supports":{},"loads":[],"self_weight":false,)"
                   R"("deactivated":[],"enabled":true}})";
       }),
       "invalid type: map, expected a sequence at line 1 column 125"},
      {"subdivisions -1", with([](Doc& d) {
         d.segments = R"({"1":{"a":1,"b":2,"orientation":"Auto","subdivisions":-1}})";
       }),
       "invalid value: integer `-1`, expected u32 at line 1 column 111"},
      {"subdivisions 2^32", with([](Doc& d) {
         // One above 4294967295, the largest u32; the value must be refused rather than wrap round
         // to 0.
         d.segments = R"({"1":{"a":1,"b":2,"orientation":"Auto","subdivisions":4294967296}})";
       }),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 111"},
      {"subdivisions 1.5", with([](Doc& d) {
         // A fraction is reported as a wrong type, while the whole numbers out of range above are
         // reported as wrong values.
         d.segments = R"({"1":{"a":1,"b":2,"orientation":"Auto","subdivisions":1.5}})";
       }),
       "invalid type: floating point `1.5`, expected u32 at line 1 column 111"},
      {"colour 256", with([](Doc& d) {
         d.sections = R"({"1":{"name":"s","shape":{"RoundBar":{"d":1}},"color":[1,256,0]}})";
       }),
       "invalid value: integer `256`, expected u8 at line 1 column 128"},
      {"dof of five", with([](Doc& d) {
         // Too few elements are noticed at the closing bracket, here column 152.
         d.cases = R"({"1":{"name":"c","supports":[{"node":1,"dof":[0,0,0,0,0]}],"loads":[],)"
                   R"("self_weight":false,"deactivated":[],"enabled":true}})";
       }),
       "invalid length 5, expected an array of length 6 at line 1 column 152"},
      {"point of three", with([](Doc& d) {
         // Too many elements are noticed at the first extra one, here the 3 at column 140.
         d.sections = R"({"1":{"name":"s","shape":{"Custom":{"props":)"
                      R"([1,1,1,1,1,1,1,1,1,[[1,2,3]],true]}}}})";
       }),
       "trailing characters at line 1 column 140"},
      {"name number",
       with([](Doc& d) { d.materials = R"({"1":{"name":5,"e":1,"nu":0.3,"density":1,"fy":1}})"; }),
       "invalid type: integer `5`, expected a string at line 1 column 99"},
      {"node a string", with([](Doc& d) { d.nodes = R"({"1":"x"})"; }),
       "invalid type: string \"x\", expected struct Node at line 1 column 48"},
      {"trailing text", Doc{}.text() + " x", "trailing characters at line 1 column 225"},
      {"byte-order mark", "\xEF\xBB\xBF" + Doc{}.text(), "expected value at line 1 column 1"},
      {"several top-level values", "[1,2]", "trailing characters at line 1 column 4"},
      {"one-element array", "[2]",
       "invalid length 1, expected struct Model with 11 elements at line 1 column 3"},
      {"top-level string", R"("x")",
       "invalid type: string \"x\", expected struct VersionProbe at line 1 column 1"},
      {"empty text", "", "unexpected end of input while parsing a value at line 1 column 1"},
      {"cut off", Doc{}.text().substr(0, 60),
       "unexpected end of input while parsing a string at line 1 column 61"},
      {"format_version missing", R"({"next_id":1})",
       "missing field `format_version` at line 1 column 13"},
      {"format_version twice", R"({"format_version":2,"format_version":2})",
       "duplicate field `format_version` at line 1 column 21"},
      {"format_version 2^32", R"({"format_version":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
      {"format_version 3", R"({"format_version":3})",
       "Version de fichier 3 non prise en charge (max 2)"},
      {"bad literal", with([](Doc& d) { d.extra = ",\"x\":nul"; }),
       "expected value at line 1 column 231"},
      {"bad escape", with([](Doc& d) { d.extra = ",\"x\":\"\\q\""; }),
       "invalid escape at line 1 column 230"},
      {"lone surrogate", with([](Doc& d) { d.extra = ",\"x\":\"\\udc00\""; }),
       "invalid unicode code point at line 1 column 229"},
      {"raw control character", with([](Doc& d) { d.extra = ",\"x\":\"\t\""; }),
       "control character in string at line 1 column 229"},
      {"bad number", with([](Doc& d) { d.extra = ",\"x\":1."; }),
       "invalid number at line 1 column 230"},
      {"leading zero", with([](Doc& d) { d.extra = ",\"x\":01"; }),
       "expected `,` or `}` at line 1 column 229"},
      {"huge number", with([](Doc& d) { d.nodes = R"({"1":{"pos":[1e400,0,0]}})"; }),
       "number out of range at line 1 column 56"},
      {"trailing comma", with([](Doc& d) { d.extra = ",\"x\":[1,]"; }),
       "expected value at line 1 column 231"},
      {"columns count characters", R"({"é":0,"format_version":x})",
       "expected value at line 1 column 25"},
      {"second line", "{\n  \"format_version\": 2,\n  \"nodes\": [\n",
       "unexpected end of input while parsing an array at line 4 column 1"},
      {"missing colon", with([](Doc& d) { d.extra = ",\"x\" 1"; }),
       "expected `:` at line 1 column 228"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table gives JSON errors without the prefix project_error_text puts before them; the
    // version message has no such prefix.
    const std::string prefix =
        std::string(c.error).starts_with("Version") ? "" : "Fichier projet invalide : ";
    EXPECT_EQ(open_error(c.text), prefix + c.error);
  }
}

}  // namespace
}  // namespace talvorn
