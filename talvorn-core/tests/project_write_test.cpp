/*
 * Checks the exact text produced when a model is saved, and the smaller writers used along the
 * way. Whole documents are compared with a golden file and with a literal, while separate tests
 * pin down numbers, string escapes, key order, the compact one-line texts and the error messages.
 * The shared every_record_model must stay in step with the golden file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "project_test_models.hpp"
#include "talvorn/core/numeric.hpp"
#include "talvorn/core/project.hpp"

namespace talvorn {
namespace {

// Binary mode keeps line endings as stored, which the byte comparison needs. A file that cannot be
// opened gives an empty string.
std::string read_file(const std::string& name) {
  std::ifstream in(std::string(TALVORN_TEST_DATA) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ProjectWrite, EveryRecordModelMatchesTheGoldenFileByteForByte) {
  const auto text = save_project(testing::every_record_model(true));
  ASSERT_TRUE(text.has_value());
  const std::string golden = read_file("every_record.talvorn");
  // Stops here when the golden file could not be read, instead of printing a comparison with
  // nothing.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(*text, golden);
}

TEST(ProjectWrite, NewModelDocument) {
  const auto text = save_project(Model{});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\n"
            "  \"format_version\": 2,\n"
            "  \"next_id\": 1,\n"
            "  \"nodes\": {},\n"
            "  \"segments\": {},\n"
            "  \"sections\": {},\n"
            "  \"materials\": {},\n"
            "  \"cases\": {},\n"
            "  \"sensors\": [],\n"
            "  \"configurations\": [],\n"
            "  \"settings\": {\n"
            "    \"weld_tolerance\": 0.5,\n"
            "    \"arc_sagitta\": 1.0,\n"
            "    \"default_subdivisions\": 4,\n"
            "    \"mesh_size\": null,\n"
            "    \"shear_deformation\": true,\n"
            "    \"gravity\": [\n"
            "      0.0,\n"
            "      0.0,\n"
            "      -9810.0\n"
            "    ],\n"
            "    \"default_material\": null\n"
            "  },\n"
            "  \"revision\": 0\n"
            "}");
}

TEST(ProjectWrite, NumberForms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {7.85e-9, "7.85e-9"},    {2.81e-9, "2.81e-9"},
      {355.0, "355.0"},        {210000.0, "210000.0"},
      {-9810.0, "-9810.0"},    {1.0, "1.0"},
      {0.5, "0.5"},            {42.4, "42.4"},
      {1e16, "1e+16"},         {1.5e20, "1.5e+20"},
      {-1e16, "-1e+16"},       {9999999999999998.0, "9999999999999998.0"},
      {0.00001, "0.00001"},    {-0.00001, "-0.00001"},
      {0.000012345, "0.000012345"},
      {9.99e-6, "9.99e-6"},    {1e-6, "1e-6"},
      {0.0, "0.0"},            {-0.0, "-0.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {5e-324, "5e-324"},      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {123456789012345.6, "123456789012345.6"},
      {nan, "null"},           {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_json_number(c.v), c.text);
  }
}

TEST(ProjectWrite, StringEscapes) {
  Model m;
  m.sensors.push_back(Sensor{std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\xc3\xa9"), 1});
  const auto text = save_project(m);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("\"name\": \"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xc3\xa9\""),
            std::string::npos)
      << *text;
}

TEST(ProjectWrite, MapKeysInNumericOrder) {
  Model m;
  // As text, "10" would sort before "2"; the saved order has to be 2, 9, 10.
  m.nodes[10] = Node{};
  m.nodes[2] = Node{};
  m.nodes[9] = Node{};
  const auto text = save_project(m).value();
  const auto p2 = text.find("\"2\": {");
  const auto p9 = text.find("\"9\": {");
  const auto p10 = text.find("\"10\": {");
  // Checking p10 is enough: npos is the largest value, so a missing 2 or 9 makes one of the
  // comparisons below fail.
  ASSERT_NE(p10, std::string::npos);
  EXPECT_LT(p2, p9);
  EXPECT_LT(p9, p10);
}

TEST(ProjectWrite, CompactSupportAndIdSetTexts) {
  Support s;
  s.node = 3;
  s.dof = {0.0, 0.0, 0.0, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(supports_json({s}), "[{\"node\":3,\"dof\":[0.0,0.0,0.0,null,null,null]}]");
  Support t;
  t.node = 12;
  // One value for each written form: null for an infinity as well as for an absent component, and
  // exponents for 1e-7 and 1e20.
  t.dof = {std::numeric_limits<double>::infinity(), 1e-7, -2.5, 1e20, std::nullopt, 0.0};
  // Supports keep the order given, 12 before 3, while the id set below comes out sorted.
  EXPECT_EQ(supports_json({t, s}),
            "[{\"node\":12,\"dof\":[null,1e-7,-2.5,1e+20,null,0.0]},"
            "{\"node\":3,\"dof\":[0.0,0.0,0.0,null,null,null]}]");
  EXPECT_EQ(supports_json({}), "[]");
  EXPECT_EQ(id_set_json({}), "[]");
  EXPECT_EQ(id_set_json({10, 2, 9}), "[2,9,10]");
  // The grouping key of a case without supports or deactivated segments.
  EXPECT_EQ("[" + supports_json({}) + "," + id_set_json({}) + "]", "[[],[]]");
}

TEST(ProjectWrite, ErrorTexts) {
  EXPECT_EQ(project_error_text(ProjectError{UnsupportedVersion{3, 2}}),
            "Version de fichier 3 non prise en charge (max 2)");
  EXPECT_EQ(project_error_text(ProjectError{JsonError{"missing field `pos`", 4, 7}}),
            "Fichier projet invalide : missing field `pos` at line 4 column 7");
  EXPECT_EQ(project_error_text(ProjectError{JsonError{"missing field `pos`", 0, 0}}),
            "Fichier projet invalide : missing field `pos`");
}

}  // namespace
}  // namespace talvorn
