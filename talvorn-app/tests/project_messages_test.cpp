/*
 * Pins down how errors met while reading a project file become text for the user. A table of
 * English reader messages and their French forms goes through french_json_message alone, then
 * whole ProjectError values go through project_error_message, whose answer follows the language
 * flag set just before the call. In French it adds a prefix and a position to the translated
 * reason; in English it gives the same text as project_error_text.
 */
#include "commands/project_messages.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "support/units.hpp"

namespace talvorn::app {
namespace {

TEST(ProjectMessages, TheReadersMessagesInFrench) {
  const std::pair<const char*, const char*> cases[] = {
      {"expected value", "valeur attendue"},
      {"trailing characters", "caractères en trop après le document"},
      {"unexpected end of input while parsing an object", "fin du texte inattendue dans un objet"},
      {"duplicate field `nodes`", "champ `nodes` en double"},
      {"duplicate key `1`", "clé `1` en double"},
      {"missing field `format_version`", "champ `format_version` manquant"},
      {"invalid type: string \"abc\", expected f64",
       "type invalide : la chaîne \"abc\", attendu un nombre"},
      {"invalid type: integer `3`, expected a map", "type invalide : l'entier `3`, attendu un objet"},
      {"invalid value: floating point `-1.5`, expected a positive length",
       "valeur invalide : le nombre `-1.5`, attendu a positive length"},
      {"invalid length 2, expected an array of 3", "longueur 2 invalide, attendu an array of 3"},
      // A message of its own stays as it is.
      {"compteur next_id 5 trop grand (au plus 4)", "compteur next_id 5 trop grand (au plus 4)"},
  };
  // Quoted values pass through unchanged, and so does an expectation with no translation:
  // "expected a positive length" becomes "attendu a positive length".
  for (const auto& [english, french] : cases) {
    SCOPED_TRACE(english);
    EXPECT_EQ(french_json_message(english), french);
  }
}

TEST(ProjectMessages, LineAndColumnAreKeptInBothLanguages) {
  testing::ScopedFlags flags;
  const ProjectError error{JsonError{"expected `:`", 4, 17}};
  set_language_flag(0);
  EXPECT_EQ(project_error_message(error),
            "Fichier projet invalide : `:` attendu (ligne 4, colonne 17)");
  EXPECT_EQ(project_error_message(ProjectError{JsonError{"missing field `nodes`", 0, 0}}),
            "Fichier projet invalide : champ `nodes` manquant");
  EXPECT_EQ(project_error_message(ProjectError{UnsupportedVersion{3, 2}}),
            "Version de fichier 3 non prise en charge (max 2)");
  set_language_flag(1);
  EXPECT_EQ(project_error_message(error), project_error_text(error));
  EXPECT_NE(project_error_message(error).find("line 4 column 17"), std::string::npos);
}

}  // namespace
}  // namespace talvorn::app
