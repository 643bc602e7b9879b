#include "solver/machine_load.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace talvorn::detail {
namespace {

// The load line read under a French locale, whose decimal comma the C library's number readers
// follow: a toolkit may set the process's locale from the desktop's while a solve runs.
TEST(MachineLoad, ReadsTheRunnableCountOfTheLoadLineUnderACommaLocale) {
  ASSERT_EQ(setenv("LOCPATH", TALVORN_TEST_LOCALES, 1), 0);
  ASSERT_NE(std::setlocale(LC_ALL, "fr_FR.UTF-8"), nullptr)
      << "the test's French locale is missing from " TALVORN_TEST_LOCALES;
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
    EXPECT_EQ(runnable_in_load_line(c.line), c.runnable);
  }
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace talvorn::detail
