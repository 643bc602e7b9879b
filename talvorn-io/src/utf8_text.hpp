// UTF-8 checks for texts that come from the model or the system (names, file names) before they
// are shown or written into a file format that needs valid characters.
#pragma once

#include <string>
#include <string_view>

namespace talvorn::io {

/// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
/// U+10FFFF).
bool valid_utf8(std::string_view text);

/// Calls `fn(code_point, bytes)` for each character of the text in order; a byte that does not
/// start a well-formed sequence is passed alone with the code point -1.
template <class Fn>
void for_each_utf8(std::string_view text, Fn&& fn);

/// The text with every byte that is not part of a well-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

namespace detail {
/// Length of the well-formed sequence starting at `at` and its code point, or 0.
std::size_t utf8_sequence(std::string_view text, std::size_t at, char32_t& code_point);
}  // namespace detail

template <class Fn>
void for_each_utf8(std::string_view text, Fn&& fn) {
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t cp = 0;
    const std::size_t n = detail::utf8_sequence(text, at, cp);
    if (n == 0) {
      fn(static_cast<long>(-1), text.substr(at, 1));
      ++at;
    } else {
      fn(static_cast<long>(cp), text.substr(at, n));
      at += n;
    }
  }
}

}  // namespace talvorn::io
