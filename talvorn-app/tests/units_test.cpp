/*
 * Runs the length, energy and language text functions over tables of inputs and compares each
 * result with its exact string. The length and language functions read process-wide flags rather
 * than parameters, so those tests set the flags themselves and hold a ScopedFlags to put the
 * earlier values back. Energies are checked without touching a flag.
 */
#include "support/units.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "test_support.hpp"

namespace talvorn::app {
namespace {

using testing::ScopedFlags;

struct FormatCase {
  const char* what;
  // Held as a callable because the text depends on the unit flag at the time of the call: one case
  // is formatted again after each change of flag.
  std::function<std::string()> format;
  const char* mm;
  const char* m;
};

TEST(Units, LengthsInMillimetresAndMetres) {
  ScopedFlags keep;
  // Metres get three decimals more than asked, so the same step of length stays visible: 12 at
  // precision 0 gives 12 mm and 0.012 m. A negative zero is signed as plus.
  const FormatCase cases[] = {
      {"length 2.5 p3", [] { return format_length(2.5, 3); }, "2.500", "0.002500"},
      {"signed 2.5 p3", [] { return format_length_signed(2.5, 3); }, "+2.500", "+0.002500"},
      {"signed -2.5 p3", [] { return format_length_signed(-2.5, 3); }, "-2.500", "-0.002500"},
      {"signed 0 p0", [] { return format_length_signed(0.0, 0); }, "+0", "+0.000"},
      {"signed -0 p0", [] { return format_length_signed(-0.0, 0); }, "+0", "+0.000"},
      {"unit 12 p0", [] { return format_length_with_unit(12.0, 0); }, "12 mm", "0.012 m"},
      {"unit 1234.5 p1", [] { return format_length_with_unit(1234.5, 1); }, "1234.5 mm",
       "1.2345 m"},
      // Ties go to even on the exact binary value: 0.125 is exact, 2.675 lies below the tie.
      {"tie 0.125 p2", [] { return format_length(0.125, 2); }, "0.12", "0.00013"},
      {"below tie 2.675 p2", [] { return format_length(2.675, 2); }, "2.67", "0.00267"},
      {"no thousands separator", [] { return format_length(1234567.0, 0); }, "1234567",
       "1234.567"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.what);
    set_display_unit_flag(0);
    EXPECT_EQ(c.format(), c.mm);
    set_display_unit_flag(1);
    EXPECT_EQ(c.format(), c.m);
    // Any other value of the flag means millimetres.
    set_display_unit_flag(7);
    EXPECT_EQ(c.format(), c.mm);
  }
}

TEST(Units, StrainEnergies) {
  // Decimals follow the size before rounding: three below 10, one below 1000, none above, so
  // 9.9996 gives 10.000 and 999.96 gives 1000.0. Non-zero sizes under 0.001 or from 1e7 switch to
  // an exponent.
  const std::pair<double, const char*> cases[] = {
      {0.0, "0 N·mm"},           {-0.0, "0 N·mm"},          {12345678.0, "1.235e7 N·mm"},
      {0.0005, "5.000e-4 N·mm"}, {0.001, "0.001 N·mm"},     {1e7, "1.000e7 N·mm"},
      {9999999.0, "9999999 N·mm"}, {2500.7, "2501 N·mm"},   {999.96, "1000.0 N·mm"},
      {12.34, "12.3 N·mm"},      {9.9996, "10.000 N·mm"},   {3.14159, "3.142 N·mm"},
      {-42.0, "-42.0 N·mm"},     {-12345678.0, "-1.235e7 N·mm"}, {1.5e-12, "1.500e-12 N·mm"},
      {2.5e123, "2.500e123 N·mm"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(format_energy(value), text);
  }
}

TEST(Units, TextPairsFollowTheLanguageFlag) {
  ScopedFlags keep;
  // Just the value 1 selects the second text; 2 and 255 fall back to the first, like 0.
  const std::pair<std::uint8_t, const char*> cases[] = {{0, "oui"}, {1, "yes"}, {2, "oui"},
                                                        {255, "oui"}};
  for (const auto& [flag, expected] : cases) {
    SCOPED_TRACE(int(flag));
    set_language_flag(flag);
    EXPECT_EQ(tr("oui", "yes"), expected);
  }
}

}  // namespace
}  // namespace talvorn::app
