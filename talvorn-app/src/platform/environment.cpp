#include "platform/environment.hpp"

#include <cstdlib>

namespace talvorn::app {

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

std::optional<std::string> env_raw(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace talvorn::app
