// The system's error texts in the interface language.
#pragma once

#include <string>

namespace talvorn::app {

/// The text of error number `err` (errno): in French when the interface is French (the common
/// file errors have their own wording; others fall back to the system's text), else the system's.
std::string system_error_text(int err);

}  // namespace talvorn::app
