// The record reader's view of a value tree (documents of older formats, after migration). Objects
// hold one value per key in ascending key order; errors carry no position.
#pragma once

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "json_text.hpp"
#include "project_read.hpp"

namespace talvorn::json {

using Tree = nlohmann::json;

/// A number of the tree in the form the messages name it.
inline Number tree_number(const Tree& v) {
  Number n;
  // The unsigned test has to come first, since is_number_integer is also true for unsigned values.
  // The tag follows the stored type, and a caller must already know that the value is a number.
  if (v.is_number_unsigned()) {
    n.type = Number::Type::Unsigned;
    n.u = v.get<std::uint64_t>();
  } else if (v.is_number_integer()) {
    n.type = Number::Type::Negative;
    n.i = v.get<std::int64_t>();
  } else {
    n.type = Number::Type::Float;
    n.f = v.get<double>();
  }
  return n;
}

inline std::string describe_tree(const Tree& v) {
  switch (v.type()) {
    case Tree::value_t::null:
      return "null";
    case Tree::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Tree::value_t::number_unsigned:
    case Tree::value_t::number_integer:
    case Tree::value_t::number_float:
      return describe_number(tree_number(v));
    case Tree::value_t::string:
      return "string \"" + v.get_ref<const std::string&>() + "\"";
    case Tree::value_t::array:
      return "sequence";
    case Tree::value_t::object:
      return "map";
    default:
      // Reached by the remaining nlohmann kinds, binary and discarded.
      return "value";
  }
}

// Reads by moving one pointer, cur_, over the tree. The next calls and begin_enum set it to a
// child, and the read calls look at it without moving it. Going back up needs no step: each Frame
// remembers its container and its place there, so the next call on an outer frame points cur_ at
// the right sibling again, however deep the inner records went.
class TreeSource {
 public:
  // Objects advance through the iterator and arrays through the index; node gives the end of both.
  struct Frame {
    const Tree* node = nullptr;
    Tree::const_iterator it;
    std::size_t index = 0;
  };

  // Only the address is kept, so the tree must outlive this source and stay unchanged while it is
  // read.
  explicit TreeSource(const Tree& root) : cur_(&root) {}

  const JsonError& error() const { return error_; }

  bool begin_record(std::string_view type_text, Frame& f, bool& array_form) {
    if (!cur_->is_object() && !cur_->is_array()) return type_error(type_text);
    array_form = cur_->is_array();
    open(f);
    return true;
  }
  // What a variant of `Load` or `SectionShape` carries must be an object here.
  bool begin_variant_record(std::string_view type_text, Frame& f, bool& array_form) {
    if (!cur_->is_object()) return type_error(type_text);
    array_form = false;
    open(f);
    return true;
  }
  bool next_key(Frame& f, bool& more, std::string_view& key) {
    more = f.it != f.node->end();
    if (more) {
      // The key is a view into the tree's own string, valid as long as that member exists.
      key = f.it.key();
      cur_ = &f.it.value();
      // Advanced before the caller reads the value, which cur_ already points to.
      ++f.it;
    }
    return true;
  }
  bool next_element(Frame& f, bool& more) {
    more = f.index < f.node->size();
    if (more) cur_ = &(*f.node)[f.index++];
    return true;
  }
  // Nothing has to be consumed, because the following next call overwrites cur_.
  bool skip() { return true; }
  bool duplicate(std::string_view key) {
    return fail("duplicate field `" + std::string(key) + "`");
  }
  bool duplicate_key(std::string_view key) { return fail("duplicate key `" + std::string(key) + "`"); }
  bool missing(std::string_view key) { return fail("missing field `" + std::string(key) + "`"); }
  bool length_error(std::size_t n, std::string_view expected) {
    return fail("invalid length " + std::to_string(n) + ", expected " + std::string(expected));
  }
  bool surplus(Frame& f) {
    // Names the full size of the array, not the number of elements read so far.
    return fail("invalid length " + std::to_string(f.node->size()) +
                ", expected fewer elements in array");
  }

  bool begin_map(Frame& f) {
    if (!cur_->is_object()) return type_error("a map");
    open(f);
    return true;
  }
  bool next_map_key(Frame& f, bool& more, Id& id) {
    more = f.it != f.node->end();
    if (!more) return true;
    // Keys arrive in string order, so id 10 comes before id 2. A key that is refused leaves cur_
    // and the iterator where they were.
    if (!parse_key(f.it.key(), id)) return false;
    cur_ = &f.it.value();
    ++f.it;
    return true;
  }
  bool begin_array(Frame& f, std::string_view expected) {
    if (!cur_->is_array()) return type_error(expected);
    open(f);
    return true;
  }

  bool take_null(bool& is_null) {
    // Nothing is consumed here. If the value is not null, the caller can read it from the same
    // cur_.
    is_null = cur_->is_null();
    return true;
  }
  bool read_f64(double& v) {
    if (cur_->is_number()) {
      v = tree_number(*cur_).as_double();
      return true;
    }
    if (cur_->is_null()) {
      // Null stands for a number that is not finite, as in the text source, so both give the same
      // model value.
      v = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    return type_error("f64");
  }
  bool read_uint(std::uint64_t& v, std::uint64_t max, std::string_view width) {
    if (!cur_->is_number()) return type_error(width);
    const Number n = tree_number(*cur_);
    // A max of 255 lets 255 through and refuses 256, as well as numbers stored as signed or
    // floating point.
    if (n.type != Number::Type::Unsigned || n.u > max) return fail(uint_range_text(n, width));
    v = n.u;
    return true;
  }
  bool read_bool(bool& v) {
    if (!cur_->is_boolean()) return type_error("a boolean");
    v = cur_->get<bool>();
    return true;
  }
  bool read_string(std::string& v) {
    if (!cur_->is_string()) return type_error("a string");
    v = cur_->get_ref<const std::string&>();
    return true;
  }
  bool read_unit() { return cur_->is_null() || type_error("unit"); }

  bool begin_enum(Frame&, const EnumInfo& info, int& index, bool& has_value) {
    if (cur_->is_string()) {
      const auto& name = cur_->get_ref<const std::string&>();
      index = info.find(name);
      if (index < 0) return fail(info.unknown_text(name));
      if (info.carries(index)) return fail(std::string(k_unit_variant_text));
      has_value = false;
      return true;
    }
    if (!cur_->is_object()) return type_error("string or map");
    // An empty object is refused here too, which is what allows begin() to be dereferenced below.
    if (cur_->size() != 1) return fail("invalid value: map, expected map with a single key");
    const auto it = cur_->begin();
    index = info.find(it.key());
    if (index < 0) return fail(info.unknown_text(it.key()));
    // From here the carried value is the current one, ready for the caller's next read.
    cur_ = &it.value();
    has_value = true;
    return true;
  }
  // The member count was checked at the start and a tree has no closing bracket to consume.
  bool end_enum(Frame&, bool) { return true; }

 private:
  void open(Frame& f) {
    f.node = cur_;
    f.index = 0;
    // The iterator is set for objects only; arrays leave it unset and rely on the index.
    if (cur_->is_object()) f.it = cur_->begin();
  }
  bool fail(std::string message) {
    error_ = JsonError{std::move(message), 0, 0};
    return false;
  }
  bool type_error(std::string_view expected) {
    return fail("invalid type: " + describe_tree(*cur_) + ", expected " + std::string(expected));
  }
  // Map keys follow the rules of the text: a decimal id and nothing else.
  bool parse_key(const std::string& key, Id& id);

  const Tree* cur_;
  JsonError error_;
};

}  // namespace talvorn::json
