// The About, splash and licences windows.
#pragma once

#include <optional>

#include "oskelde/textures.hpp"

namespace talvorn::app {

struct AppState;

/// The About window's body.
void about_window_body(std::optional<oskelde::TextureHandle>& logo_texture);
/// The splash content; sets `accepted` when the user accepts it.
void splash_window_ui(AppState& app, bool& accepted);
/// Shows the licences window while `licenses_open` is set; its close button clears it.
void licenses_window(bool& licenses_open);

}  // namespace talvorn::app
