#include "windows/close_question.hpp"

#include <atomic>
#include <memory>

#include <imgui.h>

#include "app_state.hpp"
#include "commands/file_commands.hpp"
#include "support/units.hpp"

namespace talvorn::app {

bool unsaved_changes(const AppState& app) {
  return app.doc.model.revision != app.doc.saved_revision;
}

void ask_to_close(AppState& app) {
  if (app.windows.closing.save_then_close) return;  // a save for closing is already under way
  if (app.automated || !unsaved_changes(app)) {
    app.windows.closing.close_now = true;
    return;
  }
  app.windows.closing.question_open = true;
}

void close_without_question(AppState& app) {
  app.windows.closing.question_open = false;
  app.windows.closing.close_now = true;
}

void answer_close_question(AppState& app, CloseAnswer answer) {
  app.windows.closing.question_open = false;
  switch (answer) {
    case CloseAnswer::Cancel:
      return;
    case CloseAnswer::DontSave:
      app.windows.closing.close_now = true;
      return;
    case CloseAnswer::Save:
      break;
  }
  std::optional<SaveRequest> request = project_save_request(app, false);
  if (!request) return;  // the project cannot be written: its error is shown, nothing closes
  app.windows.closing.save_then_close = true;
  if (request->path) {
    write_file(*app.platform, *request);
    return;
  }
  // No file yet: the save dialog asks for one. Its cancellation queues nothing, so it is noted
  // here for the next frames.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  app.windows.closing.dialog_cancelled = cancelled;
  auto kept = std::make_shared<SaveRequest>(std::move(*request));
  PlatformServices& platform = *app.platform;
  platform.begin_save_dialog(kept->file_name, kept->filters, kept->start_dir,
                             [&platform, kept, cancelled](std::optional<std::string> path) {
                               if (!path) {
                                 cancelled->store(true);
                                 request_repaint();
                                 return;
                               }
                               kept->path = std::move(*path);
                               write_file(platform, *kept);
                             });
}

void follow_close_save(AppState& app) {
  if (app.windows.closing.dialog_cancelled && app.windows.closing.dialog_cancelled->load()) {
    app.windows.closing.dialog_cancelled.reset();
    app.windows.closing.save_then_close = false;
  }
}

void close_question_ui(std::optional<CloseAnswer>& answer) {
  ImGui::TextUnformatted(tr("Le projet a des modifications qui ne sont pas enregistrées.",
                            "The project has changes that are not saved.")
                             .data());
  ImGui::TextUnformatted(tr("Les enregistrer avant de quitter ?", "Save them before closing?")
                             .data());
  ImGui::Spacing();
  if (ImGui::Button(tr("Enregistrer", "Save").data())) answer = CloseAnswer::Save;
  ImGui::SameLine();
  if (ImGui::Button(tr("Ne pas enregistrer", "Don't save").data())) answer = CloseAnswer::DontSave;
  ImGui::SameLine();
  if (ImGui::Button(tr("Annuler", "Cancel").data()) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
    answer = CloseAnswer::Cancel;
  }
}

}  // namespace talvorn::app
