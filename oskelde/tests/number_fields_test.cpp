// Typed numbers: what the reading takes and refuses, and the fields that type into it on a bare
// context, with real key and character events.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "oskelde/number_entry.hpp"
#include "oskelde/text.hpp"
#include "ui_fixture.hpp"

namespace {

using oskelde::NumberFault;

// Each row gives a text, whether a comma counts as the decimal mark, and the outcome. A row with a
// value expects success; a row without one expects a refusal with the named fault. The fault of an
// accepted row is a filler and is not compared.
TEST(ReadNumber, TakesOnlyAWholeFiniteNumber) {
  struct Case {
    const char* text;
    bool comma;
    std::optional<double> value;
    NumberFault fault;
  };
  // With the comma allowed the point still works too. With it off, "1,2.3" is told as a comma
  // fault although it also holds two marks. Size is judged by the finished number: "123456789e305"
  // is about 1.2e313, over the double limit of about 1.8e308, and "0.0001e-400" is 1e-404, which
  // would sink to zero and is refused as too small instead.
  const std::vector<Case> cases{
      {"1234.5", false, 1234.5, {}},
      {"1234.5", true, 1234.5, {}},
      {"1234,5", true, 1234.5, {}},
      {" -2,5 ", true, -2.5, {}},
      {"+3", false, 3.0, {}},
      {".5", false, 0.5, {}},
      {"1e3", false, 1000.0, {}},
      {"1.5E-3", false, 0.0015, {}},
      {"1e308", false, 1e308, {}},
      {"1234,5", false, std::nullopt, NumberFault::Comma},
      {"1,2.3", false, std::nullopt, NumberFault::Comma},
      {"1,2.3", true, std::nullopt, NumberFault::TwoDecimalMarks},
      {"1,,2", true, std::nullopt, NumberFault::TwoDecimalMarks},
      {"1.2.3", false, std::nullopt, NumberFault::TwoDecimalMarks},
      {"1e999", false, std::nullopt, NumberFault::NotFinite},
      {"-1e999", true, std::nullopt, NumberFault::NotFinite},
      {"123456789e305", false, std::nullopt, NumberFault::NotFinite},
      {"inf", false, std::nullopt, NumberFault::NotFinite},
      {"-infinity", false, std::nullopt, NumberFault::NotFinite},
      {"1e-999", false, std::nullopt, NumberFault::TooSmall},
      {"0.0001e-400", false, std::nullopt, NumberFault::TooSmall},
      {"nan", false, std::nullopt, NumberFault::NotANumber},
      {"2*3", false, std::nullopt, NumberFault::NotANumber},
      {"1/0", false, std::nullopt, NumberFault::NotANumber},
      {"12abc", false, std::nullopt, NumberFault::NotANumber},
      {"", false, std::nullopt, NumberFault::NotANumber},
      {"   ", false, std::nullopt, NumberFault::NotANumber},
      {"+-5", false, std::nullopt, NumberFault::NotANumber},
      {"0x10", false, std::nullopt, NumberFault::NotANumber},
      {"1 234", false, std::nullopt, NumberFault::NotANumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" comma " << c.comma);
    const oskelde::NumberReading r = oskelde::read_number(c.text, c.comma);
    ASSERT_EQ(r.ok, c.value.has_value());
    if (c.value) {
      EXPECT_EQ(r.value, *c.value);
    } else {
      EXPECT_EQ(r.fault, c.fault);
    }
  }
}

// After the text come the comma flag, the whole-number flag and the two limits. Wholeness goes by
// value, so "4.0" passes; the upper limit belongs to the range, so 32 passes in 1 to 32; and
// limits of 0 and 0 switch the range check off, though not the check for a finite number.
TEST(ReadNumber, FieldRulesAddWholeNumbersAndLimits) {
  EXPECT_EQ(oskelde::read_field_number("2.5", false, true, 1, 32).fault, NumberFault::NotWhole);
  EXPECT_EQ(oskelde::read_field_number("40", false, true, 1, 32).fault, NumberFault::OutOfRange);
  EXPECT_EQ(oskelde::read_field_number("-0.1", false, false, 0, 1).fault, NumberFault::OutOfRange);
  EXPECT_TRUE(oskelde::read_field_number("32", false, true, 1, 32).ok);
  EXPECT_TRUE(oskelde::read_field_number("4.0", false, true, 1, 32).ok);
  EXPECT_TRUE(oskelde::read_field_number("1e300", false, false, 0, 0).ok) << "no limits";
  EXPECT_EQ(oskelde::read_field_number("1e999", false, false, 0, 0).fault, NumberFault::NotFinite);
}

/// A window holding one number field of each kind, typed into with key and character events.
class NumberFields : public UiFixture {
 protected:
  // The base set-up comes first because the rest needs the ImGui context. The key map ties ImGui's
  // editing keys to slots of KeysDown; without it the presses sent by the tests would mean nothing
  // to a text field. The callbacks capture the fixture, so comma is read when they are called.
  void SetUp() override {
    UiFixture::SetUp();
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = k_enter;
    io.KeyMap[ImGuiKey_Escape] = k_escape;
    io.KeyMap[ImGuiKey_Backspace] = k_backspace;
    oskelde::set_number_entry(ctx, oskelde::NumberEntry{
                                       .decimal_comma = [this] { return comma; },
                                       .refused = [this](const oskelde::NumberRefusal& r) { refusals.push_back(r); },
                                       .taken = [this] { ++taken; },
                                   });
  }

