// What the 3D view reaches besides its own record: the document (its tools edit it), the
// status line, and what it reads of the rest of the program.
#pragma once

#include <optional>
#include <string>

#include "commands/edit_scope.hpp"
#include "platform/platform.hpp"
#include "preferences/preferences.hpp"

namespace talvorn::app {

struct ViewportScope : EditScope {
  const Preferences& prefs;
  /// Repaint requests while an animation runs.
  PlatformServices* platform = nullptr;
  /// A capture runs: its pictures show the view without its handles and controls.
  bool capturing = false;
  /// The Natural modes window is open, so its selected mode shape may be displayed.
  bool modal_window_open = false;
  /// The pointer position the tests put in place of the real one (`ProgramEnvironment`).
  const std::optional<std::string>& fake_pointer;
};

}  // namespace talvorn::app
