// Fixed-format (80-column) IGES files split into their sections, with the small readers of IGES
// values: directory fields, the status field, reals with a D exponent and Hollerith-aware
// splitting of free-format parameter data.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "talvorn/io/wireframe.hpp"

namespace talvorn::io {

/// The fields of one directory entry (two 80-column D records) that the reader uses.
struct IgesDirectoryEntry {
  std::int64_t entity_type = 0;
  /// Line number of the entity's first P record (from 1); 0 when missing or negative.
  std::uint64_t parameter_pointer = 0;
  /// DE number of a transformation matrix entity; 0 means none.
  std::uint64_t transform_pointer = 0;
  /// 0 independent, 1 physically dependent, 2 logically dependent, 3 both.
  std::uint8_t subordinate = 0;
  /// 5 marks a two-dimensional parametric curve.
  std::uint8_t entity_use = 0;
  std::uint64_t parameter_line_count = 0;
  std::int64_t form = 0;
  friend bool operator==(const IgesDirectoryEntry&, const IgesDirectoryEntry&) = default;
};

/// An IGES file cut into the pieces the wireframe reader works on.
struct IgesFile {
  /// Millimetres per file unit.
  double unit_factor = 1.0;
  char parameter_delimiter = ',';
  char record_delimiter = ';';
  /// Keyed by DE number 1, 3, 5, ... in the order the entries occur.
  std::map<std::uint64_t, IgesDirectoryEntry> directory;
  /// The first 64 characters of each P record, keyed 1, 2, 3, ... in file order.
  std::map<std::uint64_t, std::string> parameter_lines;
  /// French notes about the Global section (a length unit not recognised), in order.
  std::vector<std::string> warnings;
};

/// The subordinate switch and the entity use flag of a status field.
struct IgesStatus {
  std::uint8_t subordinate = 0;
  std::uint8_t entity_use = 0;
  friend bool operator==(const IgesStatus&, const IgesStatus&) = default;
};

/// Splits decoded text (one char per byte) into an `IgesFile`. Lenient: unreadable fields read
/// as 0; the only failure is a file without any D record.
tl::expected<IgesFile, ImportError> parse_iges_sections(std::string_view text);

/// The parameters of one entity (the first is normally its type number).
std::vector<std::string> entity_parameters(const IgesFile& file, const IgesDirectoryEntry& entry);

/// Every parameter after the first, read as a real.
std::vector<double> parameter_reals(const std::vector<std::string>& parameters);

/// Splits free-format parameter data at `parameter_delimiter`, stopping at `record_delimiter`;
/// delimiters inside a Hollerith string (nH...) do not count. Fields are trimmed.
std::vector<std::string> split_iges_parameters(std::string_view text, char parameter_delimiter,
                                               char record_delimiter);

/// Reads an IGES real ("1.5D2", " -2.E-3 ", ".5", "inf"); anything else reads 0.0.
double parse_iges_real(std::string_view text);

/// Integer field `index` (from 0, eight columns each) of a directory record; 0 when unreadable.
std::int64_t iges_de_field(std::string_view record, std::size_t index);

/// Reads the eight-character status field of a directory entry.
IgesStatus parse_iges_status(std::string_view field);

/// Millimetres per unit for a Global unit flag; 1.0 for flags without a factor.
double iges_unit_factor(std::int64_t flag);

/// Millimetres per unit for a unit name of Global parameter 15 ("MM", "4HINCH", "m", ...), or
/// nothing for a name that is not one of the IGES unit names (the mile is not taken either).
std::optional<double> iges_unit_name_factor(std::string_view name);

/// True for the characters trimmed around IGES fields: bytes 09-0D, 20, 85 and A0.
bool is_iges_space(char c);

}  // namespace talvorn::io
