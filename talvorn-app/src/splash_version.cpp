/*
 * Takes a set TALVORN_NO_SPLASH, even an empty one, as acceptance of the running version.
 */
#include "splash_version.hpp"

#include <cstdlib>

#include "version.hpp"

namespace talvorn::app {

std::optional<std::string> splash_accepted_version(const Preferences& prefs) {
  if (std::getenv("TALVORN_NO_SPLASH") != nullptr) return std::string(k_app_version);
  return prefs.splash_accepted;
}

}  // namespace talvorn::app
