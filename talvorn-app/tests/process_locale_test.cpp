#include "platform/process_locale.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace talvorn::app {
namespace {

/// Sets environment variables for one test and puts them and the "C" locale back afterwards.
class ScopedDesktop {
 public:
  explicit ScopedDesktop(const char* lang) {
    for (const char* name : k_names) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    setenv("LOCPATH", TALVORN_TEST_LOCALES, 1);
    setenv("LANG", lang, 1);
  }
  ~ScopedDesktop() {
    for (std::size_t i = 0; i < k_names.size(); ++i) {
      if (saved_[i])
        setenv(k_names[i], saved_[i]->c_str(), 1);
      else
        unsetenv(k_names[i]);
    }
    std::setlocale(LC_ALL, "C");
  }
  ScopedDesktop(const ScopedDesktop&) = delete;
  ScopedDesktop& operator=(const ScopedDesktop&) = delete;

 private:
  static constexpr std::array<const char*, 6> k_names{"LOCPATH",    "LANG",        "LC_ALL",
                                                      "LC_NUMERIC", "LC_MESSAGES", "LC_CTYPE"};
  std::vector<std::optional<std::string>> saved_;
};

// The number fields print and read their values through Dear ImGui, which uses the C library:
// on a French or German desktop they must still show and take "." as the decimal mark, while the
// system's texts keep the desktop's language.
TEST(ProcessLocale, NumbersStayCWhileTheRestFollowsTheDesktop) {
  ImGuiContext* context = ImGui::CreateContext();
  for (const char* desktop : {"fr_FR.UTF-8", "de_DE.UTF-8"}) {
    SCOPED_TRACE(desktop);
    ScopedDesktop scoped(desktop);
    use_desktop_locale_except_numbers();
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    ASSERT_NE(messages, nullptr);
    EXPECT_EQ(std::string(messages), desktop)
        << "the test's locale is missing from " TALVORN_TEST_LOCALES;
    EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), desktop);
    EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), "C");

    const double half = 0.5;
    char shown[32];
    ImGui::DataTypeFormatString(shown, sizeof shown, ImGuiDataType_Double, &half, "%.3f");
    EXPECT_STREQ(shown, "0.500");
    double typed = 0.0;
    ASSERT_TRUE(ImGui::DataTypeApplyOpFromText("1234.5", "0.000", ImGuiDataType_Double, &typed,
                                               "%.3f"));
    EXPECT_EQ(typed, 1234.5);
    EXPECT_EQ(std::strtod("1234.5", nullptr), 1234.5);
  }
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace talvorn::app
