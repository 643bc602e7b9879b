/*
 * Feeds short DATA sections to parse_step_data and checks the StepTable it returns, the notes on
 * skipped text and the French error messages. parse_ok puts its data between DATA; and ENDSEC; and
 * expects success, whereas parse_error passes its text unchanged and expects a failure. The tests
 * then look entities up by id with find and read their parameters as StepValues, whose kind says
 * which field or accessor holds the value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "talvorn/io/step_parser.hpp"

namespace talvorn::io {
namespace {

using K = StepValue::Kind;

StepTable parse_ok(const std::string& data) {
  auto t = parse_step_data("DATA;\n" + data + "\nENDSEC;");
  // EXPECT is used because ASSERT needs a void function. After a failure the test goes on with an
  // empty table.
  EXPECT_TRUE(t) << (t ? "" : t.error().detail);
  return t ? std::move(*t) : StepTable{};
}

std::string parse_error(const std::string& text) {
  auto t = parse_step_data(text);
  EXPECT_FALSE(t);
  // An unexpected success returns an empty text, which matches no expected message.
  return t ? std::string() : t.error().detail;
}

TEST(StepParser, SimpleInstanceWithPointList) {
  const StepTable t = parse_ok("#10=CARTESIAN_POINT('',(0.,0.,-2.5E1));");
  const StepEntity* e = t.find(10);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->name, "CARTESIAN_POINT");
  ASSERT_EQ(e->params.size(), 2u);
  EXPECT_EQ(e->params[0].kind, K::String);
  EXPECT_EQ(e->params[0].text(), "");
  ASSERT_EQ(e->params[1].kind, K::List);
  ASSERT_EQ(e->params[1].items().size(), 3u);
  EXPECT_EQ(e->params[1].items()[2].kind, K::Number);
  EXPECT_EQ(e->params[1].items()[2].number, -25.0);
}

TEST(StepParser, ComplexInstance) {
  const StepTable t = parse_ok("#7=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );");
  const StepEntity* e = t.find(7);
  ASSERT_NE(e, nullptr);
  // A complex instance keeps its records in parts, in file order, and leaves its own name and
  // params empty.
  EXPECT_TRUE(e->name.empty());
  EXPECT_TRUE(e->params.empty());
  ASSERT_EQ(e->parts.size(), 3u);
  EXPECT_EQ(e->parts[0].name, "LENGTH_UNIT");
  EXPECT_TRUE(e->parts[0].params.empty());
  ASSERT_EQ(e->parts[1].params.size(), 1u);
  EXPECT_EQ(e->parts[1].params[0].kind, K::Derived);
  ASSERT_EQ(e->parts[2].params.size(), 2u);
  EXPECT_EQ(e->parts[2].params[0].kind, K::Enum);
  // The dots around an enumeration are not kept.
  EXPECT_EQ(e->parts[2].params[0].text(), "MILLI");
  EXPECT_EQ(e->parts[2].params[1].text(), "METRE");
  const auto names = record_names(*e);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[2], "SI_UNIT");
  ASSERT_NE(find_record(*e, "SI_UNIT"), nullptr);
  // The lookup is case-sensitive.
  EXPECT_EQ(find_record(*e, "si_unit"), nullptr);
}

TEST(StepParser, ValueKinds) {
  const StepTable t = parse_ok(
      "#3=A(LENGTH_MEASURE(2.5),$,#4,'it''s');\n"
      "#5=A(.T);\n"
      "#6=A(#12.7,#-3,+4,.5,1.E-05,1.E999);\n"
      "#8=A( . F . );");
  const StepEntity* a = t.find(3);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->params.size(), 4u);
  EXPECT_EQ(a->params[0].kind, K::Typed);
  EXPECT_EQ(a->params[0].text(), "LENGTH_MEASURE");
  // number_value looks inside a typed value, and gives nothing for an unset one, as checked below.
  EXPECT_EQ(number_value(a->params[0]), 2.5);
  EXPECT_EQ(a->params[1].kind, K::Unset);
  EXPECT_EQ(a->params[2].kind, K::Ref);
  EXPECT_EQ(a->params[2].ref, 4u);
  EXPECT_EQ(a->params[3].text(), "it's");
  EXPECT_FALSE(number_value(a->params[1]));

  ASSERT_NE(t.find(5), nullptr);
  // The closing dot may be missing.
  EXPECT_EQ(t.find(5)->params[0].kind, K::Enum);
  EXPECT_EQ(t.find(5)->params[0].text(), "T");

  const auto& p6 = t.find(6)->params;
  ASSERT_EQ(p6.size(), 6u);
  // A reference written as a real is cut to its whole part, 12.7 to 12, and a negative one becomes
  // 0.
  EXPECT_EQ(p6[0].ref, 12u);
  EXPECT_EQ(p6[1].ref, 0u);
  EXPECT_EQ(p6[2].number, 4.0);
  // A value that starts with a dot is an enumeration, even when a number follows.
  EXPECT_EQ(p6[3].kind, K::Enum);
  EXPECT_EQ(p6[3].text(), "5");
  EXPECT_DOUBLE_EQ(p6[4].number, 1e-5);
  // Overflow gives infinity, not an error.
  EXPECT_TRUE(std::isinf(p6[5].number));
  // Only +4, 1.E-05 and 1.E999 are numbers; the two references and the enumeration are passed
  // over.
  EXPECT_EQ(number_list(p6).size(), 3u);
  EXPECT_EQ(t.find(8)->params[0].text(), "F");

  // The unclosed string runs to the end of the data text, which then lacks its ")".
  EXPECT_EQ(parse_error("DATA;\n#8=A('open"), "STEP ligne 2 : « ) » attendu");
}

TEST(StepParser, BlanksCommentsDuplicatesAndStrayText) {
  std::vector<std::string> notes;
  const auto parsed = parse_step_data(
      "DATA;\n#1 = LINE ( '' , #2 /* pnt */ , #3 ) ;\n"
      "#9=A(1);#9=B(2);\xA0\x85/*/ still a comment */\n"
      "X;#20=C(1);\nENDSEC;",
      &notes);
  ASSERT_TRUE(parsed);
  const StepTable& t = *parsed;
  // #9 appears twice but counts once, and the later definition wins.
  ASSERT_EQ(t.size(), 3u);
  const StepEntity* line = t.find(1);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->name, "LINE");
  ASSERT_EQ(line->params.size(), 3u);
  EXPECT_EQ(line->params[2].ref, 3u);
  EXPECT_EQ(t.find(9)->name, "B");
  // Stray text is skipped up to the next instance, with a note naming its line.
  EXPECT_EQ(t.find(20)->name, "C");
  EXPECT_EQ(notes, (std::vector<std::string>{"STEP ligne 3 : texte inattendu entre deux entités, ignoré"}));

  struct Case {
    std::string data;
    std::size_t entities;
    std::vector<std::string> notes;
  };
  const std::string stray = "texte inattendu entre deux entités, ignoré";
  // One note covers a whole stretch of stray text. #no is part of it, as no digits follow the #,
  // and so are NUL bytes and the file's end marker; a trailing line feed is blank and gives none.
  const Case cases[] = {
      {"#1=A(1);\n" + std::string(3, '\0') + "#2=B(2);\n#3=C(3);", 3, {"STEP ligne 2 : " + stray}},
      {"#1=A(1);\nX #no; Y\n#2=B(2);\nZ", 2, {"STEP ligne 2 : " + stray, "STEP ligne 4 : " + stray}},
      {"#1=A(1);\nEND-ISO-10303-21;", 1, {"STEP ligne 2 : " + stray}},
      {"#1=A(1);\n#2=B(2);\n", 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    std::vector<std::string> got;
    const auto table = parse_step_data("DATA;\n" + c.data + "\nENDSEC;", &got);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->size(), c.entities);
    EXPECT_EQ(got, c.notes);
  }
}

