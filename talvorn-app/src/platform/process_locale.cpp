#include "platform/process_locale.hpp"

#include <clocale>

namespace talvorn::app {

void use_desktop_locale_except_numbers() {
  // All categories at once: the C library takes the desktop's settings whole or not at all.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace talvorn::app
