#include <gtest/gtest.h>

#include "env.hpp"
#include "test_support.hpp"

namespace talvorn::app {
namespace {

TEST(Env, Utf8Validity) {
  const struct {
    const char* what;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"ascii", "xy:3,5", true},
      {"empty", "", true},
      {"two-byte", "\xC3\xA9", true},
      {"three-byte", "\xE2\x86\x92", true},
      {"four-byte", "\xF0\x9F\x93\x8B", true},
      {"lone continuation", "\x80", false},
      {"truncated", "\xE2\x86", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"latin-1 e acute", "caf\xE9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(valid_utf8(c.bytes), c.valid);
  }
}

TEST(Env, TextRawAndPresence) {
  testing::ScopedEnv empty("TALVORN_TEST_EMPTY", "");
  testing::ScopedEnv latin("TALVORN_TEST_LATIN", "caf\xE9");
  testing::ScopedEnv absent("TALVORN_TEST_ABSENT", nullptr);
  EXPECT_TRUE(env_set("TALVORN_TEST_EMPTY"));
  EXPECT_EQ(env_text("TALVORN_TEST_EMPTY"), "");
  EXPECT_EQ(env_raw("TALVORN_TEST_LATIN"), "caf\xE9");
  EXPECT_FALSE(env_text("TALVORN_TEST_LATIN")) << "not text: as if absent";
  EXPECT_FALSE(env_set("TALVORN_TEST_ABSENT"));
  EXPECT_FALSE(env_raw("TALVORN_TEST_ABSENT"));
}

}  // namespace
}  // namespace talvorn::app
