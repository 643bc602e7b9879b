// The record reader's view of a document text: every read goes straight from the text.
#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "json_text.hpp"
#include "project_read.hpp"

namespace talvorn::json {

// Serves a record reader by forwarding its requests to a single TextReader that advances through
// the text, so values have to be taken or skipped in document order. A begin call checks the kind
// of the next value and enters it; the matching next call is then repeated until it clears its
// more flag. Results come back through out parameters, and a false return means the read has
// failed, with the details in error(). The place in the text lives in the reader, while a Frame
// keeps only what belongs to one container.
class TextSource {
 public:
  struct Frame {
    // Kept per container, so entering a nested one leaves the flag of the outer one untouched.
    bool first = true;
  };

  explicit TextSource(std::string_view text) : r_(text) {}

  const JsonError& error() const { return r_.error(); }
  bool finish() { return r_.finish(); }

  bool begin_record(std::string_view type_text, Frame&, bool& array_form) {
    // A record may come as an object or as an array of its fields; array_form tells the caller
    // which of next_key and next_element to loop with. It is left unset when the kind is wrong.
    const Kind k = r_.peek();
    if (k == Kind::Object || k == Kind::Array) {
      array_form = k == Kind::Array;
      return r_.enter();
    }
    return type_error(type_text);
  }
  bool begin_variant_record(std::string_view type_text, Frame& f, bool& array_form) {
    return begin_record(type_text, f, array_form);
  }
  bool next_key(Frame& f, bool& more, std::string_view& key) {
    return r_.next_member(f.first, more, key);
  }
  bool next_element(Frame& f, bool& more) { return r_.next_element(f.first, more); }
  bool skip() { return r_.skip_value(); }
  bool duplicate(std::string_view key) {
    return r_.fail_at(r_.key_start(), "duplicate field `" + std::string(key) + "`");
  }
  bool duplicate_key(std::string_view key) {
    return r_.fail_at(r_.key_start(), "duplicate key `" + std::string(key) + "`");
  }
  bool missing(std::string_view key) {
    // An absent key has no position of its own, so the error is placed at the reader's last()
    // position.
    return r_.fail_at(r_.last(), "missing field `" + std::string(key) + "`");
  }
  bool length_error(std::size_t n, std::string_view expected) {
    return r_.fail_at(
        r_.last(), "invalid length " + std::to_string(n) + ", expected " + std::string(expected));
  }
  // More elements than the record or fixed array holds.
  bool surplus(Frame&) { return r_.fail_here("trailing characters"); }

  bool begin_map(Frame&) {
    if (r_.peek() == Kind::Object) return r_.enter();
    return type_error("a map");
  }
  bool next_map_key(Frame& f, bool& more, Id& id) { return r_.next_id_member(f.first, more, id); }
  bool begin_array(Frame&, std::string_view expected) {
    if (r_.peek() == Kind::Array) return r_.enter();
    return type_error(expected);
  }

  /// True (and the null consumed) when the next value is null.
  bool take_null(bool& is_null) {
    // The flag is set before the literal is parsed, so it can be true while the call fails. Check
    // the return value first.
    is_null = r_.peek() == Kind::Null;
    return !is_null || r_.parse_literal(Kind::Null);
  }

  bool read_f64(double& v) {
    const Kind k = r_.peek();
    if (k == Kind::Number) {
      Number n;
      if (!r_.parse_number(n)) return false;
      v = n.as_double();
      return true;
    }
    if (k == Kind::Null) {
      // The writer's form of a non-finite number.
      v = std::numeric_limits<double>::quiet_NaN();
      return r_.parse_literal(k);
    }
    return type_error("f64");
  }
  bool read_uint(std::uint64_t& v, std::uint64_t max, std::string_view width) {
    if (r_.peek() != Kind::Number) return type_error(width);
    // Saved before parsing moves the reader, so that a range error points at the start of the
    // number.
    const char* at = r_.pos();
    Number n;
    if (!r_.parse_number(n)) return false;
    // With a max of 255, 255 is accepted and 256 refused. A number parsed as negative or float is
    // refused whatever its value.
    if (n.type != Number::Type::Unsigned || n.u > max) {
      return r_.fail_at(at, uint_range_text(n, width));
    }
    v = n.u;
    return true;
  }
  bool read_bool(bool& v) {
    const Kind k = r_.peek();
    if (k != Kind::True && k != Kind::False) return type_error("a boolean");
    v = k == Kind::True;
    return r_.parse_literal(k);
  }
  bool read_string(std::string& v) {
    if (r_.peek() != Kind::String) return type_error("a string");
    std::string_view s;
    if (!r_.parse_string(s)) return false;
    v.assign(s);
    return true;
  }
  /// Null for a variant that carries nothing.
  bool read_unit() {
    if (r_.peek() == Kind::Null) return r_.parse_literal(Kind::Null);
    return type_error("unit");
  }

  bool begin_enum(Frame&, const EnumInfo& info, int& index, bool& has_value) {
    // Two spellings are accepted: a bare string such as "Auto" for a variant without a value, and
    // an object such as {"Roll": 0.5} for one that carries something. In the second case the
    // caller reads the value next, then calls end_enum.
    const Kind k = r_.peek();
    const char* at = r_.pos();
    if (k == Kind::String) {
      std::string_view name;
      if (!r_.parse_string(name)) return false;
      index = info.find(name);
      if (index < 0) return r_.fail_at(at, info.unknown_text(name));
      // A variant that needs a value cannot be given by its name alone.
      if (info.carries(index)) return r_.fail_at(at, std::string(k_unit_variant_text));
      has_value = false;
      return true;
    }
    // Tested before the object check so that a text that stops here is reported as ended, not as
    // holding a wrong value.
    if (k == Kind::End) return r_.fail_eof("a value");
    if (k != Kind::Object) return r_.fail_here("expected value");
    if (!r_.enter()) return false;
    const Kind key_kind = r_.peek();
    if (key_kind == Kind::End) return r_.fail_eof("an object");
    if (key_kind != Kind::String) return r_.fail_here("expected value");
    const char* key_at = r_.pos();
    std::string_view name;
    if (!r_.parse_string(name)) return false;
    index = info.find(name);
    if (index < 0) return r_.fail_at(key_at, info.unknown_text(name));
    has_value = true;
    // Leaves the reader just past the colon, where the carried value begins.
    return r_.expect_colon();
  }
  // A variant given as an object holds exactly one member.
  bool end_enum(Frame&, bool had_value) { return !had_value || r_.close_single_member(); }

 private:
  // The value found is named in the message, at the place where it starts.
  bool type_error(std::string_view expected) {
    // Taken first because describing the value reads through it.
    const char* at = r_.pos();
    std::string found;
    // A value that cannot itself be read keeps its own error instead of being reported as a wrong
    // type.
    if (!r_.describe_value(found)) return false;
    return r_.fail_at(at, "invalid type: " + found + ", expected " + std::string(expected));
  }

  TextReader r_;
};

}  // namespace talvorn::json
