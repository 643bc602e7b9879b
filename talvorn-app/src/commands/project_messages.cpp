/*
 * Translates the JSON reader's English messages into French by matching their text. A message is
 * first looked up whole, then by its opening words, with the variable part carried over or
 * translated in turn by `french_kind`. Whatever matches nothing passes through unchanged, so a new
 * reader message shows in English rather than being lost. `project_error_message` applies this
 * only in a French interface and only to JSON errors, adding the position.
 */
#include "commands/project_messages.hpp"

#include <array>
#include <utility>
#include <variant>

#include "support/units.hpp"

namespace talvorn::app {
namespace {

/// What the reader expected or found, in French.
std::string french_kind(std::string_view kind) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> k_kinds{{
      {"a map", "un objet"},
      {"map", "un objet"},
      {"a string", "une chaîne"},
      {"a boolean", "un booléen"},
      {"a value", "une valeur"},
      {"a number", "un nombre"},
      {"an array", "un tableau"},
      {"an object", "un objet"},
      {"sequence", "un tableau"},
      {"unit", "null"},
      {"null", "null"},
      {"value", "une valeur"},
      {"f64", "un nombre"},
      {"string or map", "une chaîne ou un objet"},
      {"map with a single key", "un objet d'une seule clé"},
  }};
  // The exact names must be tried before the prefixes below: "string or map" also starts with
  // "string " and would otherwise become "la chaîne or map".
  for (const auto& [en, fr] : k_kinds) {
    if (kind == en) return std::string(fr);
  }
  // The value after the prefix is kept as the reader wrote it: "integer 5" gives "l'entier 5".
  if (kind.starts_with("string ")) return "la chaîne " + std::string(kind.substr(7));
  if (kind.starts_with("integer ")) return "l'entier " + std::string(kind.substr(8));
  if (kind.starts_with("floating point ")) return "le nombre " + std::string(kind.substr(15));
  return std::string(kind);
}

/// `message` starts with `prefix`: the rest, else none.
bool take_prefix(std::string_view& message, std::string_view prefix) {
  if (!message.starts_with(prefix)) return false;
  message.remove_prefix(prefix.size());
  return true;
}

/// "found, expected wanted" in French: "found, attendu wanted".
std::string french_found_expected(std::string_view rest) {
  // The separator is 11 characters long, which is the offset used below to reach the wanted part.
  // Without it the whole text is treated as a single kind.
  const std::size_t comma = rest.find(", expected ");
  if (comma == std::string_view::npos) return french_kind(rest);
  return french_kind(rest.substr(0, comma)) + ", attendu " +
         french_kind(rest.substr(comma + 11));
}

}  // namespace

std::string french_json_message(std::string_view message) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> k_whole{{
      {"expected value", "valeur attendue"},
      {"invalid number", "nombre invalide"},
      {"number out of range", "nombre hors limites"},
      {"control character in string", "caractère de contrôle dans une chaîne"},
      {"invalid escape", "séquence d'échappement invalide"},
      {"invalid unicode code point", "point de code Unicode invalide"},
      {"expected a numeric key", "clé numérique attendue"},
      {"invalid numeric key", "clé numérique invalide"},
      {"nesting too deep (128 levels or more)", "imbrication trop profonde (128 niveaux ou plus)"},
      {"expected `,` or `]`", "`,` ou `]` attendu"},
      {"expected `,` or `}`", "`,` ou `}` attendu"},
      {"expected a string key", "nom de champ entre guillemets attendu"},
      {"expected `:`", "`:` attendu"},
      {"trailing characters", "caractères en trop après le document"},
      {"EOF while parsing a value", "fin du texte au milieu d'une valeur"},
      {"invalid value: map, expected map with a single key",
       "valeur invalide : un objet, attendu un objet d'une seule clé"},
  }};
  for (const auto& [en, fr] : k_whole) {
    if (message == en) return std::string(fr);
  }
  std::string_view rest = message;
  // `take_prefix` shortens `rest` only when it matches, so each later test still sees the full
  // message.
  if (take_prefix(rest, "unexpected end of input while parsing ")) {
    return "fin du texte inattendue dans " + french_kind(rest);
  }
  if (take_prefix(rest, "duplicate field ")) return "champ " + std::string(rest) + " en double";
  if (take_prefix(rest, "duplicate key ")) return "clé " + std::string(rest) + " en double";
  if (take_prefix(rest, "missing field ")) return "champ " + std::string(rest) + " manquant";
  if (take_prefix(rest, "unknown field ")) return "champ " + std::string(rest) + " inconnu";
  // For example "invalid type: integer 5, expected a string" becomes "type invalide : l'entier 5,
  // attendu une chaîne".
  if (take_prefix(rest, "invalid type: ")) return "type invalide : " + french_found_expected(rest);
  if (take_prefix(rest, "invalid value: ")) {
    return "valeur invalide : " + french_found_expected(rest);
  }
  // The wanted part is copied as received, not translated. Without ", expected " the code falls
  // through to the final return.
  if (take_prefix(rest, "invalid length ")) {
    const std::size_t comma = rest.find(", expected ");
    if (comma != std::string_view::npos) {
      return "longueur " + std::string(rest.substr(0, comma)) + " invalide, attendu " +
             std::string(rest.substr(comma + 11));
    }
  }
  // Returns `message` and not `rest`, which may have lost its "invalid length " prefix by now.
  return std::string(message);
}

std::string project_error_message(const ProjectError& error) {
  if (english()) return project_error_text(error);
  // The other kinds of project error keep the wording of `project_error_text`, even in a French
  // interface.
  if (const auto* json = std::get_if<JsonError>(&error.error)) {
    std::string text = "Fichier projet invalide : " + french_json_message(json->message);
    if (json->line != 0) {
      text += " (ligne " + std::to_string(json->line) + ", colonne " +
              std::to_string(json->column) + ")";
    }
    return text;
  }
  return project_error_text(error);
}

}  // namespace talvorn::app
