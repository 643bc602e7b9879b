// Recursive-descent reader of the STEP DATA section, one forward pass with one character of
// look-ahead. Errors name the line of the cursor, counted from the line holding "DATA;".
#include "talvorn/io/step_parser.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "talvorn/core/numeric.hpp"

namespace talvorn::io {

// Rounds the request up to whole 4 KiB pages, because std::aligned_alloc wants a size that is a
// multiple of the alignment: 5000 bytes become 8192. A request for 0 bytes still gets one page, so
// the result is never null; failure is reported by std::bad_alloc.
void* allocate_large_buffer(std::size_t bytes) {
  constexpr std::size_t page = std::size_t{1} << 12;
  constexpr std::size_t huge = std::size_t{2} << 20;
  const std::size_t size = bytes == 0 ? page : (bytes + page - 1) / page * page;
  // Near the top of size_t the sum bytes + page - 1 wraps around and gives a small size, which
  // this test catches.
  if (size < bytes) throw std::bad_alloc();
  void* p = std::aligned_alloc(page, size);
  if (!p) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only a hint to the kernel, so its result is ignored: the buffer is just as usable with
  // ordinary pages.
  if (size >= huge) madvise(p, size, MADV_HUGEPAGE);
#else
  (void)huge;
#endif
  return p;
}

void free_large_buffer(void* p) noexcept { std::free(p); }

// Bump storage in blocks that double up to 32 MiB, released all at once with its table.
class StepArena {
 public:
  StepArena() = default;
  // The arena owns raw blocks; a copy would free the same ones a second time.
  StepArena(const StepArena&) = delete;
  StepArena& operator=(const StepArena&) = delete;
  ~StepArena() {
    for (void* b : blocks_) free_large_buffer(b);
  }

  // Rounds the cursor up to `align`, which must be a power of two: with 13 bytes used and an
  // alignment of 8, the value goes at 16. If it does not fit, a new block becomes the current one
  // and the tail of the old one stays unused. Blocks never move, so pointers handed out earlier
  // stay valid until the arena is destroyed.
  void* allocate(std::size_t bytes, std::size_t align) {
    std::size_t at = (used_ + align - 1) & ~(align - 1);
    if (blocks_.empty() || at + bytes > capacity_) {
      // Doubled before use, so the first block is 64 KiB, not 32. A request larger than the
      // doubled size gets a block of exactly its own size.
      next_ = std::min(next_ * 2, k_max_block);
      const std::size_t size = std::max(next_, bytes);
      // Room for the pointer is made before the block exists, so that push_back cannot throw and
      // leak it.
      blocks_.reserve(blocks_.size() + 1);
      void* block = allocate_large_buffer(size);
      blocks_.push_back(block);
      capacity_ = size;
      at = 0;
    }
    used_ = at + bytes;
    return static_cast<std::byte*>(blocks_.back()) + at;
  }

  StepList copy(const StepValue* values, std::size_t count) {
    if (count == 0) return {};
    auto* out = static_cast<StepValue*>(allocate(count * sizeof(StepValue), alignof(StepValue)));
    std::uninitialized_copy(values, values + count, out);
    return {out, count};
  }

  std::string_view copy(std::string_view text) {
    if (text.empty()) return {};
    auto* out = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(out, text.data(), text.size());
    return {out, text.size()};
  }

