// IGES sections, delimiters, unit flags, directory fields and parameter splitting.
#include "talvorn/io/iges.hpp"
#include "talvorn/io/iges_parser.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "iges_test_util.hpp"

namespace talvorn::io {
namespace {

using test::iges_file;
using test::iges_global;
using test::iges_record;
using test::TestEntity;

const std::string k_no_directory = "aucune section Directory (D) trouvée";

TEST(IgesParser, MissingDirectoryIsTheOnlyFailure) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  const std::string start = iges_record("S", 'S', 1) + "\n";
  const std::string global = iges_record(iges_global(), 'G', 1) + "\n";
  // The tallies say no D record even in the last case, which has one and still parses, so they do
  // not decide whether a directory exists.
  const std::string terminate = iges_record("S      1G      1D      0P      0", 'T', 1) + "\n";
  const std::string one_d = iges_record("     110       1", 'D', 1) + "\n";
  std::string unbroken;  // three records without line feeds: one long line
  // Appended to an S record, these D letters sit far past column 73 of the one line, so they make
  // no directory.
  for (int i = 0; i < 3; ++i) unbroken += iges_record("     110", 'D', i + 1);
  const Case cases[] = {
      {"empty text", "", false},
      {"S, G and T only", start + global + terminate, false},
      {"compressed form", iges_record("compressed", 'C', 1) + "\n" + terminate, false},
      {"records without line feeds", iges_record("x", 'S', 1) + unbroken, false},
      {"a D record after T", start + terminate + one_d, false},
      {"a single D record", start + global + one_d + terminate, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = parse_iges_sections(c.text);
    ASSERT_EQ(file.has_value(), c.ok);
    if (c.ok) {
      EXPECT_TRUE(file->directory.empty());  // an odd last record is not an entry
    } else {
      EXPECT_EQ(file.error(), invalid_file(k_no_directory));
    }
  }
}

TEST(IgesParser, DelimitersFromTheGlobalText) {
  struct Case {
    std::string global;
    char parameter;
    char record;
  };
  // In the second case 1H takes the slash after it as the parameter delimiter, the next slash
  // closes that field, and 1H# sets the record delimiter. An empty field, or one whose count is
  // not 1 as in 4HPART, leaves the default comma or semicolon.
  const Case cases[] = {
      {"1H,,1H;,4HPART;", ',', ';'},
      {"1H//1H#/4HPART#", '/', '#'},
      {",,4HPART;", ',', ';'},
      {",1H;,4HPART;", ',', ';'},
      {"4HPART,5HOTHER;", ',', ';'},
      {"", ',', ';'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.global);
    const auto file = parse_iges_sections(iges_file({{116, "0.,0.,0."}}, c.global));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->parameter_delimiter, c.parameter);
    EXPECT_EQ(file->record_delimiter, c.record);
  }
}

TEST(IgesParser, UnitFlagTable) {
  struct Case {
    std::string flag;  // parameter 14, and the name of parameter 15 after a comma
    double factor;
    std::string warning;
  };
  const std::string unknown = "Unité de longueur non reconnue (indicateur {}) — mm supposés";
  // The flag is read as a real and its fraction dropped: 2.9 is 2, 1.9 is 1 and 1D0 is 1. The
  // factor turns file units into millimetres. A flag outside the table, or one that is no usable
  // number, keeps factor 1 and puts the flag's own text in the warning. With flag 3 the unit name
  // may be in small or capital letters, so 2Hin is 25.4.
  const Case cases[] = {
      {"2", 1.0, ""},
      {"1", 25.4, ""},
      {"6.0", 1000.0, ""},
      {"2.9", 1.0, ""},
      {"4", 304.8, ""},
      {"7", 1e6, ""},
      {"8", 0.0254, ""},
      {"9", 0.001, ""},
      {"10", 10.0, ""},
      {"11", 0.0000254, ""},
      {"1.9", 25.4, ""},
      {"1D0", 25.4, ""},
      // Flag 3: the unit is the one parameter 15 names.
      {"3", 1.0, ""},
      {"3,4HINCH", 25.4, ""},
      {"3,2Hin", 25.4, ""},
      {"3,1HM", 1000.0, ""},
      {"3,2HCM", 10.0, ""},
      {"3,2HFT", 304.8, ""},
      {"3,5HCUBIT", 1.0, "Unité de longueur « CUBIT » non reconnue — mm supposés"},
      {"3,", 1.0, "Unité de longueur «  » non reconnue — mm supposés"},
      {"3,2HMI", 1.0, "Unité de longueur « MI » non reconnue — mm supposés"},
      {"5", 1.0, "Unité de longueur mile non prise en charge — mm supposés"},
      {"0", 1.0, fmt::format(fmt::runtime(unknown), "0")},
      {"12", 1.0, fmt::format(fmt::runtime(unknown), "12")},
      {"-1", 1.0, fmt::format(fmt::runtime(unknown), "-1")},
      {"1e300", 1.0, fmt::format(fmt::runtime(unknown), "1e300")},
      {"nan", 1.0, fmt::format(fmt::runtime(unknown), "nan")},
      {"", 1.0, "Unité de longueur non détectée — mm supposés"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("flag '" + c.flag + "'");
    const auto file = parse_iges_sections(iges_file({{110, "0.,0.,0.,1.,0.,0."}}, iges_global(c.flag)));
    ASSERT_TRUE(file.has_value());
    EXPECT_DOUBLE_EQ(file->unit_factor, c.factor);
    EXPECT_EQ(file->warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    // The reader puts the note first among its warnings.
    const auto read = read_iges(iges_file({{110, "0.,0.,0.,1.,0.,0."}}, iges_global(c.flag)));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->warnings, file->warnings);
  }
  // Fewer than 14 Global parameters: the factor stays 1, and the user is told.
  const auto short_global =
      parse_iges_sections(iges_file({{116, "0.,0.,0."}}, "1H,,1H;,,,,,,,,,,,1;"));
  // The closing 1 would mean inches if it were taken for the unit flag, but it stands before the
  // 14th place.
  ASSERT_TRUE(short_global.has_value());
  EXPECT_EQ(short_global->unit_factor, 1.0);
  EXPECT_EQ(short_global->warnings, (std::vector<std::string>{"Unité de longueur non détectée — mm supposés"}));
}

// A sender name with a comma, written as a Hollerith string at the start of a continuation
// line after blanks, must not shift the later parameters: the unit flag 2 (mm) must stay the
// 14th parameter rather than the 1 (inches) two places before it.
TEST(IgesParser, HollerithAfterBlanksOnAContinuationLine) {
  const std::string line1 = "1H,,1H;,";              // first record, padded with blanks
  // The count 9 covers FRAME,1,2 with both commas, which gives 15 parameters; splitting there
  // would give 17.
  const std::string line2 = "  9HFRAME,1,2,4HABCD,7,8,9,10,11,12,1,1,0.5,2,2HMM;";
  std::string global = line1;
  // Fills the first record to its 72 columns, so that the indented string begins the next one.
  global.resize(72, ' ');
  global += line2;
  const auto file = parse_iges_sections(iges_file({{110, "0.,0.,0.,1.,0.,0."}}, global));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->unit_factor, 1.0);
  // Splitting trims the blanks around a parameter but keeps its count, so the third one starts
  // with 9H.
  const auto params = split_iges_parameters(global, ',', ';');
  ASSERT_EQ(params.size(), 15u);
  EXPECT_EQ(params[2], "9HFRAME,1,2");
  EXPECT_EQ(params[13], "2");

  // The same Global text without the blanks reads the same parameters.
  const std::string packed = line1 + line2.substr(2);
  EXPECT_EQ(split_iges_parameters(packed, ',', ';'), params);
}

TEST(IgesParser, SplitParameters) {
  struct Case {
    std::string text;
    char parameter;
    char record;
    std::vector<std::string> expected;
  };
  // Empty parameters between delimiters are kept, but nothing is added after a closing delimiter:
  // 1,2, gives two. Splitting ends at the first record delimiter outside a string, so the 3,4
  // after the semicolon is dropped. 2h;; takes two characters whatever they are. A count too large
  // to hold is no count at all: the long row of nines is plain text that ends at the comma,
  // whereas 12H takes the rest of its text.
  const Case cases[] = {
      {"110,1.,2.,3.,4.,5.,6.;", ',', ';', {"110", "1.", "2.", "3.", "4.", "5.", "6."}},
      {"3HA,B,1.5;", ',', ';', {"3HA,B", "1.5"}},
      {",,5;", ',', ';', {"", "", "5"}},
      {"1,2", ',', ';', {"1", "2"}},
      {"1,2,", ',', ';', {"1", "2"}},
      {"1,2;3,4", ',', ';', {"1", "2"}},
      {"2h;;,7", ',', ';', {"2h;;", "7"}},
      {"12H short", ',', ';', {"12H short"}},         // count past the end of the text
      {"0H,1", ',', ';', {"0H", "1"}},
      {"12,3", ',', ';', {"12", "3"}},                 // digits not followed by H
      {"1.5H,2", ',', ';', {"1.5H", "2"}},             // not a count: ordinary characters
      {"  3HA;B ,4", ',', ';', {"3HA;B", "4"}},        // blanks before the count
      {"X 3HA,B", ',', ';', {"X 3HA", "B"}},           // only at the start of a parameter
      {"12 3HA,B", ',', ';', {"12 3HA", "B"}},
      {"1/2/3#9", '/', '#', {"1", "2", "3"}},
      {"99999999999999999999999H,1", ',', ';', {"99999999999999999999999H", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_iges_parameters(c.text, c.parameter, c.record), c.expected);
  }
}

TEST(IgesParser, Reals) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double value;
  };
  // After blanks are trimmed the whole text must be one number, or the result is 0: this is why
  // 1,5 and 0x10 give 0 rather than 1 or 16. D serves as an exponent letter. Too large a value
  // becomes an infinity with its sign, too small a one 0.
  const Case cases[] = {
      {"1.5D2", 150.0}, {"1.5d2", 150.0}, {"  -2.E-3 ", -0.002}, {".5", 0.5},
      {"1,5", 0.0},     {"", 0.0},        {"3HABC", 0.0},        {"+4", 4.0},
      {"5.", 5.0},      {".", 0.0},       {"1E", 0.0},           {"1e+2", 100.0},
      {"-INF", -inf},   {"Infinity", inf}, {"1e999", inf},       {"-1e999", -inf},
      {"1e-999", 0.0},  {"0x10", 0.0},    {"1 2", 0.0},          {"\t7\r", 7.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_iges_real(c.text), c.value);
  }
  // NaN differs from itself, so it can't go in the table, which compares for equality.
  EXPECT_TRUE(std::isnan(parse_iges_real("NaN")));
  EXPECT_EQ(parse_iges_real("nan(1)"), 0.0);
}

