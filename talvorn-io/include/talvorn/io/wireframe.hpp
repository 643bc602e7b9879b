// The neutral result of a CAD geometry import (curves in mm, isolated points, what was not taken)
// and the entry point that picks the reader from the file name's extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "talvorn/core/model.hpp"

namespace talvorn::io {

/// A point or vector x, y, z; points in mm.
using Point3 = talvorn::Vec3;

/// Straight segment from `a` to `b` (mm).
struct Line {
  Point3 a{};
  Point3 b{};
  friend bool operator==(const Line&, const Line&) = default;
};

/// Circular arc: the point at angle t is center + radius·cos t·x_axis + radius·sin t·(normal ×
/// x_axis). Angles in radians; `end` may be below `start` (traced the other way); a full circle has
/// end − start = 2π. `normal` and `x_axis` are unit vectors.
struct Arc {
  Point3 center{};
  Point3 normal{0.0, 0.0, 1.0};
  Point3 x_axis{1.0, 0.0, 0.0};
  double radius = 0.0;  ///< mm
  double start = 0.0;   ///< rad
  double end = 0.0;     ///< rad
  friend bool operator==(const Arc&, const Arc&) = default;
};

/// Rational B-spline curve traced from `t_start` to `t_end`. One weight per control point, at
/// least (control points + degree + 1) knots; defined on [knots[degree], knots[control points]].
struct Nurbs {
  unsigned degree = 0;
  double t_start = 0.0;
  double t_end = 0.0;
  std::vector<Point3> control_points;  ///< mm
  std::vector<double> weights;
  std::vector<double> knots;
  friend bool operator==(const Nurbs&, const Nurbs&) = default;
};

/// Open chain through the points in order (mm).
struct Polyline {
  std::vector<Point3> points;
  friend bool operator==(const Polyline&, const Polyline&) = default;
};

/// One imported curve, in millimetres.
using Curve = std::variant<Line, Arc, Nurbs, Polyline>;

/// The successful result of an import.
struct ImportedWireframe {
  /// Every converted curve, in the order the reader met them.
  std::vector<Curve> curves;
  /// Isolated points (not curve ends), mm, in reading order.
  std::vector<Point3> points;
  /// (label, count) per kind of entity met and neither converted nor ignored; sorted by label in
  /// ascending byte order, labels unique.
  std::vector<std::pair<std::string, std::size_t>> unsupported;
  /// French messages (UTF-8) about entities not converted, in order, plus reader-level notes.
  std::vector<std::string> warnings;
  /// Curves set aside because they belong to faces, surfaces or solids.
  std::size_t skipped_surface_curves = 0;
  friend bool operator==(const ImportedWireframe&, const ImportedWireframe&) = default;
};

/// Whether every coordinate, radius, angle, weight, knot and parameter of the curve is finite: a
/// curve that is not would put joints at NaN or infinity.
bool curve_is_finite(const Curve& curve);

/// The failure of an import. `detail` is the carried value: the operating-system message for
/// `Io`, the lower-cased extension for `UnsupportedFormat`, the reader's message for `Invalid`.
struct ImportError {
  enum class Kind { Io, UnsupportedFormat, Invalid };
  Kind kind = Kind::Invalid;
  std::string detail;
  friend bool operator==(const ImportError&, const ImportError&) = default;
};

/// The French display of an import error, such as "Fichier invalide : …" (UTF-8).
std::string import_error_text(const ImportError& error);

/// Shorthand for the `Invalid` error of a reader.
inline ImportError invalid_file(std::string message) {
  return ImportError{ImportError::Kind::Invalid, std::move(message)};
}

/// What an extension names.
struct CadFormat {
  enum class Kind { Step, Iges, Other };
  Kind kind = Kind::Other;
  /// The lower-cased extension, for `Other` only.
  std::string other;
  friend bool operator==(const CadFormat&, const CadFormat&) = default;
};

/// Text decoded one character per byte (ISO 8859-1). It is held in a std::string whose every
/// char is one character with the byte's value as code point, so that readers index characters
/// directly (fixed columns, one-character look-ahead). Never fails.
std::string decode_latin1(std::span<const std::uint8_t> bytes);

/// The same text re-encoded as UTF-8, for showing file content in a message.
std::string latin1_to_utf8(std::string_view latin1);

/// Classifies an extension: only ASCII A to Z are lower-cased; "step"/"stp" are STEP,
/// "iges"/"igs" are IGES, anything else is `Other` with the lower-cased text.
CadFormat classify_extension(std::string_view extension);

/// Imports a whole file: `file_name` is the last path component (its extension picks the
/// reader), `bytes` the whole file. The readers' results and errors are returned unchanged.
tl::expected<ImportedWireframe, ImportError> import_file(std::string_view file_name,
                                                         std::span<const std::uint8_t> bytes);

}  // namespace talvorn::io