 private:
  static constexpr std::size_t k_max_block = std::size_t{32} << 20;
  std::vector<void*> blocks_;
  std::size_t next_ = std::size_t{32} << 10;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
};

// The arena frees its blocks without running destructors, so a value that owned memory would leak
// it.
static_assert(std::is_trivially_copyable_v<StepValue>, "values are copied into the arena as bytes");

// The four-iterator form of std::equal also compares the lengths. It calls the comparison of
// values, which comes back here for nested lists, so equality is by content and does not depend on
// which arena holds the data.
bool operator==(const StepList& a, const StepList& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool operator==(const StepValue& a, const StepValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case StepValue::Kind::Number:
      return a.number == b.number;
    case StepValue::Kind::Ref:
      return a.ref == b.ref;
    case StepValue::Kind::String:
    case StepValue::Kind::Enum:
      return a.text() == b.text();
    case StepValue::Kind::List:
      return a.items() == b.items();
    case StepValue::Kind::Typed:
      return a.text() == b.text() && a.items() == b.items();
    case StepValue::Kind::Derived:
    case StepValue::Kind::Unset:
      return true;
  }
  return false;
}

namespace {

// White_Space characters that exist in ISO 8859-1 (NEL and no-break space included).
constexpr bool is_blank(char ch) {
  // Where char is signed, 0x85 and 0xA0 are negative and would match no case without the cast.
  switch (static_cast<unsigned char>(ch)) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
      return true;
    default:
      return false;
  }
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_keyword_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

// Marks an id with no entry in the slot table. The table is built only when there are fewer
// entries than this value, so no real index can equal it.
constexpr std::uint32_t k_no_slot = 0xFFFFFFFFu;

bool at_end(const StepReader& r) { return r.pos >= r.text.size(); }
char peek(const StepReader& r) { return r.text[r.pos]; }

// Returns a view into the reader's text, so callers that keep the word copy it into the arena. The
// result is empty, with the cursor unmoved, when no keyword character is there.
std::string_view read_keyword(StepReader& r) {
  const std::size_t start = r.pos;
  while (!at_end(r) && is_keyword_char(peek(r))) ++r.pos;
  return r.text.substr(start, r.pos - start);
}

// An optional sign, digits with an optional fraction (not both sides empty), an optional
// exponent with at least one digit.
bool is_decimal_real(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == t.size();
}

// Expects a token that is_decimal_real has accepted, hence not empty.
double to_double(std::string_view token) {
  const char* first = token.data();
  const char* last = token.data() + token.size();
  // std::from_chars takes a leading minus but not a leading plus.
  if (*first == '+') ++first;
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec == std::errc() && ptr == last) return value;
  // Out of range: the nearest representable value (infinity or zero).
  return read_out_of_range_decimal(std::string(first, last));
}

// Definitions and references both go through this conversion from double, so the same digits
// always lead to the same id.
std::uint64_t to_id(double v) { return talvorn::saturating_cast<std::uint64_t>(v); }

// The internal parse keeps its error in `error` and returns false, so that the common path
// carries no error object around.
struct Parser {
  Parser(StepReader& reader, StepArena& storage)
      : r(reader), arena(storage), scratch(k_max_step_nesting + 1) {}

  StepReader& r;
  StepArena& arena;
  ImportError error;
  // One buffer per nesting level, reused from list to list, so that each list is stored once
  // at its final size.
  std::vector<std::vector<StepValue>> scratch;
  // Strings with a doubled quote are unescaped here before they are stored.
  std::string unquoted;

  // Returns false so that callers can write `return fail(...)`. The line is taken from the cursor
  // at the time of the call.
  bool fail(std::string_view message) {
    error = step_error(r, message);
    return false;
  }

  bool expect(char c) {
    skip_blanks(r);
    if (!at_end(r) && peek(r) == c) {
      ++r.pos;
      return true;
    }
    return fail(fmt::format("« {} » attendu", c));
  }

  // Turns the result of read_number into the bool and `error` convention of this struct. Blanks
  // are not skipped, so "# 12" is refused where "#12" is read.
  bool number(double& out) {
    auto n = read_number(r);
    if (!n) {
      error = std::move(n.error());
      return false;
    }
    out = *n;
    return true;
  }

  // A value keeps 32-bit lengths; only a text or list of 4 GiB could exceed them.
  static constexpr std::size_t k_max_length = 0xFFFFFFFFu;

