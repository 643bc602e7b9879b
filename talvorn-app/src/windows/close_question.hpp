// Closing the program without losing work: the question asked when the project has unsaved
// changes (save, don't save, cancel), and the save it starts before the window closes.
#pragma once

#include <cstdint>
#include <optional>

namespace talvorn::app {

struct AppState;

/// The three answers of the close question.
enum class CloseAnswer : std::uint8_t { Save, DontSave, Cancel };

/// The model differs from what was last opened, created or saved.
bool unsaved_changes(const AppState& app);
/// The window's close button, the desktop or File → Quit asked to close: the window closes at
/// the end of the frame, unless the project has unsaved changes and the run does not end by
/// itself (`AppState::automated`), in which case the question is shown first.
void ask_to_close(AppState& app);
/// A termination signal: the window closes at the end of the frame, without the question and
/// without saving (a signal never writes the user's file).
void close_without_question(AppState& app);
/// Carries out an answer: Save runs the project save (its dialog when the project has no file)
/// and closes once it is written; Don't save closes; Cancel keeps everything as it was.
void answer_close_question(AppState& app, CloseAnswer answer);
/// Each frame: a save dialog opened by the question and cancelled means the program stays open.
void follow_close_save(AppState& app);
/// The question's content (text and three buttons); `answer` is set when one is pressed.
void close_question_ui(std::optional<CloseAnswer>& answer);

}  // namespace talvorn::app
