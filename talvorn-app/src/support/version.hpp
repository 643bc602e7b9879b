// The program's version and the texts built from it.
#pragma once

#include <string_view>

namespace talvorn::app {

/// The program's version, as the splash and the window title show it.
inline constexpr std::string_view k_app_version = TALVORN_VERSION;

/// The main window's title.
inline constexpr std::string_view k_window_title = "Talvorn " TALVORN_VERSION;

}  // namespace talvorn::app
