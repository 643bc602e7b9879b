#include "platform/native/process_end.hpp"

#include <cstdio>

#include <spdlog/spdlog.h>
#include <unistd.h>

namespace talvorn::app::native {

void end_process(int code) {
  try {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  } catch (...) {
    // Whatever the log could not take is lost; the exit code still goes out.
  }
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace talvorn::app::native
