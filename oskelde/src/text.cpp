// Upper-casing of interface texts (section titles, captions).
#include "oskelde/fonts.hpp"
#include "utf8.hpp"

namespace oskelde {
namespace {

// Latin Extended-A pairs lower case with upper case on alternate code points, with the parity
// changing after U+0138 and again after U+0148.
char32_t upper_latin_extended_a(char32_t cp) {
  // In these runs the capital holds the even code point: 0x0101 gives 0x0100, and 0x0100 stays.
  // Dotless i at 0x0131 is kept out of them, because the same step would give 0x0130, the capital
  // with a dot.
  if ((cp >= 0x0100 && cp <= 0x012F) || (cp >= 0x0132 && cp <= 0x0137) || (cp >= 0x014A && cp <= 0x0177)) {
    return (cp & 1U) != 0 ? cp - 1 : cp;
  }
  // The parity is reversed here, so even code points step down: 0x013A gives 0x0139. 0x0178 lies
  // in neither run; it is already a capital, that of 0x00FF, and comes back unchanged.
  if ((cp >= 0x0139 && cp <= 0x0148) || (cp >= 0x0179 && cp <= 0x017E)) {
    return (cp & 1U) == 0 ? cp - 1 : cp;
  }
  if (cp == 0x0131) {
    return 'I';  // dotless i
  }
  if (cp == 0x017F) {
    return 'S';  // long s
  }
  return cp;
}

// Latin Extended-B: regular runs of pairs, then the letters that pair irregularly.
char32_t upper_latin_extended_b(char32_t cp) {
  // Three forms per digraph (capital, title case, small) share the capital.
  if (cp >= 0x01C4 && cp <= 0x01CC) {
    // Integer division drops to the start of the group of three: 0x01C8 is offset 4, 4 / 3 * 3 is
    // 3, and the result is 0x01C7.
    return 0x01C4 + (cp - 0x01C4) / 3 * 3;
  }
  if (cp >= 0x01F1 && cp <= 0x01F3) {
    return 0x01F1;
  }
  if (cp >= 0x01CD && cp <= 0x01DC) {
    return (cp & 1U) == 0 ? cp - 1 : cp;
  }
  // The gaps between these runs matter: 0x0221 would otherwise become 0x0220, which is the capital
  // of 0x019E.
  if ((cp >= 0x01DE && cp <= 0x01EF) || (cp >= 0x01F8 && cp <= 0x021F) || (cp >= 0x0222 && cp <= 0x0233) ||
      (cp >= 0x0246 && cp <= 0x024F)) {
    return (cp & 1U) != 0 ? cp - 1 : cp;
  }
  switch (cp) {
    case 0x0180: return 0x0243;
    case 0x0183: return 0x0182;
    case 0x0185: return 0x0184;
    case 0x0188: return 0x0187;
    case 0x018C: return 0x018B;
    case 0x0192: return 0x0191;
    case 0x0195: return 0x01F6;
    case 0x0199: return 0x0198;
    case 0x019A: return 0x023D;
    case 0x019E: return 0x0220;
    case 0x01A1: return 0x01A0;
    case 0x01A3: return 0x01A2;
    case 0x01A5: return 0x01A4;
    case 0x01A8: return 0x01A7;
    case 0x01AD: return 0x01AC;
    case 0x01B0: return 0x01AF;
    case 0x01B4: return 0x01B3;
    case 0x01B6: return 0x01B5;
    case 0x01B9: return 0x01B8;
    case 0x01BD: return 0x01BC;
    case 0x01BF: return 0x01F7;
    case 0x01DD: return 0x018E;
    case 0x01F5: return 0x01F4;
    case 0x023C: return 0x023B;
    case 0x023F: return 0x2C7E;
    case 0x0240: return 0x2C7F;
    case 0x0242: return 0x0241;
    default: return cp;
  }
}

}  // namespace

// Decodes one code point at a time and maps it without regard to language or neighbours, so i
// always gives I. The result can be longer than the input, since some letters expand, so the
// reserve is only a first estimate.
std::string to_upper(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // The decoder moves pos forward; start keeps the beginning of the sequence so that its bytes
    // can be copied later.
    const std::size_t start = pos;
    char32_t cp = detail::next_code_point(utf8, pos);
    if (cp >= 'a' && cp <= 'z') {
      out.push_back(static_cast<char>(cp - 0x20));
      continue;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    // These letters become several characters, which a single code point in up cannot hold. Each
    // continue goes on with the while loop.
    switch (cp) {
      case 0x00DF: out += "SS"; continue;                       // ß
      case 0x0149: out += "\xCA\xBCN"; continue;                // ŉ
      case 0xFB00: out += "FF"; continue;                       // ﬀ
      case 0xFB01: out += "FI"; continue;                       // ﬁ
      case 0xFB02: out += "FL"; continue;                       // ﬂ
      case 0xFB03: out += "FFI"; continue;
      case 0xFB04: out += "FFL"; continue;
      default: break;
    }
    char32_t up = cp;
    if (cp == 0x00B5) {
      up = 0x039C;  // micro sign
    } else if ((cp >= 0x00E0 && cp <= 0x00FE && cp != 0x00F7)) {
      up = cp - 0x20;
    } else if (cp == 0x00FF) {
      up = 0x0178;
    } else if (cp >= 0x0100 && cp <= 0x017F) {
      up = upper_latin_extended_a(cp);
    } else if (cp >= 0x0180 && cp <= 0x024F) {
      up = upper_latin_extended_b(cp);
    } else if (cp >= 0x03B1 && cp <= 0x03C9 && cp != 0x03C2) {
      // Final sigma is left out because 0x03C2 - 0x20 is 0x03A2, which is no letter.
      up = cp - 0x20;
    } else if (cp == 0x03C2) {
      up = 0x03A3;  // final sigma
    } else if (cp == 0x03AC) {
      up = 0x0386;
    } else if (cp >= 0x03AD && cp <= 0x03AF) {
      // Accented Greek vowels lie at other distances from their capitals than the plain letters:
      // 0x03AD - 0x25 is 0x0388.
      up = cp - 0x25;
    } else if (cp == 0x03CC) {
      up = 0x038C;
    } else if (cp == 0x03CD || cp == 0x03CE) {
      up = cp - 0x3F;
    } else if (cp == 0x03CA || cp == 0x03CB) {
      up = cp - 0x20;
    } else if (cp >= 0x0430 && cp <= 0x044F) {
      up = cp - 0x20;
    } else if (cp >= 0x0450 && cp <= 0x045F) {
      up = cp - 0x50;
    } else if (cp >= 0x04C1 && cp <= 0x04CE) {
      up = (cp & 1U) == 0 ? cp - 1 : cp;  // here the capital takes the odd code point
    } else if (cp == 0x04CF) {
      up = 0x04C0;
    } else if (cp >= 0x0460 && cp <= 0x04FF && (cp & 1U) != 0 && !(cp >= 0x0482 && cp <= 0x0489)) {
      // The excluded range holds combining marks, which have no case; 0x0483 would otherwise
      // become the sign 0x0482. The runs with odd capitals must be tested before this branch.
      up = cp - 1;
    } else if (cp >= 0x1E00 && cp <= 0x1EFF && (cp & 1U) != 0 && !(cp >= 0x1E96 && cp <= 0x1E9F)) {
      up = cp - 1;  // Latin Extended Additional
    } else if (cp >= 0x24D0 && cp <= 0x24E9) {
      up = cp - 0x1A;  // circled letters
    } else if (cp >= 0xFF41 && cp <= 0xFF5A) {
      up = cp - 0x20;  // full-width letters
    }
    if (up == cp) {
      // Characters without a mapping keep their source bytes instead of being encoded again.
      out.append(utf8.substr(start, pos - start));
    } else {
      detail::append_utf8(out, up);
    }
  }
  return out;
}

}  // namespace oskelde
