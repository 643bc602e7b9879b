/*
 * Splits a header text at spaces and wraps the words that is_symbol picks out in a span, putting
 * the spaces back as they were. "Max |u| [mm]" keeps "Max" bare and gets two spans.
 */
#include "header_text.hpp"

namespace talvorn::report::detail {

namespace {

// Greek letters are U+0370 to U+03FF: lead bytes CD (from B0), CE and CF in UTF-8.
bool has_greek(std::string_view word) {
  for (std::size_t i = 0; i + 1 < word.size(); ++i) {
    const auto b = static_cast<unsigned char>(word[i]);
    const auto next = static_cast<unsigned char>(word[i + 1]);
    // CD is shared with combining marks below U+0370, hence the check of the second byte: CD 80 is
    // U+0340 and does not count.
    if (b == 0xCE || b == 0xCF || (b == 0xCD && next >= 0xB0)) return true;
  }
  return false;
}

bool is_symbol(std::string_view word) {
  return word.find('[') != std::string_view::npos || word.find('|') != std::string_view::npos ||
         has_greek(word);
}

}  // namespace

std::string header_markup(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    const std::size_t end = space == std::string_view::npos ? text.size() : space;
    const std::string_view word = text.substr(at, end - at);
    if (is_symbol(word)) {
      out += "<span class=\"sym\">";
      out += word;
      out += "</span>";
    } else {
      out += word;
    }
    if (space == std::string_view::npos) break;
    out += ' ';
    at = space + 1;
  }
  return out;
}

}  // namespace talvorn::report::detail