  bool store_text(StepValue& v, std::string_view text) {
    if (text.size() > k_max_length) return fail("valeur trop longue");
    v.set_text(arena.copy(text));
    return true;
  }

  // Reads one value, chosen by its first character. The caller must have skipped blanks and
  // checked that the text is not at its end, since peek is called at once.
  bool value(StepValue& v) {
    const char c = peek(r);
    switch (c) {
      case '(': {
        ++r.pos;
        v.kind = StepValue::Kind::List;
        StepList items;
        if (!params(items)) return false;
        v.set_items(items);
        return expect(')');
      }
      case '*':
        ++r.pos;
        v.kind = StepValue::Kind::Derived;
        return true;
      case '$':
        ++r.pos;
        v.kind = StepValue::Kind::Unset;
        return true;
      case '.': {
        ++r.pos;
        skip_blanks(r);
        v.kind = StepValue::Kind::Enum;
        if (!store_text(v, read_keyword(r))) return false;
        // A missing closing dot is tolerated; only the blanks before it are consumed.
        skip_blanks(r);
        if (!at_end(r) && peek(r) == '.') ++r.pos;
        return true;
      }
      case '#': {
        ++r.pos;
        double id = 0.0;
        if (!number(id)) return false;
        v.kind = StepValue::Kind::Ref;
        v.ref = to_id(id);
        return true;
      }
      case '\'': {
        ++r.pos;
        v.kind = StepValue::Kind::String;
        // Pieces between quotes are joined here, a doubled quote giving a single one: 'a''b'
        // becomes a'b. The buffer is shared by all strings, so it must be stored in the arena
        // before the next one is read.
        unquoted.clear();
        for (;;) {
          const std::size_t q = r.text.find('\'', r.pos);
          if (q == std::string_view::npos) {
            // An unclosed string takes the rest of the section; the parse then fails at the
            // closing parenthesis that is expected next.
            unquoted.append(r.text.substr(r.pos));
            r.pos = r.text.size();
            break;
          }
          unquoted.append(r.text.substr(r.pos, q - r.pos));
          r.pos = q + 1;
          if (!at_end(r) && peek(r) == '\'') {
            unquoted.push_back('\'');
            ++r.pos;
            continue;
          }
          break;
        }
        return store_text(v, unquoted);
      }
      default:
        break;
    }
    // A number must begin with a digit or a sign at this point: a leading dot has already been
    // taken as an enumeration above.
    if (is_digit(c) || c == '+' || c == '-') {
      v.kind = StepValue::Kind::Number;
      return number(v.number);
    }
    if (is_letter(c) || c == '_') {
      v.kind = StepValue::Kind::Typed;
      if (!store_text(v, read_keyword(r))) return false;
      StepList items;
      if (!expect('(') || !params(items)) return false;
      v.set_items(items);
      return expect(')');
    }
    return fail("valeur attendue");
  }

  // Reads values separated by commas and leaves the closing parenthesis for the caller to consume.
  // An empty list returns early, leaving `out` untouched and using no nesting level. In
  // "(1,(2,3))" the inner list is gathered in scratch[1] and stored first, then the outer one from
  // scratch[0].
  bool params(StepValues& out) {
    skip_blanks(r);
    if (!at_end(r) && peek(r) == ')') return true;
    if (r.depth >= k_max_step_nesting) return fail("imbrication trop profonde");
    // This reference stays valid through the recursion because the outer vector is never resized.
    std::vector<StepValue>& buf = scratch[r.depth];
    buf.clear();
    ++r.depth;
    for (;;) {
      skip_blanks(r);
      if (at_end(r)) return fail("valeur attendue");
      // The new element is filled in place. Nested lists write to deeper buffers, so nothing can
      // reallocate this one meanwhile. After a trailing comma, as in "(1,)", the parenthesis is
      // read as a value and refused.
      if (!value(buf.emplace_back())) return false;
      skip_blanks(r);
      if (!at_end(r) && peek(r) == ',') {
        ++r.pos;
        continue;
      }
      --r.depth;
      if (buf.size() > k_max_length) return fail("valeur trop longue");
      out = arena.copy(buf.data(), buf.size());
      buf.clear();
      return true;
    }
  }

