/*
 * Looks variables up through std::getenv, keeping an absent one distinct from an empty one.
 */
#include "env.hpp"

#include <cstdlib>

#include "talvorn/core/utf8.hpp"

namespace talvorn::app {

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

std::optional<std::string> env_raw(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copied because a later change to the environment can invalidate getenv's pointer.
  return std::string(value);
}

std::optional<std::string> env_text(const char* name) {
  auto value = env_raw(name);
  if (value && !valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace talvorn::app
