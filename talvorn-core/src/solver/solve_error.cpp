/*
 * Turns a solver error into what the user is shown: a French sentence, and the segment to point at
 * when the error names one. Both functions visit the same variant through a set of lambdas chosen
 * by error type. The static analysis calls both when preparing the elements fails.
 */
#include "talvorn/core/solver/solve_error.hpp"

#include <fmt/format.h>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/solver/memory_room.hpp"

namespace talvorn {
namespace {

// Merges several lambdas into one callable by inheriting from each; the using-declaration puts
// their call operators in one overload set, without which a call would be ambiguous.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduces the base types from the lambdas in the braces.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// With no catch-all here, an error type added to the variant without its own lambda fails to
// compile.
std::string solve_error_text(const SolveError& error) {
  return std::visit(
      Overloaded{
          [](const MissingSection& e) {
            return fmt::format("Le segment {} n'a pas de section affectée", e.segment);
          },
          [](const MissingMaterial& e) {
            return fmt::format("Le segment {} n'a pas de matériau affecté", e.segment);
          },
          [](const Mechanism& e) {
            return fmt::format(
                "Structure mal contrainte (mécanisme) dans le cas « {} » — vérifier les appuis "
                "et les segments désactivés",
                e.case_name);
          },
          [](const MeshOutOfDate&) {
            // Wrapped because `std::visit` needs one return type from every lambda, and
            // `fmt::format` gives a `std::string`.
            return std::string("Le maillage ne correspond pas à la révision du modèle");
          },
          [](const ModalFailed& e) { return fmt::format("Analyse modale : {}", e.message); },
          [](const ZeroLengthSegment& e) {
            return fmt::format("Le segment {} a une longueur nulle (extrémités confondues)",
                               e.segment);
          },
          [](const MissingEndNode& e) {
            return fmt::format("Le segment {} a un nœud d'extrémité inexistant", e.segment);
          },
          [](const TooManySubdivisions& e) {
            // The limit comes from a constant, whereas the mesh-size error below carries its own.
            return fmt::format("Le segment {} a trop de subdivisions ({}, au plus {})", e.segment,
                               e.subdivisions, k_max_subdivisions);
          },
          [](const InvalidMaterial& e) {
            return fmt::format("Le segment {} a un matériau invalide (« {} ») : {}", e.segment,
                               e.material, e.reason);
          },
          [](const InvalidSection& e) {
            return fmt::format("Le segment {} a une section invalide (« {} ») : {}", e.segment,
                               e.section, e.reason);
          },
          [](const InvalidGeometry& e) {
            return fmt::format("Le segment {} a une géométrie invalide : {}", e.segment, e.reason);
          },
          [](const MeshTooLarge& e) {
            return fmt::format(
                "Maillage trop grand : {} éléments pour au plus {} — réduire les subdivisions des "
                "segments",
                e.elements, e.limit);
          },
          [](const NonFiniteStiffness& e) {
            // `value` goes in as a whole phrase, such as "E = 1e+308 MPa", which "hors d'échelle"
            // then qualifies.
            return fmt::format(
                "Le segment {} a une rigidité non représentable : {} hors d'échelle — corriger "
                "cette valeur",
                e.segment, e.value);
          },
          [](const OutOfMemory& e) {
            // `task` has to be a noun phrase with its article, as in "la factorisation du cas « X
            // »", to read well after "pour".
            return fmt::format("mémoire insuffisante pour {} : {} Mo demandés", e.task,
                               megabytes_asked(e.bytes));
          },
          [](const SegmentTooShort& e) {
            return fmt::format(
                "Le segment {} est trop court ({} mm, sous la tolérance de {} mm) — fusionner ses "
                "nœuds",
                e.segment, e.length, e.tolerance);
          },
          [](const AnalysisStopped&) { return std::string("Analyse arrêtée avant la fin"); },
      },
      error);
}

// The generic lambda takes only the types not listed, since an exact non-template match wins: a
// mechanism or a memory shortage gives nothing. A new error type that holds a segment therefore
// compiles without a line here, but its segment is not returned. The return types are spelled out
// because `std::nullopt` alone would deduce a different one.
std::optional<Id> solve_error_segment(const SolveError& error) {
  return std::visit(Overloaded{
                        [](const MissingSection& e) -> std::optional<Id> { return e.segment; },
                        [](const MissingMaterial& e) -> std::optional<Id> { return e.segment; },
                        [](const ZeroLengthSegment& e) -> std::optional<Id> { return e.segment; },
                        [](const MissingEndNode& e) -> std::optional<Id> { return e.segment; },
                        [](const TooManySubdivisions& e) -> std::optional<Id> { return e.segment; },
                        [](const InvalidMaterial& e) -> std::optional<Id> { return e.segment; },
                        [](const InvalidSection& e) -> std::optional<Id> { return e.segment; },
                        [](const InvalidGeometry& e) -> std::optional<Id> { return e.segment; },
                        [](const SegmentTooShort& e) -> std::optional<Id> { return e.segment; },
                        [](const NonFiniteStiffness& e) -> std::optional<Id> { return e.segment; },
                        [](const auto&) -> std::optional<Id> { return std::nullopt; },
                    },
                    error);
}

}  // namespace talvorn
