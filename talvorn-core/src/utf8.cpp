// Well-formed UTF-8 per RFC 3629: shortest forms only, no surrogates, nothing above U+10FFFF.
#include "talvorn/core/utf8.hpp"

namespace talvorn {

namespace detail {

// Returns the byte length of the sequence at `at`, or 0 when it is malformed or cut short. `at`
// must be below text.size(), since the lead byte is read before any bounds check. cp may hold a
// partial value when 0 comes back, so test the length first.
std::size_t utf8_sequence(std::string_view text, std::size_t at, char32_t& cp) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(at);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t n = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    // min is the smallest code point that needs this length: E0 80 80 decodes to 0, below 0x800,
    // and is refused at the end as an overlong form.
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (at + n > text.size()) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned char b = byte(at + i);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace detail

bool valid_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t cp = 0;
    const std::size_t n = detail::utf8_sequence(text, at, cp);
    if (n == 0) return false;
    // n is at least 1 here, so the loop always advances.
    at += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_utf8(text, [&out](long cp, std::string_view bytes) {
    if (cp < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out += bytes;
    }
  });
  return out;
}

std::string shown_name(std::string_view name) {
  return shown_name(name, static_cast<std::size_t>(-1));
}

std::string shown_name(std::string_view name, std::size_t max_bytes) {
  constexpr std::string_view mark = "…";
  // The mark takes three bytes, so a limit of 10 leaves room for 7. With a twelve-letter ASCII
  // name and a character limit above 7, cut stops at 7 and the result is exactly 10 bytes.
  const std::size_t room = max_bytes < mark.size() ? 0 : max_bytes - mark.size();
  // Counting stops at the limit: a name of megabytes costs no more than a short one.
  std::size_t chars = 0;
  std::size_t cut = name.size();  // where the name is cut if it turns out too long
  for (std::size_t i = 0; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(name[i]) & 0xC0u) == 0x80u) continue;  // continuation byte
    // The characters before byte i fit with the mark.
    if (chars < k_shown_name_chars && i <= room) cut = i;
    if (++chars > k_shown_name_chars || i >= max_bytes) break;
  }
  if (chars <= k_shown_name_chars && name.size() <= max_bytes) return std::string(name);
  return std::string(name.substr(0, cut)) + std::string(mark);
}

// The caller must pass a valid code point, as the range is not checked. U+00E9 takes the second
// branch and gives C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace talvorn
