// A JSON reader working straight on the document text: it reports where it stopped (line and
// column), skips values of any kind, and refuses nesting of 128 levels or more.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "talvorn/core/project.hpp"

namespace talvorn::json {

/// Arrays and objects may nest at most this many levels minus one (the outermost counts as one).
inline constexpr int k_max_depth = 128;

enum class Kind { Null, False, True, Number, String, Array, Object, End, Invalid };

/// A number as the document wrote it, sorted into the three kinds a JSON value can hold.
struct Number {
  enum class Type { Unsigned, Negative, Float } type = Type::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
  double as_double() const {
    switch (type) {
      case Type::Unsigned:
        return static_cast<double>(u);
      case Type::Negative:
        return static_cast<double>(i);
      case Type::Float:
        return f;
    }
    return f;
  }
};

/// How an error message names a number that was found: integer `5`, floating point `1.5`.
std::string describe_number(const Number& n);
/// The value found where an unsigned integer of `width` ("u64", "u32", "u8") was expected.
std::string uint_range_text(const Number& n, std::string_view width);

/// Reads a whole key text as an unsigned 64-bit id written in decimal; on failure `message` says
/// why.
bool parse_id_text(std::string_view key, std::uint64_t& id, std::string& message);

/// The first key that an object of the document holds twice, as an error at its second
/// occurrence; nothing when every object's keys are distinct. Malformed text fails as the reader
/// would.
std::optional<JsonError> repeated_key(std::string_view text);

class TextReader {
 public:
  explicit TextReader(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  const JsonError& error() const { return error_; }

  /// Records the error with the position of the byte at `at`; always returns false.
  bool fail_at(const char* at, std::string message);
  bool fail_here(std::string message) { return fail_at(p_, std::move(message)); }
  /// The error for a value cut off by the end of the text.
  bool fail_eof(std::string_view what);

  void skip_ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  /// Skips white space and tells what kind of value starts there.
  Kind peek();
  const char* pos() const { return p_; }
  /// Position just after the last byte read.
  const char* last() const { return p_ > begin_ ? p_ - 1 : p_; }

  /// Consumes the literal null, true or false announced by `peek`.
  bool parse_literal(Kind k);
  /// Reads a number at the current position; `convert` false only checks its syntax.
  bool parse_number(Number& out, bool convert = true);
  /// Reads a string; the view points into the text or into a buffer valid until the next string.
  bool parse_string(std::string_view& out);
  /// Reads an object key that must be an unsigned 64-bit id written in decimal.
  bool parse_id_key(std::uint64_t& id);

  /// Consumes the "[" or "{" announced by `peek`, counting the nesting level.
  bool enter();
  /// Moves to the next element of the array entered last; `first` is true right after entering.
  /// `more` false means the array closed.
  bool next_element(bool& first, bool& more);
  /// Moves past the next member's key and colon, or past the closing brace (`more` false).
  bool next_member(bool& first, bool& more, std::string_view& key);
  /// Like `next_member` for an object whose keys are ids.
  bool next_id_member(bool& first, bool& more, std::uint64_t& id);
  /// Start of the last key read by `next_member`.
  const char* key_start() const { return key_start_; }

  /// White space, then the colon after a key.
  bool expect_colon();
  /// White space, then the closing brace of an object that may hold no further member.
  bool close_single_member();

  /// Reads and drops one value of any kind; with `unique_keys`, an object that holds a key twice
  /// fails with "duplicate key `…`" at the second one.
  bool skip_value(bool unique_keys = false);
  /// Reads one value for an error message: null, boolean `true`, string "x", sequence, map.
  /// Fails on a malformed value.
  bool describe_value(std::string& out);
  /// Only white space may follow the document.
  bool finish();

 private:
  bool member_separator(bool& first, bool& more);

  const char* begin_;
  const char* p_;
  const char* end_;
  const char* key_start_ = nullptr;
  int depth_ = 0;
  std::string scratch_;
  JsonError error_;
};

}  // namespace talvorn::json
