/*
 * Pins the wording shown when a typed number is refused, for each reason and in both languages,
 * and the way the limits in that message are written.
 */
#include "support/number_refusal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/units.hpp"
#include "test_support.hpp"

namespace talvorn::app {
namespace {

using oskelde::NumberFault;
using oskelde::NumberRefusal;

TEST(NumberRefusal, EachReasonInBothLanguages) {
  testing::ScopedFlags flags;
  // The refusal carries the text as typed, which the message quotes unchanged, then the reason
  // and, for a value out of range, the two limits.
  struct Case {
    NumberRefusal refusal;
    const char* fr;
    const char* en;
  };
  const std::vector<Case> cases{
      {{"abc", NumberFault::NotANumber}, "Valeur refusée : « abc » n'est pas un nombre.",
       "Value refused: “abc” is not a number."},
      {{"1e999", NumberFault::NotFinite}, "Valeur refusée : « 1e999 » n'est pas un nombre fini.",
       "Value refused: “1e999” is not a finite number."},
      {{"1e-999", NumberFault::TooSmall}, "Valeur refusée : « 1e-999 » est trop proche de zéro.",
       "Value refused: “1e-999” is too close to zero."},
      {{"2.5", NumberFault::NotWhole}, "Valeur refusée : « 2.5 » n'est pas un nombre entier.",
       "Value refused: “2.5” is not a whole number."},
      {{"250", NumberFault::OutOfRange, 0.001, 100},
       "Valeur refusée : « 250 » est hors des limites du champ (0.001 à 100).",
       "Value refused: “250” is outside the field's limits (0.001 to 100)."},
      {{"1234,5", NumberFault::Comma},
       "Valeur refusée : « 1234,5 » : le séparateur décimal est le point.",
       "Value refused: “1234,5”: the decimal mark is a point, not a comma."},
      {{"1,2.3", NumberFault::TwoDecimalMarks},
       "Valeur refusée : « 1,2.3 » a plus d'un séparateur décimal.",
       "Value refused: “1,2.3” has more than one decimal mark."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.en);
    set_language_flag(0);
    EXPECT_EQ(number_refusal_text(c.refusal), c.fr);
    set_language_flag(1);
    EXPECT_EQ(number_refusal_text(c.refusal), c.en);
  }
}

// Sizes from 0.001 to 1000000 in this table are written out plainly, while 1e-4 and 1e7 already
// take the form with an exponent and three decimals. That form rounds, so 2147483647 reads
// 2.147e9. Zero is small too, yet stays a plain 0.
TEST(NumberRefusal, LimitsReadAsShortAsTheyAre) {
  struct Case {
    double value;
    const char* text;
  };
  for (const Case& c : {Case{0.001, "0.001"}, Case{100, "100"}, Case{0.49, "0.49"},
                        Case{-1e6, "-1000000"}, Case{1e7, "1.000e7"}, Case{-1e12, "-1.000e12"},
                        Case{1e-4, "1.000e-4"}, Case{0, "0"}, Case{2147483647, "2.147e9"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_limit(c.value), c.text);
  }
}

}  // namespace
}  // namespace talvorn::app