  // Draws one frame with all four fields. Each field call stands left of the ||, so it runs even
  // when its flag is already set; swapped round, a field would no longer be drawn once it had
  // changed. The rectangles are read right after each field, since ImGui keeps only the last
  // item's.
  void draw() {
    in_window([&] {
      ImGui::SetNextItemWidth(200);
      changed.drag = oskelde::drag_double("##drag", drag, 1.0F, -100.0, 100.0, "%.2f") || changed.drag;
      rects.drag = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      ImGui::SetNextItemWidth(200);
      changed.free = oskelde::drag_double("##free", free, 1.0F, 0.0, 0.0, "%.1f") || changed.free;
      rects.free = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      ImGui::SetNextItemWidth(200);
      changed.count = oskelde::drag_int("##count", count, 1.0F, 1, 32) || changed.count;
      rects.count = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      ImGui::SetNextItemWidth(200);
      changed.input = oskelde::input_double("##input", input, 0.0, "%.3f") || changed.input;
      rects.input = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    });
  }

  // One frame down and one frame up: ImGui counts a press on the change from up to down, so the
  // release makes the next press of the same key a fresh one.
  void press(int key) {
    ImGui::GetIO().KeysDown[key] = true;
    draw();
    ImGui::GetIO().KeysDown[key] = false;
    draw();
  }

  /// Ctrl+clicks the field, which opens a drag field's text.
  void ctrl_click(const ImRect& field) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = field.GetCenter();
    io.KeyCtrl = true;
    io.MouseDown[0] = true;
    draw();
    io.MouseDown[0] = false;
    io.KeyCtrl = false;
    draw();
  }

  /// Clicks the field (with Ctrl, or twice for a double click), empties it, types `text` one
  /// character a frame and ends with `end` (Enter or Escape).
  void type(const ImRect& field, const std::string& text, bool double_click = false, int end = k_enter) {
    ImGuiIO& io = ImGui::GetIO();
    changed = {};
    draw();
    io.MousePos = field.GetCenter();
    io.KeyCtrl = !double_click;
    // Either one click with Ctrl held or two plain clicks, each with a frame down and a frame up
    // so that ImGui sees them apart.
    for (int i = 0; i < (double_click ? 2 : 1); ++i) {
      io.MouseDown[0] = true;
      draw();
      io.MouseDown[0] = false;
      draw();
    }
    io.KeyCtrl = false;
    // More presses than the shown text needs, such as the six characters of "-99.50"; backspace on
    // an empty text does nothing.
    for (int i = 0; i < 12; ++i) press(k_backspace);
    for (const char c : text) {
      io.AddInputCharacter(static_cast<unsigned char>(c));
      draw();
    }
    press(end);
    io.MousePos = ImVec2(-1000, -1000);
    draw();
  }

  static constexpr int k_enter = 301;
  static constexpr int k_escape = 302;
  static constexpr int k_backspace = 300;
  bool comma = false;
  std::vector<oskelde::NumberRefusal> refusals;
  int taken = 0;
  double drag = 12.5;
  double free = 7.0;
  int count = 4;
  double input = 3.0;
  // The flags gather over the many frames of one entry and are cleared when type begins.
  struct {
    bool drag = false, free = false, count = false, input = false;
  } changed;
  // Empty until the first draw, which is why each test draws once before it aims at a field.
  struct {
    ImRect drag, free, count, input;
  } rects;
};

TEST_F(NumberFields, RefusedTextsKeepTheValueAndSayWhy) {
  struct Case {
    const char* text;
    bool comma;
    NumberFault fault;
  };
  const std::vector<Case> cases{
      {"1e999", false, NumberFault::NotFinite},  {"1e999", true, NumberFault::NotFinite},
      {"inf", false, NumberFault::NotFinite},    {"nan", false, NumberFault::NotANumber},
      {"2*3", false, NumberFault::NotANumber},   {"1/0", false, NumberFault::NotANumber},
      {"1234,5", false, NumberFault::Comma},     {"1,2.3", true, NumberFault::TwoDecimalMarks},
      {"1,,2", true, NumberFault::TwoDecimalMarks},
  };
  draw();
  for (const Case& c : cases) {
    // The tuples hold pointers so that the loop reads the live members. They must all have one
    // type, which leaves out the count field with its int.
    for (const auto& [name, field, value, kept] :
         {std::tuple{"drag", &rects.drag, &drag, 12.5}, std::tuple{"free", &rects.free, &free, 7.0},
          std::tuple{"input", &rects.input, &input, 3.0}}) {
      SCOPED_TRACE(testing::Message() << name << " \"" << c.text << "\" comma " << c.comma);
      comma = c.comma;
      refusals.clear();
      type(*field, c.text);
      EXPECT_EQ(*value, kept);
      ASSERT_EQ(refusals.size(), 1U);
      EXPECT_EQ(refusals[0].text, c.text);
      EXPECT_EQ(refusals[0].fault, c.fault);
    }
  }
  EXPECT_FALSE(changed.drag || changed.free || changed.input);
}

