/*
 * Checks how the environment readers tell apart a variable that is empty, one that is not text and
 * one that is absent.
 */
#include <gtest/gtest.h>

#include "startup/env.hpp"
#include "test_support.hpp"

namespace talvorn::app {
namespace {

TEST(Env, TextRawAndPresence) {
  testing::ScopedEnv empty("TALVORN_TEST_EMPTY", "");
  // A lone E9 byte is not valid UTF-8: env_raw returns it as it is, env_text gives nothing.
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
