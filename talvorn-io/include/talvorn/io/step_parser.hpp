// The clear-text STEP exchange-file parser: the first DATA section read into a table of entity
// instances by id, with the small accessors the wireframe reader works through. Schema-blind:
// names stay as written and parameter counts are not checked here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "talvorn/io/wireframe.hpp"

namespace talvorn::io {

/// One parameter value.
struct StepValue {
  enum class Kind : std::uint8_t { Number, String, Ref, Enum, List, Typed, Derived, Unset };
  Kind kind = Kind::Unset;
  double number = 0.0;           ///< Number
  std::uint64_t ref = 0;         ///< Ref: the entity id
  std::string text;              ///< String (unquoted), Enum (without dots), Typed (its name)
  std::vector<StepValue> items;  ///< List members, Typed parameters

  bool is(Kind k) const { return kind == k; }
  friend bool operator==(const StepValue&, const StepValue&) = default;
};

using StepValues = std::vector<StepValue>;

/// One record of a complex instance #12=(A(...)B(...));
struct StepRecord {
  std::string name;
  StepValues params;
  friend bool operator==(const StepRecord&, const StepRecord&) = default;
};

/// One entity instance: a simple one has `name` and `params`; a complex one an empty name and
/// its records in `parts`, in file order.
struct StepEntity {
  std::string name;
  StepValues params;
  std::vector<StepRecord> parts;
  friend bool operator==(const StepEntity&, const StepEntity&) = default;
};

/// Entities by id, one per id (a later definition of an id replaces the earlier one). Visited
/// in ascending id order, so everything derived from a table is the same on every run.
class StepTable {
 public:
  using Entry = std::pair<std::uint64_t, StepEntity>;

  StepTable() = default;
  /// Builds the table from entries in file order.
  explicit StepTable(std::vector<Entry> entries);

  /// The entity of that id, or null.
  const StepEntity* find(std::uint64_t id) const;
  /// Position of that id in `entries()`, or `npos`.
  std::size_t index_of(std::uint64_t id) const;
  /// All entries in ascending id order.
  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  std::vector<Entry> entries_;
  bool dense_ = false;  // ids are first_id_, first_id_ + 1, ... without a gap
};

/// The parser's cursor over the data text (one character per byte).
struct StepReader {
  std::string_view text;
  std::size_t pos = 0;
  /// Current nesting of lists and typed values; bounded so that hostile input cannot exhaust
  /// the stack.
  unsigned depth = 0;
};

/// Deepest nesting of lists and typed values the parser accepts.
inline constexpr unsigned k_max_step_nesting = 200;

/// Parses the first DATA section of a file text into a table; fails with `Invalid` and a
/// "STEP ligne {} : {}" message (or "section DATA introuvable").
tl::expected<StepTable, ImportError> parse_step_data(std::string_view text);

/// Reads the values after an opening parenthesis, up to (not including) the closing one.
tl::expected<StepValues, ImportError> parse_step_params(StepReader& reader);

/// Moves the cursor over blanks and /* comments */.
void skip_blanks(StepReader& reader);

/// Skips blanks, then consumes `c` or fails with "« c » attendu".
tl::expected<void, ImportError> expect_char(StepReader& reader, char c);

/// Reads a number token at the cursor (no blank skipped before it).
tl::expected<double, ImportError> read_number(StepReader& reader);

/// `Invalid` carrying "STEP ligne {line of the cursor} : {message}".
ImportError step_error(const StepReader& reader, std::string_view message);

/// The parameter list of the record of that name (the entity's own, else its first part of that
/// name), or null. Names are compared whole and case-sensitively.
const StepValues* find_record(const StepEntity& entity, std::string_view name);
inline bool has_record(const StepEntity& entity, std::string_view name) {
  return find_record(entity, name) != nullptr;
}

/// The entity's own name when not empty, then the names of its parts in order.
std::vector<std::string_view> record_names(const StepEntity& entity);

/// A Number's value, or that of a typed value with exactly one parameter (LENGTH_MEASURE(2.5)).
std::optional<double> number_value(const StepValue& value);

/// The `number_value` of each value that has one, in order.
std::vector<double> number_list(const StepValues& values);

/// Calls `fn(id)` for every Ref in the list and, recursively, in its lists and typed values.
template <class Fn>
void for_each_ref(const StepValues& values, Fn&& fn) {
  for (const StepValue& v : values) {
    if (v.kind == StepValue::Kind::Ref) {
      fn(v.ref);
    } else if (v.kind == StepValue::Kind::List || v.kind == StepValue::Kind::Typed) {
      for_each_ref(v.items, fn);
    }
  }
}

/// Adds the id of every Ref in the list, recursively, to `ids`.
void collect_refs(const StepValues& values, std::unordered_set<std::uint64_t>& ids);

}  // namespace talvorn::io