TEST_F(NumberFields, ACommaIsTheDecimalMarkOnlyWhenTheContextSaysSo) {
  draw();
  comma = true;
  type(rects.drag, "12,25");
  EXPECT_EQ(drag, 12.25) << "never 1225";
  EXPECT_TRUE(changed.drag);
  type(rects.input, "1234,5");
  EXPECT_EQ(input, 1234.5);
  EXPECT_TRUE(refusals.empty());
  comma = false;
  type(rects.free, "1234,5");
  EXPECT_EQ(free, 7.0) << "neither 1234.5 nor 12345";
  ASSERT_EQ(refusals.size(), 1U);
  EXPECT_EQ(refusals[0].fault, NumberFault::Comma);
}

TEST_F(NumberFields, TypedValuesAreTakenWithinTheLimitsOnly) {
  draw();
  type(rects.drag, "-99.5");
  EXPECT_EQ(drag, -99.5);
  // Half over the limit of 100: the text is refused and the former -99.5 stays, where clamping
  // would have left 100.
  type(rects.drag, "100.5");
  EXPECT_EQ(drag, -99.5);
  ASSERT_EQ(refusals.size(), 1U);
  EXPECT_EQ(refusals[0].fault, NumberFault::OutOfRange);
  EXPECT_EQ(refusals[0].min, -100.0);
  EXPECT_EQ(refusals[0].max, 100.0);
  type(rects.free, "1e300");
  EXPECT_EQ(free, 1e300) << "a field without limits takes any finite number";
  type(rects.count, "32");
  EXPECT_EQ(count, 32);
  refusals.clear();
  // 33 lies above 32 and 0 below 1, while 2.5 lies inside the limits and fails only for not being
  // whole.
  for (const char* text : {"33", "2.5", "0"}) {
    SCOPED_TRACE(text);
    type(rects.count, text);
    EXPECT_EQ(count, 32);
  }
  ASSERT_EQ(refusals.size(), 3U);
  EXPECT_EQ(refusals[0].fault, NumberFault::OutOfRange);
  EXPECT_EQ(refusals[1].fault, NumberFault::NotWhole);
  EXPECT_EQ(refusals[2].fault, NumberFault::OutOfRange);
}

TEST_F(NumberFields, DoubleClickTypesAndEscapeLeavesTheValue) {
  draw();
  type(rects.drag, "42", true);
  EXPECT_EQ(drag, 42.0);
  type(rects.drag, "1e999", false, k_escape);
  EXPECT_EQ(drag, 42.0);
  EXPECT_TRUE(refusals.empty()) << "Escape reads nothing";
  // Confirming the text as the field showed it changes nothing, not even by its rounding.
  drag = 1.0 / 3.0;
  type(rects.drag, "");
  refusals.clear();
  draw();
  // Two decimals show a third as "0.33". Enter on the untouched text must not read that back, or
  // the value would lose its further digits.
  ctrl_click(rects.drag);
  press(k_enter);
  EXPECT_EQ(drag, 1.0 / 3.0);
  EXPECT_TRUE(refusals.empty());
}

TEST_F(NumberFields, EachTakenTextIsToldOnceAndNothingElseIs) {
  draw();
  type(rects.drag, "20");
  type(rects.count, "20");
  type(rects.input, "3");  // the value it holds already: taken all the same
  EXPECT_EQ(taken, 3);
  EXPECT_EQ(input, 3.0);
  type(rects.drag, "1e999");
  type(rects.count, "2.5");
  type(rects.drag, "50", false, k_escape);
  EXPECT_EQ(taken, 3) << "refusals and Escape take nothing";
  EXPECT_EQ(refusals.size(), 2U);
  ctrl_click(rects.drag);
  press(k_enter);
  EXPECT_EQ(taken, 3) << "the text confirmed as the field showed it";
}

TEST_F(NumberFields, LeavingTheFieldByAClickElsewhereConfirmsTheText) {
  draw();
  ImGuiIO& io = ImGui::GetIO();
  ctrl_click(rects.drag);
  for (int i = 0; i < 8; ++i) press(k_backspace);
  io.AddInputCharactersUTF8("-7,5");
  draw();
  EXPECT_EQ(drag, 12.5) << "nothing is read while typing";
  // Switched only after the typing, which shows that the mark is asked for when the text is
  // confirmed, not when it is typed.
  comma = true;
  // A click on empty space takes the focus from the field, and losing it confirms the text as
  // Enter does.
  io.MousePos = ImVec2(500, 600);
  io.MouseDown[0] = true;
  draw();
  io.MouseDown[0] = false;
  draw();
  EXPECT_EQ(drag, -7.5);
}

}  // namespace
