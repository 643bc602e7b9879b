// Leaving the project without losing work: the question asked before the run ends or the model is
// replaced (a new project, another project opened) while the project holds unsaved work (save,
// don't save, cancel), and the save it starts before the road goes on.
#pragma once

#include <cstdint>
#include <optional>

#include "windows/windows_record.hpp"

namespace talvorn::app {

struct AppState;

/// The three answers of the question.
enum class CloseAnswer : std::uint8_t { Save, DontSave, Cancel };

/// The road is asked for (File → New, File → Open… or Ctrl+O, File → Quit, the window's close
/// button or the desktop): it goes on at once when nothing is unsaved or the run ends by itself
/// (`AppState::automated`); otherwise the question is shown first. Closing takes over a question
/// or a save under way for another road; a new project or an open asked for meanwhile is ignored.
void ask_before(AppState& app, ProjectRoad road);
/// The close request: the window closes at the end of the frame, or the question comes first.
inline void ask_to_close(AppState& app) { ask_before(app, ProjectRoad::Close); }
/// A termination signal: the window closes at the end of the frame, without the question and
/// without saving (a signal never writes the user's file).
void close_without_question(AppState& app);
/// Carries out an answer: Save runs the project save (its dialog when the project has no file)
/// and the road goes on once it is written; Don't save goes on; Cancel keeps everything as it was.
void answer_close_question(AppState& app, CloseAnswer answer);
/// Each frame: a save dialog opened by the question and cancelled stops the road; a road free to
/// go on is taken (the close at the end of the frame, the new project, the open dialog).
void follow_close_save(AppState& app);
/// The question's content (text and three buttons) for the road it stands before; `answer` is
/// set when one is pressed.
void close_question_ui(ProjectRoad road, std::optional<CloseAnswer>& answer);

}  // namespace talvorn::app
