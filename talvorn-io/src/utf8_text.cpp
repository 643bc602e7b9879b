// Well-formed UTF-8 per RFC 3629: shortest forms only, no surrogates, nothing above U+10FFFF.
#include "utf8_text.hpp"

namespace talvorn::io {

namespace detail {

// The caller guarantees at < text.size(), since the first byte is read unchecked. A return of 0
// can leave a partial value in cp, so cp counts only when the length is not 0.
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
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Checked before the loop so that a sequence cut off by the end of the text is never read past
  // it.
  if (at + n > text.size()) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned char b = byte(at + i);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The bytes C0 AF decode to 0x2F, below the two-byte minimum 0x80, and are refused here.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace detail

bool valid_utf8(std::string_view text) {
  bool ok = true;
  for_each_utf8(text, [&ok](long cp, std::string_view) { ok = ok && cp >= 0; });
  return ok;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_utf8(text, [&out](long cp, std::string_view bytes) {
    if (cp < 0) {
      // The replacement takes three bytes for one, so the result can outgrow the reserved size.
      out += "\xEF\xBF\xBD";
    } else {
      out += bytes;
    }
  });
  return out;
}

}  // namespace talvorn::io
