#include "name_text.hpp"

namespace talvorn::report::detail {

std::string shown_name(std::string_view name) {
  // Counting stops at the limit: a name of megabytes costs no more than a short one.
  std::size_t chars = 0;
  std::size_t cut = name.size();
  for (std::size_t i = 0; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(name[i]) & 0xC0u) == 0x80u) continue;  // continuation byte
    if (chars == k_shown_name_chars - 1) cut = i;
    if (++chars > k_shown_name_chars) return std::string(name.substr(0, cut)) + "…";
  }
  return std::string(name);
}

}  // namespace talvorn::report::detail
