/*
 * Turns a raw environment value into text, reporting bytes that are not UTF-8 as absent.
 */
#include "startup/env.hpp"

#include "talvorn/core/utf8.hpp"

namespace talvorn::app {

std::optional<std::string> env_text(const char* name) {
  auto value = env_raw(name);
  if (value && !valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace talvorn::app
