/*
 * Reads JSON text held in memory step by step, without building a tree. The caller peeks at the
 * kind of the next value, then calls the matching parse function; a container is entered once and
 * then stepped through until `more` comes back false. All steps share one cursor, a depth count
 * and a scratch buffer for strings with escapes. A failure records its message with line and
 * column and returns false, which each step passes straight up. After the last value, `finish`
 * checks that nothing but white space is left.
 */
#include "json_text.hpp"

#include <unordered_set>
#include <vector>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "talvorn/core/numeric.hpp"
#include "talvorn/core/utf8.hpp"

namespace talvorn::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Syntax of a JSON number starting at `p`; returns its end, or nullptr at the first bad byte
// (reported through `bad`).
const char* scan_number(const char* p, const char* end, bool& integer, const char*& bad) {
  // Stays true only without fraction and exponent: `10` is an integer, while `1.0` and `1e1` are
  // not, whatever their value.
  integer = true;
  if (p < end && *p == '-') ++p;
  if (p == end || !is_digit(*p)) {
    bad = p;
    return nullptr;
  }
  // A leading zero ends the integer part, so in `01` the token is `0` and the `1` is left for the
  // caller to refuse.
  if (*p == '0') {
    ++p;
  } else {
    while (p < end && is_digit(*p)) ++p;
  }
  if (p < end && *p == '.') {
    integer = false;
    ++p;
    if (p == end || !is_digit(*p)) {
      bad = p;
      return nullptr;
    }
    while (p < end && is_digit(*p)) ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    integer = false;
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !is_digit(*p)) {
      bad = p;
      return nullptr;
    }
    while (p < end && is_digit(*p)) ++p;
  }
  return p;
}

// Sorts a well-formed number token into its kind; false when a float does not fit a double.
bool convert_number(const char* b, const char* e, bool integer, Number& out) {
  // Integers keep full 64-bit precision where they fit. One that is too large, such as
  // 18446744073709551616, falls through to a double, and so does `-0`, which keeps its sign that
  // way.
  const bool negative = *b == '-';
  if (integer && !negative) {
    std::uint64_t v = 0;
    bool overflow = false;
    for (const char* q = b; q < e; ++q) {
      const auto d = static_cast<std::uint64_t>(*q - '0');
      // Tests before multiplying, since unsigned arithmetic would wrap silently. For v =
      // 1844674407370955161 the digit 5 still fits and gives the largest value; with the digit 6
      // the bound drops by one and the test trips.
      if (v > (UINT64_MAX - d) / 10) {
        overflow = true;
        break;
      }
      v = v * 10 + d;
    }
    if (!overflow) {
      out.type = Number::Type::Unsigned;
      out.u = v;
      return true;
    }
  } else if (integer) {
    std::int64_t v = 0;
    auto res = std::from_chars(b, e, v);
    if (res.ec == std::errc{} && res.ptr == e && v < 0) {
      out.type = Number::Type::Negative;
      out.i = v;
      return true;
    }
  }
  out.type = Number::Type::Float;
  auto res = std::from_chars(b, e, out.f);
  if (res.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow: a tiny value reads as a signed zero.
    out.f = read_out_of_range_decimal(std::string(b, e));
    if (std::isinf(out.f)) return false;
  }
  return true;
}

}  // namespace

std::string describe_number(const Number& n) {
  switch (n.type) {
    case Number::Type::Unsigned:
      return "integer `" + std::to_string(n.u) + "`";
    case Number::Type::Negative:
      return "integer `" + std::to_string(n.i) + "`";
    case Number::Type::Float:
      return "floating point `" + format_json_number(n.f) + "`";
  }
  return {};
}

// A float is reported as a wrong type, a negative integer as a wrong value: -3 gives "invalid
// value: integer `-3`, expected u64".
std::string uint_range_text(const Number& n, std::string_view width) {
  const bool wrong_kind = n.type == Number::Type::Float;
  return std::string(wrong_kind ? "invalid type: " : "invalid value: ") + describe_number(n) +
         ", expected " + std::string(width);
}

// For a key already taken out of its quotes; the whole text must be one number token. `12x` and
// `007` fail because the scan stops early, `1.5` and `-3` because of their kind. `id` is written
// only on success and `message` only on failure.
bool parse_id_text(std::string_view key, std::uint64_t& id, std::string& message) {
  const char* b = key.data();
  const char* e = b + key.size();
  if (b == e || (!is_digit(*b) && *b != '-')) {
    message = "expected a numeric key";
    return false;
  }
  bool integer = true;
  const char* bad = nullptr;
  const char* end = scan_number(b, e, integer, bad);
  if (!end || end != e) {
    message = "invalid numeric key";
    return false;
  }
  Number n;
  if (!convert_number(b, e, integer, n)) {
    message = "number out of range";
    return false;
  }
  if (n.type != Number::Type::Unsigned) {
    message = uint_range_text(n, "u64");
    return false;
  }
  id = n.u;
  return true;
}

