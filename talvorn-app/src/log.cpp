/*
 * Hands out one shared spdlog logger, looked up in the library's registry before it is created.
 * The static's initialiser runs once, even when several threads call first.
 */
#include "log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>

namespace talvorn::app {

std::shared_ptr<spdlog::logger> app_logger() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    if (auto existing = spdlog::get("talvorn::app")) return existing;
    try {
      return spdlog::stderr_color_mt("talvorn::app");
    } catch (const spdlog::spdlog_ex&) {
      // Registered meanwhile by another thread.
      return spdlog::get("talvorn::app");
    }
  }();
  return logger;
}

}  // namespace talvorn::app
