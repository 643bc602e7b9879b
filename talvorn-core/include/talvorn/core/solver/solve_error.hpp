// Errors of the analyses, each with its French text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "talvorn/core/model.hpp"

namespace talvorn {

/// A segment to analyse has no section, or names one that does not exist.
struct MissingSection {
  Id segment = 0;
  friend bool operator==(const MissingSection&, const MissingSection&) = default;
};
/// A segment to analyse has no material of its own, or names one that does not exist.
struct MissingMaterial {
  Id segment = 0;
  friend bool operator==(const MissingMaterial&, const MissingMaterial&) = default;
};
/// The factorisation failed: the structure can move without deforming.
struct Mechanism {
  std::string case_name;
  friend bool operator==(const Mechanism&, const Mechanism&) = default;
};
/// The mesh was built from another revision of the model.
struct MeshOutOfDate {
  friend bool operator==(const MeshOutOfDate&, const MeshOutOfDate&) = default;
};
/// The modal analysis failed; `message` says why.
struct ModalFailed {
  std::string message;
  friend bool operator==(const ModalFailed&, const ModalFailed&) = default;
};
/// A segment to analyse has (nearly) coincident end nodes, so it has no axis.
struct ZeroLengthSegment {
  Id segment = 0;
  friend bool operator==(const ZeroLengthSegment&, const ZeroLengthSegment&) = default;
};
/// A segment to analyse names an end node that the model does not have.
struct MissingEndNode {
  Id segment = 0;
  friend bool operator==(const MissingEndNode&, const MissingEndNode&) = default;
};
/// A segment to analyse asks for more elements than the mesh ever makes.
struct TooManySubdivisions {
  Id segment = 0;
  std::uint32_t subdivisions = 0;
  friend bool operator==(const TooManySubdivisions&, const TooManySubdivisions&) = default;
};

/// A segment to analyse has a material whose values no analysis can use (a modulus, Poisson's
/// ratio, density or yield strength that is not a number, infinite, or outside its range).
struct InvalidMaterial {
  Id segment = 0;
  /// The material's name.
  std::string material;
  /// What is wrong, French: "E = 0 MPa (nombre positif attendu)".
  std::string reason;
  friend bool operator==(const InvalidMaterial&, const InvalidMaterial&) = default;
};
/// A segment to analyse has a section whose dimensions or properties are not usable (not a
/// number, infinite, zero or negative, or a shape that cannot exist).
struct InvalidSection {
  Id segment = 0;
  /// The section's name.
  std::string section;
  /// What is wrong, French: "épaisseur t = 30 mm plus grande que le rayon (21.2 mm)".
  std::string reason;
  friend bool operator==(const InvalidSection&, const InvalidSection&) = default;
};

/// A segment to analyse cannot be placed: an end node's coordinates or its orientation (roll
/// angle, reference vector) are not finite numbers.
struct InvalidGeometry {
  Id segment = 0;
  /// What is wrong, French: "vecteur de référence non fini (inf, 0, 1)".
  std::string reason;
  friend bool operator==(const InvalidGeometry&, const InvalidGeometry&) = default;
};

/// A segment to analyse is shorter than the model's tolerance: its stiffness would swamp the
/// rest of the frame and the analyses would call a sound frame a mechanism or give wrong modes.
struct SegmentTooShort {
  Id segment = 0;
  double length = 0.0;     ///< mm
  double tolerance = 0.0;  ///< mm
  friend bool operator==(const SegmentTooShort&, const SegmentTooShort&) = default;
};

/// The mesh has more elements than an analysis can hold in this machine's memory (or more than
/// any mesh is given); nothing was allocated for them.
struct MeshTooLarge {
  std::size_t elements = 0;
  std::size_t limit = 0;
  friend bool operator==(const MeshTooLarge&, const MeshTooLarge&) = default;
};

/// A segment to analyse has values that are each finite but out of any scale (1e308, or products
/// that overflow): its stiffness cannot be represented, which the factorisation would otherwise
/// report as a mechanism.
struct NonFiniteStiffness {
  Id segment = 0;
  /// The value most out of scale, French, with its unit: "E = 1e+308 MPa".
  std::string value;
  friend bool operator==(const NonFiniteStiffness&, const NonFiniteStiffness&) = default;
};

/// A step of an analysis could not get the memory it needs, or would not fit in what the process
/// may still take; nothing of it was kept.
struct OutOfMemory {
  /// The step, French, as it follows "pour": "la factorisation du cas « Latéral »".
  std::string task;
  /// Memory the step asked for, bytes.
  double bytes = 0.0;
  friend bool operator==(const OutOfMemory&, const OutOfMemory&) = default;
};

/// The caller asked the analysis to stop before it ended (the program is closing): it gives
/// nothing back, and nothing of it is meant for the user.
struct AnalysisStopped {
  friend bool operator==(const AnalysisStopped&, const AnalysisStopped&) = default;
};

using SolveError =
    std::variant<MissingSection, MissingMaterial, Mechanism, MeshOutOfDate, ModalFailed,
                 ZeroLengthSegment, MissingEndNode, TooManySubdivisions, InvalidMaterial,
                 InvalidSection, InvalidGeometry, SegmentTooShort, MeshTooLarge,
                 NonFiniteStiffness, OutOfMemory, AnalysisStopped>;

/// French text of an error, e.g. "Le segment 7 n'a pas de section affectée".
std::string solve_error_text(const SolveError& error);

/// The segment an element-preparation error names; nothing for the other errors.
std::optional<Id> solve_error_segment(const SolveError& error);

}  // namespace talvorn