TEST(IgesParser, DirectoryFieldsAndStatus) {
  struct FieldCase {
    const char* field;
    std::int64_t value;
  };
  const FieldCase fields[] = {{"      12", 12},  {"12      ", 12}, {"     1.0", 0}, {"      -3", -3},
                              {"      +7", 7},   {"        ", 0},  {"  1 2   ", 0}, {"-", 0},
                              {"-0000009", -9}};
  for (const FieldCase& c : fields) {
    SCOPED_TRACE(c.field);
    // Eight zeros fill field 0, so index 1 reads the text under test.
    EXPECT_EQ(iges_de_field(std::string("00000000") + c.field, 1), c.value);
  }
  // Field 5 would start at byte 40, past the end of this line; that reads as 0.
  EXPECT_EQ(iges_de_field("short", 5), 0);

  struct StatusCase {
    const char* field;
    IgesStatus status;
  };
  // Of the eight digits, the second pair gives the subordinate switch and the third the entity
  // use. A shorter field is filled with zeros on the left: 0101 becomes 00000101, so the pairs are
  // 00 and 01. Blanks inside a full field count as zeros where they stand, and a pair that is not
  // a number, such as xx, gives 0.
  const StatusCase statuses[] = {{"00010000", {1, 0}}, {"        ", {0, 0}}, {"   1    ", {1, 0}},
                                 {"00030500", {3, 5}}, {"0101", {0, 1}},     {"010105", {1, 1}},
                                 {"00xx0600", {0, 6}}, {"00+1+500", {1, 5}}};
  for (const StatusCase& c : statuses) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(parse_iges_status(c.field), c.status);
  }

  // Pointers read negative become 0; DE numbers come from the position of the pair.
  const std::string text =
      iges_record("S", 'S', 1) + "\n" + iges_record(iges_global(), 'G', 1) + "\n" +
      iges_record("     110       1       0       0       0       0       0       000010500", 'D', 1) + "\n" +
      iges_record("     110       0       0       1       3", 'D', 2) + "\n" +
      iges_record("     116       2", 'D', 3) + "\n" + iges_record("     116", 'D', 4) + "\n" +
      iges_record("     110      -3       0       0       0       0      -5", 'D', 5) + "\n" +
      iges_record("     110       0       0      -1       4", 'D', 6) + "\n" +
      iges_record("     999", 'D', 7) + "\n" +
      iges_record("110,0.,0.,0.,1.,0.,0.;", 'P', 1) + "\n" + iges_record("116,1.,2.,3.;", 'P', 2) + "\n";
  const auto file = parse_iges_sections(text);
  ASSERT_TRUE(file.has_value());
  // Seven D records make three pairs, keyed 1, 3 and 5 by their first record; the seventh has no
  // partner and is dropped.
  ASSERT_EQ(file->directory.size(), 3u);
  const IgesDirectoryEntry& line = file->directory.at(1);
  EXPECT_EQ(line.entity_type, 110);
  EXPECT_EQ(line.parameter_pointer, 1u);
  EXPECT_EQ(line.subordinate, 1);
  EXPECT_EQ(line.entity_use, 5);
  // The line count and the form come from the pair's second record, the pointer and the status
  // from its first.
  EXPECT_EQ(line.parameter_line_count, 1u);
  EXPECT_EQ(line.form, 3);
  EXPECT_EQ(file->directory.at(3).entity_type, 116);
  EXPECT_EQ(file->directory.at(3).parameter_pointer, 2u);
  const IgesDirectoryEntry& negative = file->directory.at(5);
  EXPECT_EQ(negative.parameter_pointer, 0u);
  EXPECT_EQ(negative.transform_pointer, 0u);
  EXPECT_EQ(negative.parameter_line_count, 0u);
  EXPECT_EQ(negative.form, 4);
}

