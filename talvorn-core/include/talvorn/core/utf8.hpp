// UTF-8 for the libraries and the application: checking that bytes from a file or the system are
// text, walking a text character by character, encoding a code point, and cutting a name to the
// length that documents and exchange files show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talvorn {

/// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
/// U+10FFFF).
bool valid_utf8(std::string_view text);

/// Calls `fn(code_point, bytes)` for each character of the text in order; a byte that does not
/// start a well-formed sequence is passed alone with the code point -1.
template <class Fn>
void for_each_utf8(std::string_view text, Fn&& fn);

/// The text with every byte that is not part of a well-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

/// Appends the UTF-8 encoding of `code_point` (at most U+10FFFF) to `out`.
void append_utf8(std::string& out, char32_t code_point);

/// Characters (code points) that a report or an exported file shows of one name, the ellipsis
/// included: a name of any length stays readable and keeps the document small.
inline constexpr std::size_t k_shown_name_chars = 200;

/// `name` unchanged when it holds at most `k_shown_name_chars` characters; otherwise its first
/// `k_shown_name_chars` − 1 characters (never a partial UTF-8 sequence) and "…".
std::string shown_name(std::string_view name);

/// The same, also within `max_bytes` bytes (at least the three of "…"), for a line of fixed
/// columns: a name that does not fit keeps as many whole characters as fit before the "…".
std::string shown_name(std::string_view name, std::size_t max_bytes);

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

}  // namespace talvorn