  // Reads what follows "=": either one record, as in A(1); which fills name and params, or several
  // in parentheses, as in (A(1)B(2)); which fill `parts` and leave the name empty. Each turn of
  // the loop consumes an opening parenthesis or fails, so it ends on any input.
  bool entity(StepEntity& e) {
    skip_blanks(r);
    if (!at_end(r) && peek(r) == '(') {
      ++r.pos;
      for (;;) {
        skip_blanks(r);
        if (!at_end(r) && peek(r) == ')') {
          ++r.pos;
          break;
        }
        StepRecord rec;
        rec.name = arena.copy(read_keyword(r));
        if (!expect('(') || !params(rec.params) || !expect(')')) return false;
        e.parts.push_back(std::move(rec));
      }
    } else {
      e.name = arena.copy(read_keyword(r));
      if (!expect('(') || !params(e.params) || !expect(')')) return false;
    }
    return expect(';');
  }
};

}  // namespace

// Defaulted here because std::unique_ptr needs the complete StepArena to destroy it. Moving a
// table leaves the arena blocks where they are, so the texts and lists its entities point to stay
// valid.
StepTable::StepTable() = default;
StepTable::StepTable(StepTable&&) noexcept = default;
StepTable& StepTable::operator=(StepTable&&) noexcept = default;
StepTable::~StepTable() = default;

StepTable::StepTable(Entries entries, std::unique_ptr<StepArena> arena)
    : entries_(std::move(entries)), arena_(std::move(arena)) {
  const auto by_id = [](const Entry& a, const Entry& b) { return a.first < b.first; };
  if (!std::is_sorted(entries_.begin(), entries_.end(), by_id)) {
    // Stability matters: equal ids must keep their file order for the later one to win below. Ids
    // 5, 3, 5 become 3, 5, 5, and the last 5 is kept.
    std::stable_sort(entries_.begin(), entries_.end(), by_id);
  }
  // Of equal ids the later definition wins: keep the last of each run.
  std::size_t out = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i + 1 < entries_.size() && entries_[i + 1].first == entries_[i].first) continue;
    if (out != i) entries_[out] = std::move(entries_[i]);
    ++out;
  }
  entries_.resize(out);
  if (!entries_.empty() && entries_.size() < k_no_slot) {
    const std::uint64_t span = entries_.back().first - entries_.front().first;
    // Dense ids get a direct table from id to index, sparse ones are left to binary search. With
    // 1000 entries the table is built for a span below 5024, which bounds its memory.
    if (span < 4 * static_cast<std::uint64_t>(entries_.size()) + 1024) {
      slots_.assign(static_cast<std::size_t>(span) + 1, k_no_slot);
      const std::uint64_t first = entries_.front().first;
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        slots_[static_cast<std::size_t>(entries_[i].first - first)] = static_cast<std::uint32_t>(i);
      }
    }
  }
}

// Created on first use, for a table that was not given an arena by the parser.
StepArena& StepTable::arena() {
  if (!arena_) arena_ = std::make_unique<StepArena>();
  return *arena_;
}

// With ids 10 and 12 the slots are 0, k_no_slot, 1: id 11 gives npos and id 12 gives 1. An empty
// slot table means that the ids were too spread out, and the sorted entries are searched instead.
std::size_t StepTable::index_of(std::uint64_t id) const {
  if (entries_.empty()) return npos;
  const std::uint64_t first = entries_.front().first;
  if (!slots_.empty()) {
    if (id < first || id - first >= slots_.size()) return npos;
    const std::uint32_t slot = slots_[static_cast<std::size_t>(id - first)];
    return slot == k_no_slot ? npos : slot;
  }
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                   [](const Entry& e, std::uint64_t v) { return e.first < v; });
  if (it == entries_.end() || it->first != id) return npos;
  return static_cast<std::size_t>(it - entries_.begin());
}

