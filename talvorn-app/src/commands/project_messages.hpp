// The project reader's error texts as the user reads them: in French when the interface is
// French, the reader's own wording otherwise.
#pragma once

#include <string>
#include <string_view>

#include "talvorn/core/project.hpp"

namespace talvorn::app {

/// A message of the JSON reader in French ("expected value" gives "valeur attendue"); a message
/// it does not know stays as it is.
std::string french_json_message(std::string_view message);
/// "Fichier projet invalide : {message} (ligne L, colonne C)" in a French interface, with the
/// reader's message in French; `project_error_text` in an English one.
std::string project_error_message(const ProjectError& error);

}  // namespace talvorn::app