bool TextReader::fail_at(const char* at, std::string message) {
  if (at > end_) at = end_;
  if (at < begin_) at = begin_;
  std::size_t line = 1;
  const char* line_start = begin_;
  for (const char* q = begin_; q < at; ++q) {
    if (*q == '\n') {
      ++line;
      line_start = q + 1;
    }
  }
  std::size_t column = 1;
  // Columns count characters, so a UTF-8 continuation byte does not move them.
  for (const char* q = line_start; q < at; ++q) {
    if ((static_cast<unsigned char>(*q) & 0xC0) != 0x80) ++column;
  }
  error_ = JsonError{std::move(message), line, column};
  return false;
}

bool TextReader::fail_eof(std::string_view what) {
  return fail_at(end_, "unexpected end of input while parsing " + std::string(what));
}

// Consumes white space only and judges by the first byte, so `nul` still counts as Null and fails
// later in `parse_literal`. The parse functions for values skip no white space themselves and rely
// on this call having placed the cursor.
Kind TextReader::peek() {
  skip_ws();
  if (p_ == end_) return Kind::End;
  switch (*p_) {
    case '{':
      return Kind::Object;
    case '[':
      return Kind::Array;
    case '"':
      return Kind::String;
    case 'n':
      return Kind::Null;
    case 't':
      return Kind::True;
    case 'f':
      return Kind::False;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return Kind::Number;
    default:
      return Kind::Invalid;
  }
}

// `k` must be Null, True or False, as anything but the first two is matched against "false". The
// byte after the word is not looked at: in `nullx` the `x` is left to the next step.
bool TextReader::parse_literal(Kind k) {
  const std::string_view word = k == Kind::Null ? "null" : k == Kind::True ? "true" : "false";
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (p_ + i == end_) return fail_eof("a value");
    if (p_[i] != word[i]) return fail_at(p_ + i, "expected value");
  }
  p_ += word.size();
  return true;
}

// With `convert` false only the syntax is checked and `out` stays untouched, so a number too large
// for a double, such as `1e400`, passes. The cursor moves only on success.
bool TextReader::parse_number(Number& out, bool convert) {
  bool integer = true;
  const char* bad = nullptr;
  const char* e = scan_number(p_, end_, integer, bad);
  if (!e) return bad == end_ ? fail_eof("a number") : fail_at(bad, "invalid number");
  if (convert && !convert_number(p_, e, integer, out)) return fail_here("number out of range");
  p_ = e;
  return true;
}