TEST(IgesParser, LineEndsAndParameterNumbering) {
  const std::vector<TestEntity> entities = {{110, "1.,2.,3.,4.,5.,6."},
                                            {126, "1,1,0,0,1,0,0.,0.,1.,1.,1.,1.,0.,0.,0.,10.,0.,0.,0.,1.,0.,0.,1."}};
  const auto lf = parse_iges_sections(iges_file(entities));
  const auto crlf = parse_iges_sections(iges_file(entities, iges_global(), "\r\n"));
  ASSERT_TRUE(lf.has_value());
  ASSERT_TRUE(crlf.has_value());
  EXPECT_EQ(lf->directory, crlf->directory);
  EXPECT_EQ(lf->parameter_lines, crlf->parameter_lines);
  EXPECT_EQ(lf->parameter_lines.size(), 3u);  // the 126 spans two records
  const auto spline = entity_parameters(*lf, lf->directory.at(3));
  // With K = 1 and M = 1 that is the type number, 6 leading values, 4 knots, 2 weights, 6
  // coordinates, the 2 range ends and a normal of 3.
  EXPECT_EQ(spline.size(), 24u);
  EXPECT_EQ(spline.front(), "126");
  // entity_parameters starts with the type number and parameter_reals leaves it out, so 110 is not
  // among the values.
  const auto reals = parameter_reals(entity_parameters(*lf, lf->directory.at(1)));
  EXPECT_EQ(reals, (std::vector<double>{1, 2, 3, 4, 5, 6}));

  // P sequence numbers are not read: records numbered from 5 are still lines 1, 2, ...
  std::string renumbered = iges_file({{116, "7.,8.,9."}});
  const std::size_t p = renumbered.find("116,7.");
  renumbered.replace(p + 72, 8, "P      5");
  const auto shifted = parse_iges_sections(renumbered);
  ASSERT_TRUE(shifted.has_value());
  EXPECT_EQ(parameter_reals(entity_parameters(*shifted, shifted->directory.at(1))),
            (std::vector<double>{7, 8, 9}));
}

