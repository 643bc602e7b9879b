/*
 * Checks the UTF-8 helpers against byte sequences written out by hand: validation, repair,
 * decoding, encoding and the shortening of names for display. Repair and shortening are also
 * passed back through valid_utf8, so their output is tested with the same validator as the raw
 * input. The shortening tests treat characters and bytes as separate limits, and a cut must
 * respect both without splitting a character.
 */
#include "talvorn/core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvorn {
namespace {

TEST(Utf8, Validity) {
  // Several rows sit on either side of a limit. F4 8F BF BF is U+10FFFF and F4 90 80 80 is the
  // value just after it; F0 8F BF BF spells U+FFFF in four bytes although three are enough.
  const struct {
    const char* what;
    // A string with its own length, so that a NUL can stand inside the text.
    std::string bytes;
    bool valid;
  } cases[] = {
      {"ascii", "xy:3,5", true},
      {"empty", "", true},
      {"nul inside", std::string("a\0b", 3), true},
      {"two-byte", "\xC3\xA9", true},
      {"three-byte", "\xE2\x86\x92", true},
      {"four-byte", "\xF0\x9F\x93\x8B", true},
      {"largest code point", "\xF4\x8F\xBF\xBF", true},
      {"lone continuation", "\x80", false},
      {"truncated", "\xE2\x86", false},
      {"truncated at the end of a longer text", "abc\xF0\x9F\x93", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lead byte F5", "\xF5\x80\x80\x80", false},
      {"lead byte FF", "\xFF", false},
      {"latin-1 e acute", "caf\xE9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(valid_utf8(c.bytes), c.valid);
  }
}

TEST(Utf8, BadBytesAreReplacedOneByOne) {
  // EF BF BD is the replacement character U+FFFD. A bad byte grows to three, so the three-byte
  // surrogate becomes nine bytes.
  const struct {
    const char* what;
    std::string bytes;
    std::string repaired;
  } cases[] = {
      {"valid text is kept", "Poutre \xC3\xA9 \xF0\x9F\x93\x8B", "Poutre \xC3\xA9 \xF0\x9F\x93\x8B"},
      {"latin-1", "caf\xE9", "caf\xEF\xBF\xBD"},
      // Each byte of a broken sequence stands for itself: a truncated three-byte form gives two.
      {"truncated", "a\xE2\x86z", "a\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string repaired = to_valid_utf8(c.bytes);
    EXPECT_EQ(repaired, c.repaired);
    EXPECT_TRUE(valid_utf8(repaired));
  }
}

TEST(Utf8, WalksCharactersAndMarksBadBytes) {
  std::vector<long> code_points;
  std::vector<std::string> pieces;
  // Four calls for eight bytes: one letter, a two-byte character, a stray continuation byte and a
  // four-byte character. A bad byte is reported as -1, with the byte itself as its piece.
  for_each_utf8("a\xC3\xA9\x80\xF0\x9F\x93\x8B", [&](long cp, std::string_view bytes) {
    code_points.push_back(cp);
    pieces.emplace_back(bytes);
  });
  EXPECT_EQ(code_points, (std::vector<long>{'a', 0xE9, -1, 0x1F4CB}));
  EXPECT_EQ(pieces, (std::vector<std::string>{"a", "\xC3\xA9", "\x80", "\xF0\x9F\x93\x8B"}));
}

TEST(Utf8, EncodingRoundTripsAtEachLengthBoundary) {
  // The values pair the last code point of each length with the first of the next, such as U+7FF
  // in two bytes and U+800 in three.
  for (const char32_t cp : {U'\0', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFF', U'\x10000',
                            U'\x10FFFF'}) {
    SCOPED_TRACE(static_cast<unsigned long>(cp));
    std::string text;
    append_utf8(text, cp);
    const std::size_t length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    ASSERT_EQ(text.size(), length);
    std::vector<long> decoded;
    for_each_utf8(text, [&](long c, std::string_view) { decoded.push_back(c); });
    // A single entry shows that the bytes were read back as one character.
    EXPECT_EQ(decoded, std::vector<long>{static_cast<long>(cp)});
  }
}

// A name is cut to 199 characters and an ellipsis, on a character boundary, only when it is
// longer than the 200 characters shown.
TEST(Utf8, ShownNamesAreCutOnCharacters) {
  const auto repeat = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  // In the mixed row, 198 letters and three arrows make 201 characters, so the cut keeps the
  // letters and one arrow, 199 in all.
  const struct {
    const char* what;
    std::string name;
    std::string shown;
  } cases[] = {
      {"empty", "", ""},
      {"short", "Acier S355", "Acier S355"},
      {"exactly 200 characters", repeat("a", 200), repeat("a", 200)},
      {"200 two-byte characters", repeat("\xC3\xA9", 200), repeat("\xC3\xA9", 200)},
      {"201 characters", repeat("a", 201), repeat("a", 199) + "…"},
      {"four-byte characters", repeat("\xF0\x9F\x93\x8B", 300),
       repeat("\xF0\x9F\x93\x8B", 199) + "…"},
      {"mixed at the cut", repeat("a", 198) + "\xE2\x86\x92\xE2\x86\x92\xE2\x86\x92",
       repeat("a", 198) + "\xE2\x86\x92…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown_name(c.name), c.shown);
    EXPECT_TRUE(valid_utf8(shown_name(c.name)));
  }
  // A very long name gives the same 199 characters and ellipsis as one just over the limit.
  const std::string huge(10'000'000, 'x');
  EXPECT_EQ(shown_name(huge), repeat("x", 199) + "…");
}

// Within a budget of bytes as well, a name that does not fit keeps the whole characters that fit
// before the ellipsis (three bytes), never part of one.
TEST(Utf8, ShownNamesFitABudgetOfBytes) {
  const auto repeat = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const struct {
    const char* what;
    std::string name;
    // The budget includes the ellipsis, so a name that is cut has this many bytes less three for
    // its own characters.
    std::size_t bytes;
    std::string shown;
  } cases[] = {
      {"empty", "", 10, ""},
      {"exactly the budget", repeat("a", 10), 10, repeat("a", 10)},
      {"one byte over", repeat("a", 11), 10, repeat("a", 7) + "…"},
      {"two-byte characters that fit", repeat("\xC3\xA9", 5), 10, repeat("\xC3\xA9", 5)},
      {"two-byte character across the cut", "a" + repeat("\xC3\xA9", 5), 10,
       "a" + repeat("\xC3\xA9", 3) + "…"},
      {"four-byte characters", repeat("\xF0\x9F\x93\x8B", 4), 10, "\xF0\x9F\x93\x8B…"},
      {"nothing but the mark fits", repeat("\xF0\x9F\x93\x8B", 2), 6, "…"},
      {"characters before bytes", repeat("a", 300), 1000, repeat("a", 199) + "…"},
  };
  // With a budget of 10, seven bytes remain once a name is cut: seven letters, or one letter and
  // three two-byte characters, or a single four-byte one. Without a cut, the full ten may be used.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shown = shown_name(c.name, c.bytes);
    EXPECT_EQ(shown, c.shown);
    EXPECT_LE(shown.size(), c.bytes);
    EXPECT_TRUE(valid_utf8(shown));
  }
  // 62 bytes less three for the ellipsis leave 59 letters, well below the limit of 199 characters.
  EXPECT_EQ(shown_name(std::string(10'000'000, 'x'), 62), repeat("x", 59) + "…");
}

}  // namespace
}  // namespace talvorn