TEST(StepParser, VisitsInAscendingIdOrder) {
  const StepTable t = parse_ok("#30=A();#5=B();#100=C();#7=D();#5=E();");
  std::vector<std::uint64_t> ids;
  for (const auto& [id, e] : t.entries()) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{5, 7, 30, 100}));
  EXPECT_EQ(t.find(5)->name, "E");
  // 6 falls in a gap between ids, and 101 is past the last one.
  EXPECT_EQ(t.find(6), nullptr);
  EXPECT_EQ(t.find(101), nullptr);
  // Far-apart ids, up to the largest one, are found by search.
  const StepTable sparse = parse_ok("#1000000000000=B();#1=A();#99999999999999999999=C();#3=D();");
  ASSERT_EQ(sparse.size(), 4u);
  EXPECT_EQ(sparse.find(1)->name, "A");
  EXPECT_EQ(sparse.find(1000000000000)->name, "B");
  // Twenty nines exceed UINT64_MAX, about 1.8e19, so the id is clamped to it.
  EXPECT_EQ(sparse.find(UINT64_MAX)->name, "C");
  EXPECT_EQ(sparse.find(2), nullptr);
  EXPECT_EQ(sparse.entries().back().first, UINT64_MAX);
}

TEST(StepParser, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"HEADER;", "section DATA introuvable"},
      {"DATA;\n#1=A(1 2);", "STEP ligne 2 : « ) » attendu"},
      {"DATA;\n#1=A(1,);", "STEP ligne 2 : valeur attendue"},
      {"DATA;\n#1=A(1.5.3);", "STEP ligne 2 : nombre invalide « 1.5.3 »"},
      {"DATA;\n#1=A(1E);", "STEP ligne 2 : nombre invalide « 1E »"},
      {"DATA;\n#1=A(-);", "STEP ligne 2 : nombre invalide « - »"},
      {"DATA;\n# 1=A(1);", "STEP ligne 2 : nombre invalide «  »"},
      {"DATA;\n#1 A(1);", "STEP ligne 2 : « = » attendu"},
      {"DATA;\n#1=!USER(1);", "STEP ligne 2 : « ( » attendu"},
      {"DATA;\n#1=A(\"0F\");", "STEP ligne 2 : valeur attendue"},
      {"DATA;\n#1=A(", "STEP ligne 2 : valeur attendue"},
      // A missing ";" is seen on the next line, past its line feed: the line before is named.
      {"DATA;\n#1=A(1)\n#2=B(2);", "STEP ligne 2 : « ; » attendu"},
      {"HEADER;\nENDSEC;\nDATA;\n#1=A(1);\n#2=B(,);\nENDSEC;", "STEP ligne 3 : valeur attendue"},
      {"DATA; #1=A(,);", "STEP ligne 1 : valeur attendue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_error(c.text), c.message);
  }
}

