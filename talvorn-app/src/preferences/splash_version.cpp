#include "preferences/splash_version.hpp"

#include "startup/env.hpp"
#include "support/version.hpp"

namespace talvorn::app {

std::optional<std::string> splash_accepted_version(const Preferences& prefs) {
  if (env_set("TALVORN_NO_SPLASH")) return std::string(k_app_version);
  return prefs.splash_accepted;
}

}  // namespace talvorn::app
