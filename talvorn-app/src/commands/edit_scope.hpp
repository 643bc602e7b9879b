// What an editing command reaches: the document it changes with its undo history, the
// viewport's record (selection, tool, camera, drag in progress) and the status line.
#pragma once

#include <string>

#include "commands/document.hpp"
#include "viewport/viewport_record.hpp"

namespace talvorn::app {

struct EditScope {
  DocumentRecord& doc;
  ViewportRecord& viewport;
  std::string& status;
};

}  // namespace talvorn::app