TEST(IgesParser, ParameterLinesBeyondTheFileAreSkipped) {
  IgesFile file;
  // Lines are found by number, so the gap at 2 is stepped over and the texts of 1 and 3 are joined
  // before they are split.
  file.parameter_lines = {{1, "110,1.,2.,"}, {3, "3.;"}};
  IgesDirectoryEntry entry;
  entry.parameter_pointer = 1;
  // A loop over this many lines would not end in practice, and pointer plus count exceeds 64 bits,
  // so the lines present must set the bound.
  entry.parameter_line_count = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(entity_parameters(file, entry), (std::vector<std::string>{"110", "1.", "2.", "3."}));
  entry.parameter_line_count = 0;  // read as one line
  EXPECT_EQ(entity_parameters(file, entry), (std::vector<std::string>{"110", "1.", "2."}));
  entry.parameter_pointer = std::numeric_limits<std::uint64_t>::max();
  // Counted with wrap-round, these five lines would include 1 and 3; the result must be empty
  // instead.
  entry.parameter_line_count = 5;
  EXPECT_TRUE(entity_parameters(file, entry).empty());
}

TEST(IgesParser, ColumnsAreBytes) {
  // A Latin-1 é in the start section and in a Hollerith string takes one column: the section
  // letters and the parameter text stay where the columns say.
  std::string text = iges_file({{110, "0.,0.,0.,1.,0.,0."}}, iges_global("2", "Ch\xE9" "ssis"));
  // If the é were widened to two bytes, the section letter of its line would leave column 73.
  const auto file = parse_iges_sections(text);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->directory.size(), 1u);
  EXPECT_EQ(file->unit_factor, 1.0);
  const auto globals = split_iges_parameters(iges_global("2", "Ch\xE9" "ssis"), ',', ';');
  EXPECT_EQ(globals[2], "7HCh\xE9" "ssis");
  // Bytes 85 and A0 count as blanks around a field.
  EXPECT_EQ(parse_iges_real("\x85\xA0" "2.5\xA0"), 2.5);
}

}  // namespace
}  // namespace talvorn::io