// The cursor must be on the opening quote. The result points into the input when the string has no
// escape, otherwise into `scratch_`, where the next string with an escape overwrites it; a caller
// that keeps the text longer must copy it.
bool TextReader::parse_string(std::string_view& out) {
  const char* start = ++p_;
  // Fast path: no escape before the closing quote.
  const char* q = start;
  while (q < end_ && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20) ++q;
  if (q < end_ && *q == '"') {
    out = std::string_view(start, static_cast<std::size_t>(q - start));
    p_ = q + 1;
    return true;
  }
  // Keeps what the fast path has read and resumes at the byte that stopped it: a backslash, a
  // control character or the end of the input.
  scratch_.assign(start, q);
  p_ = q;
  for (;;) {
    if (p_ == end_) return fail_eof("a string");
    const char c = *p_;
    if (c == '"') {
      ++p_;
      out = scratch_;
      return true;
    }
    // The cast matters where char is signed: the bytes of a non-ASCII character would otherwise be
    // negative and count as control characters.
    if (static_cast<unsigned char>(c) < 0x20) {
      return fail_here("control character in string");
    }
    if (c != '\\') {
      scratch_ += c;
      ++p_;
      continue;
    }
    // Moves onto the byte after the backslash. Each case leaves the cursor on the last byte of its
    // escape, and the increment after the switch steps past it.
    if (++p_ == end_) return fail_eof("a string");
    switch (*p_) {
      case '"':
        scratch_ += '"';
        break;
      case '\\':
        scratch_ += '\\';
        break;
      case '/':
        scratch_ += '/';
        break;
      case 'b':
        scratch_ += '\b';
        break;
      case 'f':
        scratch_ += '\f';
        break;
      case 'n':
        scratch_ += '\n';
        break;
      case 'r':
        scratch_ += '\r';
        break;
      case 't':
        scratch_ += '\t';
        break;
      case 'u': {
        auto read_hex4 = [&](std::uint32_t& v) {
          v = 0;
          for (int i = 1; i <= 4; ++i) {
            if (p_ + i >= end_) return fail_eof("a string");
            const int h = hex_value(p_[i]);
            if (h < 0) return fail_at(p_ + i, "invalid escape");
            v = v * 16 + static_cast<std::uint32_t>(h);
          }
          p_ += 4;  // now on the last hex digit
          return true;
        };
        std::uint32_t cp = 0;
        // Start of the escape, kept so that a surrogate error points at the backslash and not at a
        // digit inside.
        const char* esc = p_ - 1;
        if (!read_hex4(cp)) return false;
        // A low surrogate is valid only as the second half of a pair, which the branch below
        // consumes itself.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at(esc, "invalid unicode code point");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (p_ + 2 >= end_) return fail_eof("a string");
          if (p_[1] != '\\' || p_[2] != 'u') return fail_at(esc, "invalid unicode code point");
          p_ += 2;
          std::uint32_t low = 0;
          if (!read_hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail_at(esc, "invalid unicode code point");
          // Each half carries ten bits. For D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(scratch_, cp);
        break;
      }
      default:
        return fail_here("invalid escape");
    }
    ++p_;
  }
}

// Reads the key in place, between its quotes, without `parse_string`; a key that writes its digits
// as escapes is therefore refused. The cursor must be on the opening quote and ends after the
// closing one.
bool TextReader::parse_id_key(std::uint64_t& id) {
  const char* k = p_ + 1;
  if (k == end_) return fail_eof("a string");
  if (!is_digit(*k) && *k != '-') return fail_at(k, "expected a numeric key");
  bool integer = true;
  const char* bad = nullptr;
  const char* e = scan_number(k, end_, integer, bad);
  if (!e) return bad == end_ ? fail_eof("a string") : fail_at(bad, "invalid numeric key");
  if (e == end_) return fail_eof("a string");
  if (*e != '"') return fail_at(e, "invalid numeric key");
  Number n;
  if (!convert_number(k, e, integer, n)) return fail_at(k, "number out of range");
  if (n.type != Number::Type::Unsigned) return fail_at(k, uint_range_text(n, "u64"));
  id = n.u;
  p_ = e + 1;
  return true;
}

// The cursor must be on the opening bracket. The bound keeps `depth_` below `k_max_depth`, so
// `depth_ - 1` can index the fixed array in `skip_value`. The kind of bracket is not recorded: the
// caller has to go on with the matching step function.
bool TextReader::enter() {
  if (depth_ + 1 >= k_max_depth) return fail_here("nesting too deep (128 levels or more)");
  ++depth_;
  ++p_;
  return true;
}

// `first` must be true on the first call after `enter`, and the element's value must be consumed
// between calls. The closing bracket is tested before the comma, which accepts `[]`.
bool TextReader::next_element(bool& first, bool& more) {
  skip_ws();
  if (p_ == end_) return fail_eof("an array");
  if (*p_ == ']') {
    ++p_;
    --depth_;
    more = false;
    return true;
  }
  if (first) {
    first = false;
  } else {
    if (*p_ != ',') return fail_here("expected `,` or `]`");
    ++p_;
    skip_ws();
    if (p_ == end_) return fail_eof("a value");
    // A bracket straight after a comma, as in `[1,]`, is refused here, since the test above only
    // sees one that follows a value.
    if (*p_ == ']') return fail_here("expected value");
  }
  more = true;
  return true;
}

// Shared by both kinds of member; when `more` is true the cursor is on the quote that opens the
// key. In `{"a":1,}` the brace after the comma fails the quote test.
bool TextReader::member_separator(bool& first, bool& more) {
  skip_ws();
  if (p_ == end_) return fail_eof("an object");
  if (*p_ == '}') {
    ++p_;
    --depth_;
    more = false;
    return true;
  }
  if (!first) {
    if (*p_ != ',') return fail_here("expected `,` or `}`");
    ++p_;
    skip_ws();
    if (p_ == end_) return fail_eof("an object");
  }
  first = false;
  if (*p_ != '"') return fail_here("expected a string key");
  more = true;
  return true;
}

// `key` may point into `scratch_`, so it has to be used or copied before the value is parsed.
bool TextReader::next_member(bool& first, bool& more, std::string_view& key) {
  if (!member_separator(first, more)) return false;
  if (!more) return true;
  // Remembered so that an error found after the key was read, such as a duplicate, can still point
  // at it.
  key_start_ = p_;
  if (!parse_string(key)) return false;
  return expect_colon();
}

bool TextReader::next_id_member(bool& first, bool& more, std::uint64_t& id) {
  if (!member_separator(first, more)) return false;
  if (!more) return true;
  key_start_ = p_;
  if (!parse_id_key(id)) return false;
  return expect_colon();
}

bool TextReader::expect_colon() {
  skip_ws();
  if (p_ == end_) return fail_eof("an object");
  if (*p_ != ':') return fail_here("expected `:`");
  ++p_;
  return true;
}

// Ends an object that may hold one member only, once its value is consumed; a comma is refused
// just like any other byte except the brace.
bool TextReader::close_single_member() {
  skip_ws();
  if (p_ == end_) return fail_eof("an object");
  if (*p_ != '}') return fail_here("expected value");
  ++p_;
  --depth_;
  return true;
}

// Walks nested containers in a loop instead of recursing, so the call stack does not grow with the
// input. In `[1,{}]` the depth rises by one, then by two at the brace, and the walk ends when the
// last bracket brings it back to `base`.
bool TextReader::skip_value(bool unique_keys) {
  const int base = depth_;
  // Kind of each open container below `base`: true for an object.
  bool is_object[k_max_depth] = {};
  // With `unique_keys`, the keys met so far in each open object.
  std::vector<std::unordered_set<std::string>> keys(unique_keys ? k_max_depth : 0);
  bool first = false;
  for (;;) {
    const Kind k = peek();
    switch (k) {
      case Kind::End:
        return fail_eof("a value");
      case Kind::Invalid:
        return fail_here("expected value");
      case Kind::Null:
      case Kind::True:
      case Kind::False:
        if (!parse_literal(k)) return false;
        first = false;
        break;
      case Kind::Number: {
        Number n;
        // Skipped numbers need only be well-formed, not in range.
        if (!parse_number(n, false)) return false;
        first = false;
        break;
      }
      case Kind::String: {
        std::string_view s;
        if (!parse_string(s)) return false;
        first = false;
        break;
      }
      case Kind::Array:
      case Kind::Object:
        if (!enter()) return false;
        is_object[depth_ - 1] = k == Kind::Object;
        // The set may still hold the keys of an earlier object at this depth; without clearing,
        // `[{"a":1},{"a":2}]` would count as a repetition.
        if (unique_keys) keys[depth_ - 1].clear();
        first = true;
        break;
    }
    // Find where the next value starts, closing the containers that end here.
    for (;;) {
      // A scalar met at the starting depth ends the walk at once.
      if (depth_ == base) return true;
      bool more = false;
      if (is_object[depth_ - 1]) {
        std::string_view key;
        if (!next_member(first, more, key)) return false;
        // Keys are compared after their escapes are resolved, so two spellings of one key count as
        // equal. The set stores its own copy, which outlives the scratch buffer.
        if (more && unique_keys && !keys[depth_ - 1].emplace(key).second) {
          return fail_at(key_start_, "duplicate key `" + std::string(key) + "`");
        }
      } else {
        if (!next_element(first, more)) return false;
      }
      if (more) break;
      // The container just closed was itself an element or member of its parent, so the parent now
      // expects a comma or its own end.
      first = false;
    }
  }
}

// Scalars are consumed, but an array or object is only named and the cursor stays on its opening
// bracket; a caller that wants to go on must still read or skip it.
bool TextReader::describe_value(std::string& out) {
  const Kind k = peek();
  switch (k) {
    case Kind::End:
      return fail_eof("a value");
    case Kind::Invalid:
      return fail_here("expected value");
    case Kind::Null:
      out = "null";
      return parse_literal(k);
    case Kind::True:
    case Kind::False:
      out = k == Kind::True ? "boolean `true`" : "boolean `false`";
      return parse_literal(k);
    case Kind::Number: {
      Number n;
      if (!parse_number(n)) return false;
      out = describe_number(n);
      return true;
    }
    case Kind::String: {
      std::string_view s;
      if (!parse_string(s)) return false;
      out = "string \"" + std::string(s) + "\"";
      return true;
    }
    case Kind::Array:
      out = "sequence";
      return true;
    case Kind::Object:
      out = "map";
      return true;
  }
  return true;
}

bool TextReader::finish() {
  skip_ws();
  if (p_ != end_) return fail_here("trailing characters");
  return true;
}

// Also returns syntax errors and too deep nesting, whichever comes first in the text. An empty
// result means one well-formed value in which no object repeats a key.
std::optional<JsonError> repeated_key(std::string_view text) {
  TextReader r(text);
  if (!r.skip_value(true) || !r.finish()) return r.error();
  return std::nullopt;
}

}  // namespace talvorn::json