// The pointer leads into the table's own entries and must not outlive them.
const StepEntity* StepTable::find(std::uint64_t id) const {
  const std::size_t i = index_of(id);
  return i == npos ? nullptr : &entries_[i].second;
}

// Stops at the end or on the first character that opens neither a blank nor a comment; a lone "/"
// is left in place. Comments do not nest, and an unclosed one runs to the end of the text.
void skip_blanks(StepReader& r) {
  while (!at_end(r)) {
    const char c = peek(r);
    if (is_blank(c)) {
      ++r.pos;
    } else if (c == '/' && r.pos + 1 < r.text.size() && r.text[r.pos + 1] == '*') {
      // Searched from the character after "/*", so that "/*/" does not close itself.
      const std::size_t close = r.text.find("*/", r.pos + 2);
      r.pos = close == std::string_view::npos ? r.text.size() : close + 2;
    } else {
      return;
    }
  }
}

// Scans the text from its start at each call, so it is meant for building messages, not for the
// common path.
ImportError step_error(const StepReader& r, std::string_view message) {
  const std::size_t pos = std::min(r.pos, r.text.size());
  const auto before = r.text.substr(0, pos);
  std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  // The test for 0 comes first because back() on an empty view is undefined.
  if (pos == 0 || before.back() != '\n') ++line;
  return invalid_file(fmt::format("STEP ligne {} : {}", line, message));
}

tl::expected<void, ImportError> expect_char(StepReader& reader, char c) {
  // Parser needs an arena, but expect stores nothing in it, so a local one is enough.
  StepArena unused;
  Parser p(reader, unused);
  if (!p.expect(c)) return tl::unexpected(std::move(p.error));
  return {};
}

// Takes the longest run of number-like characters, then checks it as a whole: "1.2.3" is refused
// rather than split. A sign inside the run counts only just after E, so "1E-5" is one number while
// "1-5" stops after the 1.
tl::expected<double, ImportError> read_number(StepReader& r) {
  const std::size_t start = r.pos;
  if (!at_end(r) && (peek(r) == '+' || peek(r) == '-')) ++r.pos;
  while (!at_end(r)) {
    const char c = peek(r);
    if (is_digit(c) || c == '.' || c == 'E' || c == 'e') {
      ++r.pos;
    } else if ((c == '+' || c == '-') && r.pos > 0 &&
               (r.text[r.pos - 1] == 'E' || r.text[r.pos - 1] == 'e')) {
      ++r.pos;
    } else {
      break;
    }
  }
  const std::string_view token = r.text.substr(start, r.pos - start);
  if (!is_decimal_real(token)) {
    return tl::unexpected(step_error(r, fmt::format("nombre invalide « {} »", token)));
  }
  return to_double(token);
}

// The returned list lives in the arena of `storage`, which must outlive it. The closing
// parenthesis is left unread.
tl::expected<StepValues, ImportError> parse_step_params(StepReader& reader, StepTable& storage) {
  Parser p(reader, storage.arena());
  StepValues out;
  if (!p.params(out)) return tl::unexpected(std::move(p.error));
  return out;
}

namespace {

// Position of the next "#" that opens an instance ("#", digits, blanks, "=") at or after `from`.
std::size_t next_instance(std::string_view body, std::size_t from) {
  for (std::size_t at = body.find('#', from); at != std::string_view::npos; at = body.find('#', at + 1)) {
    std::size_t i = at + 1;
    const std::size_t digits = i;
    while (i < body.size() && is_digit(body[i])) ++i;
    if (i == digits) continue;
    while (i < body.size() && is_blank(body[i])) ++i;
    if (i < body.size() && body[i] == '=') return at;
  }
  return std::string_view::npos;
}

}  // namespace

