// Fixed-format IGES sections and value readers. Columns are bytes: the text holds one char per
// byte of the file and is never decoded as UTF-8.
#include "talvorn/io/iges_parser.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "talvorn/core/numeric.hpp"

namespace talvorn::io {

namespace {

// Sorts fixed 80-column records by the letter in column 73, then turns the Global text into
// delimiters and a millimetre factor and pairs the Directory records into entries.
// parse_iges_sections must run first: entity_parameters later uses the delimiters and numbered
// parameter lines it stored to rebuild one entity's text, and parameter_reals turns the split
// fields into numbers. Malformed numbers read as 0 and unit problems become warnings, so a file
// without Directory records is the one case reported as an error.
constexpr std::size_t k_line_width = 80;
constexpr std::size_t k_section_column = 72;  // the 73rd character, from 0
constexpr std::size_t k_global_width = 72;
constexpr std::size_t k_parameter_width = 64;
// A directory record is ten such fields; the tenth starts at column 73 and so holds the section
// letter and the sequence number.
constexpr std::size_t k_field_width = 8;
// Counted from 0 in the split Global list; the unit name sits at the next index.
constexpr std::size_t k_unit_flag_index = 13;  // Global parameter 14

// The result is a view into the argument, so the caller's text must outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_iges_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_iges_space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True for empty text. may_open_hollerith relies on that for a field not yet started, while
// callers that need a number test for emptiness themselves.
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// True while `field` could still be the count of a Hollerith string: blanks, then digits only.
bool may_open_hollerith(std::string_view field) {
  while (!field.empty() && is_iges_space(field.front())) field.remove_prefix(1);
  return all_digits(field);
}

// The text cut or padded with spaces to exactly `width` characters.
std::string fixed_width(std::string_view line, std::size_t width) {
  std::string out(line.substr(0, std::min(line.size(), width)));
  // Padding lets the caller index the section column even when the line is shorter than 73
  // characters or empty.
  out.resize(width, ' ');
  return out;
}

// Folds ASCII letters by hand, so the result does not depend on the locale and bytes above 0x7F
// must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Checks the decimal form [digits][.digits][(e|E)[sign]digits] with a digit on at least one
// side of the point, and returns the position of the exponent letter (or npos).
bool valid_decimal(std::string_view s, std::size_t& exponent_at) {
  // A sign is not accepted here; the caller strips it first. "5." and ".5" pass, "." fails, and
  // "1.5E3" sets exponent_at to 3.
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  exponent_at = std::string_view::npos;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    exponent_at = i;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
    // An exponent letter without digits, as in "1E+", makes the whole text invalid rather than
    // reading as 1.
    if (exponent_digits == 0) return false;
  }
  return i == s.size();
}

// Decimal order of magnitude of a valid decimal text beyond the double range: positive means
// overflow, otherwise underflow. Only its sign matters.
long long decimal_magnitude(std::string_view s, std::size_t exponent_at) {
  const std::string_view mantissa = s.substr(0, exponent_at);
  long long exponent = 0;
  if (exponent_at != std::string_view::npos) {
    std::string_view e = s.substr(exponent_at + 1);
    const bool negative = !e.empty() && e.front() == '-';
    if (!e.empty() && (e.front() == '+' || e.front() == '-')) e.remove_prefix(1);
    for (const char c : e) {
      // The cap keeps the multiplication by ten inside long long however many exponent digits are
      // given; the sign of the result still comes out right.
      exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000'000LL);
    }
    if (negative) exponent = -exponent;
  }
  // Position of the first significant digit relative to the decimal point.
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  for (std::size_t i = 0; i < mantissa.size(); ++i) {
    if (mantissa[i] == '.' || mantissa[i] == '0') continue;
    // "123.0" gives 3 and "0.001" gives -2, so "0.001E-400" yields -402, an underflow.
    const long long position = i < point ? static_cast<long long>(point - i)
                                         : -static_cast<long long>(i - point - 1);
    return position + exponent;
  }
  return 0;
}

// The text of a parameter written as a Hollerith string (nH...), trimmed; other text trimmed.
std::string_view hollerith_text(std::string_view parameter) {
  std::string_view s = trim(parameter);
  // A prefix of digits must stand before the H: "2HMM" gives "MM", while "INCH" keeps its H
  // because "INC" is not a count. The count itself is not compared with the length of the text.
  if (const std::size_t h = s.find_first_of("Hh"); h != std::string_view::npos && h > 0 &&
                                                   all_digits(s.substr(0, h))) {
    s = trim(s.substr(h + 1));
  }
  return s;
}

}  // namespace

