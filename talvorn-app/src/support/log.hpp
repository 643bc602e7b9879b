// The application's loggers.
#pragma once

#include <memory>

#include <spdlog/spdlog.h>

namespace talvorn::app {

/// The logger "talvorn::app", created on first use (standard error).
std::shared_ptr<spdlog::logger> app_logger();
/// The logger "talvorn::viewport" of the scene renderers, created on first use (standard error).
std::shared_ptr<spdlog::logger> viewport_logger();

}  // namespace talvorn::app
