// The readers of numbers that pass through the C library, run under a French locale, whose
// decimal comma the C library's readers follow: a toolkit may set the process's locale from the
// desktop's while a project is read or a solve runs.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "solver/machine_load.hpp"
#include "talvorn/core/numeric.hpp"

namespace talvorn {
namespace {

class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(setenv("LOCPATH", TALVORN_TEST_LOCALES, 1), 0);
    ASSERT_NE(std::setlocale(LC_ALL, "fr_FR.UTF-8"), nullptr)
        << "the test's French locale is missing from " TALVORN_TEST_LOCALES;
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(CommaLocale, TheLoadLineGivesItsRunnableCount) {
  struct Case {
    const char* line;
    std::optional<int> runnable;
  };
  const Case cases[] = {
      {"0.52 0.58 0.59 3/1234 56789\n", 3},
      {"12.00 11.50 10.25 17/2048 4242", 17},
      {"0.00 0.00 0.00 0/1 1\n", 0},
      {"0.52  0.58\t0.59 3/1234 56789\n", 3},
      {"", std::nullopt},
      {"0.52 0.58 0.59\n", std::nullopt},
      {"0.52 0.58 0.59 3 56789\n", std::nullopt},
      {"0.52 0.58 0.59 x/1234 56789\n", std::nullopt},
      {"0.52 0.58 0.59 3/ 56789\n", std::nullopt},
      {"0.52 0.58 0.59 -3/1234 56789\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(detail::runnable_in_load_line(c.line), c.runnable);
  }
}

// What the project and STEP readers fall back on when a number does not fit a double.
TEST_F(CommaLocale, AnOutOfRangeDecimalIsAnInfinityOrAZeroOfItsSign) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"1.5e999", INFINITY}, {"-2.5E999", -INFINITY}, {"1.5e-999", 0.0}, {"-1.5e-999", -0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const double value = read_out_of_range_decimal(c.text);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(std::signbit(value), std::signbit(c.value));
  }
}

}  // namespace
}  // namespace talvorn
