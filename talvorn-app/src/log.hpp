// The application's loggers.
#pragma once

#include <memory>

#include <spdlog/spdlog.h>

namespace talvorn::app {

/// The logger "talvorn::app", created on first use (standard error).
std::shared_ptr<spdlog::logger> app_logger();

}  // namespace talvorn::app