bool is_iges_space(char c) {
  // char may be signed, and bytes such as 0xA0 would then compare as negative numbers.
  const auto u = static_cast<unsigned char>(c);
  // 0x85 and 0xA0 are the next-line and no-break space characters of Latin-1, matched as single
  // bytes because the text is not decoded.
  return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0;
}

// The factor multiplies a length in file units to give millimetres: 2 inches under flag 1 become
// 50.8. An unknown flag also gives 1.0, so a caller that must tell it from flag 2 has to look at
// the flag itself.
double iges_unit_factor(std::int64_t flag) {
  switch (flag) {
    case 1: return 25.4;
    case 4: return 304.8;
    case 6: return 1000.0;
    case 7: return 1000000.0;
    case 8: return 0.0254;
    case 9: return 0.001;
    case 10: return 10.0;
    case 11: return 0.0000254;
    // 2 is the millimetre; 3 (unit named in a parameter that is not read) and 5 (mile) are
    // taken as millimetres too.
    default: return 1.0;
  }
}

// Accepts the name bare or as a Hollerith string, in upper or lower case: "2HIN" and "in" both
// give 25.4. An unknown name gives nullopt rather than 1.0, which lets the caller warn.
std::optional<double> iges_unit_name_factor(std::string_view name) {
  const std::string_view s = hollerith_text(name);
  struct Unit {
    std::string_view name;
    double factor;
  };
  static constexpr Unit k_units[] = {
      {"IN", 25.4},          {"INCH", 25.4},         {"INCHES", 25.4},      {"MM", 1.0},
      {"MILLIMETER", 1.0},   {"MILLIMETRE", 1.0},    {"FT", 304.8},         {"FOOT", 304.8},
      {"FEET", 304.8},       {"M", 1000.0},          {"METER", 1000.0},     {"METRE", 1000.0},
      {"KM", 1000000.0},     {"KILOMETER", 1e6},     {"KILOMETRE", 1e6},    {"MIL", 0.0254},
      {"UM", 0.001},         {"MICRON", 0.001},      {"CM", 10.0},          {"CENTIMETER", 10.0},
      {"CENTIMETRE", 10.0},  {"UIN", 0.0000254},     {"MICROINCH", 0.0000254},
  };
  for (const Unit& u : k_units) {
    if (iequals(s, u.name)) return u.factor;
  }
  return std::nullopt;
}

