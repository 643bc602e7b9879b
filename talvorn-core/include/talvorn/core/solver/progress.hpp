// Progress reports of the analyses: a French text and a fraction from 0 to 1.
#pragma once

#include <functional>
#include <string>

namespace talvorn {

/// Called by the analyses, possibly from several worker threads at once.
using ProgressFn = std::function<void(const std::string& text, float fraction)>;

/// A callable that ignores every report.
inline ProgressFn no_progress() {
  return [](const std::string&, float) {};
}

}  // namespace talvorn
