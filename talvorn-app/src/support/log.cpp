/*
 * Gives the process one shared standard-error logger per name, found or registered on first
 * request and then held in a function-local static.
 */
#include "support/log.hpp"

#include <string>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace talvorn::app {

namespace {

std::shared_ptr<spdlog::logger> named_logger(const std::string& name) {
  // Looked up first, since creating a second logger under a registered name throws.
  if (auto existing = spdlog::get(name)) return existing;
  try {
    return spdlog::stderr_color_mt(name);
  } catch (const spdlog::spdlog_ex&) {
    // Registered meanwhile by another thread.
    return spdlog::get(name);
  }
}

}  // namespace

std::shared_ptr<spdlog::logger> app_logger() {
  static const std::shared_ptr<spdlog::logger> logger = named_logger("talvorn::app");
  return logger;
}

std::shared_ptr<spdlog::logger> viewport_logger() {
  static const std::shared_ptr<spdlog::logger> logger = named_logger("talvorn::viewport");
  return logger;
}

}  // namespace talvorn::app