// Trims, unifies the exponent letter, takes off the sign, then converts. "-1.5D2" becomes "1.5E2"
// with the sign set aside and returns -150. Text that is not a number, blank included, returns
// 0.0.
double parse_iges_real(std::string_view text) {
  std::string s(trim(text));
  // Fortran writers mark double precision exponents with D, which from_chars does not know.
  for (char& c : s) {
    if (c == 'D' || c == 'd') c = 'E';
  }
  std::string_view body = s;
  bool negative = false;
  // from_chars rejects a leading plus, so both signs are handled here and applied at the end.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // These words must be tested before valid_decimal, which would turn them into 0. Kept as
  // infinities, they let the reader notice and drop the entity.
  if (iequals(body, "inf") || iequals(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  std::size_t exponent_at = std::string_view::npos;
  // from_chars would stop at the first bad character and read "12abc" as 12; the check makes such
  // text 0 as a whole.
  if (!valid_decimal(body, exponent_at)) return 0.0;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // from_chars leaves value untouched when out of range, so overflow and underflow are told apart
  // from the text: 1E400 has magnitude 401 and becomes infinity, 1E-400 has -399 and becomes 0.
  if (ec == std::errc::result_out_of_range) {
    value = decimal_magnitude(body, exponent_at) > 0 ? std::numeric_limits<double>::infinity()
                                                     : 0.0;
  } else if (ec != std::errc{} || end != body.data() + body.size()) {
    return 0.0;
  }
  return negative ? -value : value;
}

// Reads the eight-column field at a 0-based index: index 1 covers columns 9 to 16. Blank or
// malformed fields, such as "12A", give 0.
std::int64_t iges_de_field(std::string_view record, std::size_t index) {
  // Tested before the multiplication, so a huge index cannot wrap round to a valid column.
  if (index > record.size() / k_field_width) return 0;
  const std::size_t start = std::min(index * k_field_width, record.size());
  std::string_view field = trim(record.substr(start, k_field_width));
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  if (field.empty() || !all_digits(field)) return 0;
  // Accumulate towards the sign so that the most negative value still reads.
  std::int64_t value = 0;
  constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
  for (const char c : field) {
    const int d = c - '0';
    if (negative) {
      // The limit is tested before the step because signed overflow is undefined. Division
      // truncates towards zero, which makes (lo + d) / 10 the lowest value that still fits.
      if (value < (lo + d) / 10) return 0;
      value = value * 10 - d;
    } else {
      if (value > (hi - d) / 10) return 0;
      value = value * 10 + d;
    }
  }
  return value;
}

// The field is four two-digit pairs, of which the second and third are kept: "00010500" gives
// subordinate 1 and entity use 5.
IgesStatus parse_iges_status(std::string_view field) {
  std::string s(field);
  // Blanks count as zeros, so "   10500" reads like "00010500". This must come before the trim,
  // which would otherwise remove leading blanks; the trim then takes off other white space such as
  // tabs.
  std::replace(s.begin(), s.end(), ' ', '0');
  s = std::string(trim(s));
  // Padding on the left keeps the pairs aligned to the right-hand end of the number.
  if (s.size() < k_field_width) s.insert(0, k_field_width - s.size(), '0');
  const auto read_pair = [&s](std::size_t at) -> std::uint8_t {
    if (at >= s.size()) return 0;
    std::string_view pair = std::string_view(s).substr(at, 2);
    // A plus sign may take the place of a digit: "+1" reads as 1.
    if (!pair.empty() && pair.front() == '+') pair.remove_prefix(1);
    if (pair.empty() || !all_digits(pair)) return 0;
    unsigned value = 0;
    for (const char c : pair) value = value * 10 + static_cast<unsigned>(c - '0');
    return static_cast<std::uint8_t>(value);
  };
  return IgesStatus{read_pair(2), read_pair(4)};
}

// Copies Hollerith strings whole, so delimiters inside them do not split: "116,3Ha,b,2;" gives
// "116", "3Ha,b" and "2". Blank fields between delimiters are kept as empty strings, because later
// code finds parameters by position.
std::vector<std::string> split_iges_parameters(std::string_view text, char parameter_delimiter,
                                               char record_delimiter) {
  std::vector<std::string> result;
  std::string field;
  // End of the last digit run found not to open a Hollerith string: every digit before it
  // belongs to the same run, so the look-ahead need not be repeated (long digit runs stay linear).
  std::size_t plain_run_end = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // A Hollerith count may only open a parameter. Blanks before it are allowed: writers pad
    // the end of a line, or indent a continuation line, right before a string.
    if (is_digit(c) && i >= plain_run_end && may_open_hollerith(field)) {
      std::size_t run_end = i;
      while (run_end < text.size() && is_digit(text[run_end])) ++run_end;
      if (run_end < text.size() && (text[run_end] == 'H' || text[run_end] == 'h')) {
        std::uint64_t count = 0;
        for (std::size_t k = i; k < run_end; ++k) {
          const auto d = static_cast<std::uint64_t>(text[k] - '0');
          // With a count of 0 the digits and the H are still copied, but the text after them is
          // split like ordinary text.
          if (count > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
            count = 0;  // an unreadable count
            break;
          }
          count = count * 10 + d;
        }
        const std::size_t after_h = run_end + 1;
        const std::size_t left = text.size() - after_h;
        // A count larger than the remaining text takes what is left, so "9HAB" at the end of the
        // text is one whole field.
        const std::size_t end = after_h + static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
        field.append(text.substr(i, end - i));
        i = end;
        continue;
      }
      plain_run_end = run_end;
    }
    if (c == parameter_delimiter) {
      result.emplace_back(trim(field));
      field.clear();
    } else if (c == record_delimiter) {
      // Text after the record delimiter, such as a trailing remark or padding, is not read.
      break;
    } else {
      field.push_back(c);
    }
    ++i;
  }
  const std::string_view last = trim(field);
  // An empty last field is dropped: "a,,;" gives two fields, "a" and "".
  if (!last.empty()) result.emplace_back(last);
  return result;
}

// Joins the entity's lines at full width, blanks included, before splitting: a Hollerith string
// that runs over a line end then keeps its exact byte count, and a number cut at the edge is
// joined again.
std::vector<std::string> entity_parameters(const IgesFile& file, const IgesDirectoryEntry& entry) {
  // An entry that gives 0 lines is still read as one line.
  const std::uint64_t count = std::max<std::uint64_t>(entry.parameter_line_count, 1);
  const std::uint64_t first = entry.parameter_pointer;
  const std::uint64_t last = count > std::numeric_limits<std::uint64_t>::max() - first
                                 ? std::numeric_limits<std::uint64_t>::max()
                                 : first + count;  // one past the last line
  std::string text;
  for (auto it = file.parameter_lines.lower_bound(first);
       it != file.parameter_lines.end() && it->first < last; ++it) {
    text += it->second;
  }
  return split_iges_parameters(text, file.parameter_delimiter, file.record_delimiter);
}

// Drops parameter 0, the entity type, so index 0 of the result is parameter 1. The list keeps its
// length, with unreadable fields as 0.0.
std::vector<double> parameter_reals(const std::vector<std::string>& parameters) {
  std::vector<double> values;
  if (parameters.size() > 1) values.reserve(parameters.size() - 1);
  for (std::size_t i = 1; i < parameters.size(); ++i) values.push_back(parse_iges_real(parameters[i]));
  return values;
}

tl::expected<IgesFile, ImportError> parse_iges_sections(std::string_view text) {
  IgesFile file;
  std::string global;
  std::vector<std::string> directory_records;
  // Parameter lines are numbered in order of arrival; the sequence number printed in the record is
  // not consulted.
  std::uint64_t next_parameter_line = 1;

  std::size_t pos = 0;
  bool more = true;
  while (more) {
    // The last line is handled even without a line feed. A text that ends with one gives an extra
    // empty line, which is padded to blanks and matches no section.
    std::size_t end = text.find('\n', pos);
    std::string_view line;
    if (end == std::string_view::npos) {
      line = text.substr(pos);
      more = false;
    } else {
      line = text.substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      pos = end + 1;
    }
    const std::string record = fixed_width(line, k_line_width);
    const char section = record[k_section_column];
    if (section == 'G') {
      // Taken with its padding, so a string that continues on the next Global line keeps its byte
      // count.
      global.append(record, 0, k_global_width);
    } else if (section == 'D') {
      directory_records.push_back(record);
    } else if (section == 'P') {
      // Columns 65 to 72 are cut off here; left in, their back pointer would mix with the
      // parameter text.
      file.parameter_lines.emplace(next_parameter_line++, record.substr(0, k_parameter_width));
    } else if (section == 'T') {
      break;
    }
  }
  if (directory_records.empty()) {
    return tl::unexpected(invalid_file("aucune section Directory (D) trouvée"));
  }

  std::string_view rest = global;
  // For "1H,,1H;," the character after 1H is the comma delimiter; removing four characters leaves
  // "1H;,", from which the record delimiter is read the same way.
  if (rest.starts_with("1H")) {
    file.parameter_delimiter = rest.size() > 2 ? rest[2] : ',';
    rest.remove_prefix(std::min<std::size_t>(4, rest.size()));
  } else {
    file.parameter_delimiter = ',';
    // An empty first parameter means the default comma; stepping over it brings the second
    // parameter to the front.
    if (rest.starts_with(',')) rest.remove_prefix(1);
  }
  file.record_delimiter = rest.size() > 2 && rest.starts_with("1H") ? rest[2] : ';';

  // Splits the whole Global text, not the shortened view, so that indices match parameter numbers.
  const std::vector<std::string> globals =
      split_iges_parameters(global, file.parameter_delimiter, file.record_delimiter);
  file.unit_factor = 1.0;
  const std::string_view flag_text =
      globals.size() > k_unit_flag_index ? trim(globals[k_unit_flag_index]) : std::string_view{};
  // Read as a real so that a flag written "1.0" still counts as 1.
  const auto flag = saturating_cast<std::int64_t>(parse_iges_real(flag_text));
  const std::string_view name =
      globals.size() > k_unit_flag_index + 1 ? trim(globals[k_unit_flag_index + 1]) : std::string_view{};
  // Tested on the text because a blank flag would read as 0 and be reported as an unknown
  // indicator.
  if (flag_text.empty()) {
    file.warnings.emplace_back("Unité de longueur non détectée — mm supposés");
  } else if (flag == 3) {
    // The unit is the one named in parameter 15.
    if (const auto factor = iges_unit_name_factor(name)) {
      file.unit_factor = *factor;
    } else {
      file.warnings.push_back(fmt::format("Unité de longueur « {} » non reconnue — mm supposés",
                                          latin1_to_utf8(hollerith_text(name))));
    }
  } else if (flag == 5) {
    file.warnings.emplace_back("Unité de longueur mile non prise en charge — mm supposés");
  } else if (flag == 2 || iges_unit_factor(flag) != 1.0) {
    file.unit_factor = iges_unit_factor(flag);
  } else {
    file.warnings.push_back(fmt::format(
        "Unité de longueur non reconnue (indicateur {}) — mm supposés", latin1_to_utf8(flag_text)));
  }

  // Records pair up by position: the first two make DE 1, the next two DE 3. A single record left
  // at the end is ignored.
  for (std::size_t k = 0; k + 1 < directory_records.size(); k += 2) {
    const std::string_view first = directory_records[k];
    const std::string_view second = directory_records[k + 1];
    IgesDirectoryEntry entry;
    // Negative numbers become 0, which for a transformation pointer means no reference; a plain
    // cast would make them huge.
    const auto unsigned_field = [](std::string_view record, std::size_t index) {
      return static_cast<std::uint64_t>(std::max<std::int64_t>(iges_de_field(record, index), 0));
    };
    entry.entity_type = iges_de_field(first, 0);
    entry.parameter_pointer = unsigned_field(first, 1);
    entry.transform_pointer = unsigned_field(first, 6);
    const IgesStatus status = parse_iges_status(first.substr(8 * k_field_width, k_field_width));
    entry.subordinate = status.subordinate;
    entry.entity_use = status.entity_use;
    entry.parameter_line_count = unsigned_field(second, 3);
    entry.form = iges_de_field(second, 4);
    file.directory.emplace(static_cast<std::uint64_t>(k) + 1, entry);
  }
  return file;
}

}  // namespace talvorn::io