TEST(StepParser, DataWithoutEndsecIsReadToTheEnd) {
  auto t = parse_step_data("ISO-10303-21;HEADER;FILE_NAME('DATA;');ENDSEC;DATA;#1=A(1);");
  // The first "DATA;" counts, even inside the header: the data text is "');ENDSEC;..." up to
  // the first ENDSEC;, which holds no instance.
  ASSERT_TRUE(t);
  EXPECT_EQ(t->size(), 0u);
  auto u = parse_step_data("DATA;\n#1=A(1);\n#2=B(2);");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->size(), 2u);
  // An empty section is a success, not an error.
  auto empty = parse_step_data("DATA;ENDSEC;");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(StepParser, DeepNestingIsRefusedNotOverflowed) {
  std::string deep = "DATA;\n#1=A(";
  for (int i = 0; i < 100000; ++i) deep += '(';
  // The depth limit is hit long before the missing closing parentheses matter; without it,
  // recursion this deep could exhaust the stack.
  const std::string err = parse_error(deep);
  EXPECT_EQ(err, "STEP ligne 2 : imbrication trop profonde");
  // Typed values count towards the depth as lists do.
  std::string typed = "DATA;\n#1=A(";
  for (int i = 0; i < 100000; ++i) typed += "M(";
  EXPECT_EQ(parse_error(typed), "STEP ligne 2 : imbrication trop profonde");
  // Nesting within the limit is fine.
  std::string ok = "#1=A(";
  // The loops add one list fewer than the limit, inside the parameter list itself: a limit of 3
  // would give #1=A(((1)));
  for (unsigned i = 1; i < k_max_step_nesting; ++i) ok += '(';
  ok += '1';
  for (unsigned i = 1; i < k_max_step_nesting; ++i) ok += ')';
  ok += ");";
  EXPECT_EQ(parse_ok(ok).size(), 1u);
}

TEST(StepParser, CollectRefsRecurses) {
  const StepTable t = parse_ok("#1=A(#2,(#3,(#4)),M(#5),'#6',.X.);");
  std::unordered_set<std::uint64_t> ids;
  // Lists and typed values are entered; '#6' is text, not a reference. The targets need not exist
  // in the table.
  collect_refs(t.find(1)->params, ids);
  EXPECT_EQ(ids, (std::unordered_set<std::uint64_t>{2, 3, 4, 5}));
}

}  // namespace
}  // namespace talvorn::io
