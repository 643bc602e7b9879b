// The exception of a violated invariant: the job bodies and the program's start-up catch it.
#pragma once

#include <stdexcept>
#include <string>

namespace talvorn::app {

class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace talvorn::app
