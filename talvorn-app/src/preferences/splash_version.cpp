/*
 * Lets the `no_splash` switch stand in for a stored acceptance of the running version.
 */
#include "preferences/splash_version.hpp"

#include "support/version.hpp"

namespace talvorn::app {

std::optional<std::string> splash_accepted_version(const Preferences& prefs, bool no_splash) {
  if (no_splash) return std::string(k_app_version);
  return prefs.splash_accepted;
}

}  // namespace talvorn::app
