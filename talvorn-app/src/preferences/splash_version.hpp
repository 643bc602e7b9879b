// Whether the start-up notice was dismissed for good, and for which version.
#pragma once

#include <optional>
#include <string>

#include "preferences/preferences.hpp"

namespace talvorn::app {

/// The version for which the splash counts as accepted: the program's own when
/// TALVORN_NO_SPLASH is set (any value: `no_splash`), else the preferences' `splash_accepted`.
std::optional<std::string> splash_accepted_version(const Preferences& prefs, bool no_splash);

}  // namespace talvorn::app