// Reads the instances between "DATA;" and "ENDSEC;", or to the end of the text if the latter is
// absent. A malformed instance ends the whole parse with an error; only text between instances is
// skipped. Names and strings are copied into the arena, so the table does not depend on `text`
// afterwards.
tl::expected<StepTable, ImportError> parse_step_data(std::string_view text,
                                                     std::vector<std::string>* warnings) {
  const std::size_t data = text.find("DATA;");
  if (data == std::string_view::npos) return tl::unexpected(invalid_file("section DATA introuvable"));
  std::string_view body = text.substr(data + 5);
  const std::size_t end = body.find("ENDSEC;");
  if (end != std::string_view::npos) body = body.substr(0, end);

  StepReader reader{body, 0, 0};
  // Held by pointer so that the parser's reference and all stored addresses remain good when
  // ownership passes to the table.
  auto arena = std::make_unique<StepArena>();
  Parser p(reader, *arena);
  StepTable::Entries entries;
  // A starting capacity of one entry per 48 bytes; a wrong estimate only costs memory or a
  // reallocation.
  entries.reserve(body.size() / 48);
  for (;;) {
    skip_blanks(reader);
    if (at_end(reader)) break;
    if (peek(reader) != '#') {
      // Stray text (NUL bytes, a line of another format) between two instances: skipped up to
      // the next instance, with a note, rather than ending the section and losing every later
      // entity (the length unit among them).
      if (warnings) {
        warnings->push_back(step_error(reader, "texte inattendu entre deux entités, ignoré").detail);
      }
      const std::size_t next = next_instance(body, reader.pos);
      // Nothing more can be read, but the entities gathered so far are still returned.
      if (next == std::string_view::npos) break;
      reader.pos = next;
    }
    ++reader.pos;
    double id = 0.0;
    if (!p.number(id) || !p.expect('=')) return tl::unexpected(std::move(p.error));
    StepTable::Entry entry{to_id(id), {}};
    if (!p.entity(entry.second)) return tl::unexpected(std::move(p.error));
    entries.push_back(std::move(entry));
  }
  return StepTable(std::move(entries), std::move(arena));
}

// Looks at the name of a simple entity, then at the records of a complex one in file order; the
// first exact match wins.
const StepValues* find_record(const StepEntity& entity, std::string_view name) {
  if (entity.name == name) return &entity.params;
  for (const StepRecord& part : entity.parts) {
    if (part.name == name) return &part.params;
  }
  return nullptr;
}

std::vector<std::string_view> record_names(const StepEntity& entity) {
  std::vector<std::string_view> names;
  if (!entity.name.empty()) names.emplace_back(entity.name);
  for (const StepRecord& part : entity.parts) names.emplace_back(part.name);
  return names;
}

// LENGTH_MEASURE(2.5) gives 2.5; a plain list, or a typed value holding none or several items,
// gives nothing.
std::optional<double> number_value(const StepValue& value) {
  if (value.kind == StepValue::Kind::Number) return value.number;
  // A typed measure wraps one value; nested wrappers are bounded by the parser's nesting limit.
  if (value.kind == StepValue::Kind::Typed && value.items().size() == 1) return number_value(value.items()[0]);
  return std::nullopt;
}

// Values that are not numbers are dropped, so (1.,$,3.) gives two numbers and positions may shift.
// A caller that needs a fixed count must check the size.
std::vector<double> number_list(const StepValues& values) {
  std::vector<double> out;
  out.reserve(values.size());
  for (const StepValue& v : values) {
    if (auto n = number_value(v)) out.push_back(*n);
  }
  return out;
}

// Adds to `ids` without clearing it, so refs from several calls gather in one set.
void collect_refs(const StepValues& values, std::unordered_set<std::uint64_t>& ids) {
  for_each_ref(values, [&ids](std::uint64_t id) { ids.insert(id); });
}

}  // namespace talvorn::io
