// The clear-text STEP exchange-file parser: the first DATA section read into a table of entity
// instances by id, with the small accessors the wireframe reader works through. Schema-blind:
// names stay as written and parameter counts are not checked here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "talvorn/io/wireframe.hpp"

namespace talvorn::io {

class StepValue;

/// A read-only run of values held by the table that parsed them (valid while that table lives).
class StepList {
 public:
  StepList() = default;
  StepList(const StepValue* data, std::size_t size) : data_(data), size_(size) {}
  const StepValue* begin() const { return data_; }
  const StepValue* end() const;
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const StepValue& operator[](std::size_t i) const;
  friend bool operator==(const StepList& a, const StepList& b);

 private:
  const StepValue* data_ = nullptr;
  std::size_t size_ = 0;
};

using StepValues = StepList;

/// One parameter value, 32 bytes. Texts and members live in the table that parsed them, so that
/// a large file costs one bump allocation per list and little memory per value.
class StepValue {
 public:
  enum class Kind : std::uint8_t { Number, String, Ref, Enum, List, Typed, Derived, Unset };

  StepValue() = default;
  static StepValue of_number(double v) {
    StepValue s(Kind::Number);
    s.number = v;
    return s;
  }
  static StepValue of_ref(std::uint64_t id) {
    StepValue s(Kind::Ref);
    s.ref = id;
    return s;
  }
  static StepValue of_text(Kind kind, std::string_view text) {
    StepValue s(kind);
    s.set_text(text);
    return s;
  }
  static StepValue of_kind(Kind kind) { return StepValue(kind); }

  Kind kind = Kind::Unset;
  bool is(Kind k) const { return kind == k; }

  /// String (unquoted), Enum (without dots), Typed (its name); empty otherwise.
  std::string_view text() const { return {text_data_, text_size_}; }
  /// List members, Typed parameters; empty otherwise.
  StepList items() const {
    return kind == Kind::List || kind == Kind::Typed ? StepList(item_data_, item_count_) : StepList();
  }
  /// Texts and lists longer than 2^32 − 1 cannot be held (the parser refuses them).
  void set_text(std::string_view text) {
    text_data_ = text.data();
    text_size_ = static_cast<std::uint32_t>(text.size());
  }
  void set_items(StepList items) {
    item_data_ = items.begin();
    item_count_ = static_cast<std::uint32_t>(items.size());
  }

  std::uint32_t text_size_ = 0;   // read through text()
  std::uint32_t item_count_ = 0;  // read through items()
  union {
    double number = 0.0;           ///< Number
    std::uint64_t ref;             ///< Ref: the entity id
    const StepValue* item_data_;   // List and Typed: read through items()
  };
  const char* text_data_ = nullptr;

  friend bool operator==(const StepValue& a, const StepValue& b);

 private:
  explicit StepValue(Kind k) : kind(k) {}
};

static_assert(sizeof(StepValue) == 32);

inline const StepValue* StepList::end() const { return data_ + size_; }
inline const StepValue& StepList::operator[](std::size_t i) const { return data_[i]; }

/// One record of a complex instance #12=(A(...)B(...));
struct StepRecord {
  std::string_view name;
  StepValues params;
  friend bool operator==(const StepRecord&, const StepRecord&) = default;
};

/// One entity instance: a simple one has `name` and `params`; a complex one an empty name and
/// its records in `parts`, in file order.
struct StepEntity {
  std::string_view name;
  StepValues params;
  std::vector<StepRecord> parts;
  friend bool operator==(const StepEntity&, const StepEntity&) = default;
};

/// Storage of the texts and values of one parsed file.
class StepArena;

/// Memory for buffers of many megabytes, backed by huge pages where the system offers them:
/// fresh memory is what reading a large file costs most.
void* allocate_large_buffer(std::size_t bytes);
void free_large_buffer(void* p) noexcept;

template <class T>
struct LargeBufferAllocator {
  using value_type = T;
  LargeBufferAllocator() = default;
  template <class U>
  LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocate_large_buffer(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { free_large_buffer(p); }
  template <class U>
  bool operator==(const LargeBufferAllocator<U>&) const noexcept {
    return true;
  }
};

/// Entities by id, one per id (a later definition of an id replaces the earlier one). Visited
/// in ascending id order, so everything derived from a table is the same on every run. Owns
/// the storage its entities' texts and values point into.
class StepTable {
 public:
  using Entry = std::pair<std::uint64_t, StepEntity>;
  using Entries = std::vector<Entry, LargeBufferAllocator<Entry>>;

  StepTable();
  /// Builds the table from entries in file order and the storage they point into.
  StepTable(Entries entries, std::unique_ptr<StepArena> arena);
  StepTable(StepTable&&) noexcept;
  StepTable& operator=(StepTable&&) noexcept;
  ~StepTable();

  /// The entity of that id, or null.
  const StepEntity* find(std::uint64_t id) const;
  /// Position of that id in `entries()`, or `npos`.
  std::size_t index_of(std::uint64_t id) const;
  /// All entries in ascending id order.
  const Entries& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  /// The storage of this table's texts and values (created on first use).
  StepArena& arena();

 private:
  Entries entries_;
  std::unique_ptr<StepArena> arena_;
  // Index by id − first id when the ids are close to consecutive (as exporters write them);
  // otherwise lookups search the sorted entries.
  std::vector<std::uint32_t> slots_;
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
/// "STEP ligne {} : {}" message (or "section DATA introuvable"). Stray text between two
/// instances is skipped up to the next instance, with a note naming its line in `warnings`.
tl::expected<StepTable, ImportError> parse_step_data(std::string_view text,
                                                     std::vector<std::string>* warnings = nullptr);

/// Reads the values after an opening parenthesis, up to (not including) the closing one; the
/// values are stored in `storage`, which must outlive them.
tl::expected<StepValues, ImportError> parse_step_params(StepReader& reader, StepTable& storage);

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
      for_each_ref(v.items(), fn);
    }
  }
}

/// Adds the id of every Ref in the list, recursively, to `ids`.
void collect_refs(const StepValues& values, std::unordered_set<std::uint64_t>& ids);

}  // namespace talvorn::io
