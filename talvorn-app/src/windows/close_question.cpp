#include "windows/close_question.hpp"

#include <atomic>
#include <memory>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "app_state.hpp"
#include "commands/file_commands.hpp"
#include "support/units.hpp"

namespace talvorn::app {
namespace {

/// Takes the road: the window closes at the end of the frame, or the model is replaced (the open
/// road shows its dialog; a project that then fails to open leaves the model as it is).
void take_road(AppState& app, ProjectRoad road) {
  switch (road) {
    case ProjectRoad::Close:
      app.windows.closing.close_now = true;
      return;
    case ProjectRoad::NewProject:
      new_project(app);
      return;
    case ProjectRoad::OpenProject:
      open_project(app);
      return;
  }
}

std::string_view question_text(ProjectRoad road) {
  switch (road) {
    case ProjectRoad::Close:
      return tr("Les enregistrer avant de quitter ?", "Save them before closing?");
    case ProjectRoad::NewProject:
      return tr("Les enregistrer avant de commencer un nouveau projet ?",
                "Save them before starting a new project?");
    case ProjectRoad::OpenProject:
      return tr("Les enregistrer avant d'ouvrir un autre projet ?",
                "Save them before opening another project?");
  }
  return {};
}

}  // namespace

void ask_before(AppState& app, ProjectRoad road) {
  ClosingState& closing = app.windows.closing;
  if (closing.question_open || closing.save_then_go_on || closing.go_on) {
    // One question at a time: closing takes over the road it stands before (a save under way
    // then closes the program once written); anything else waits for its answer.
    if (road == ProjectRoad::Close) closing.road = road;
    return;
  }
  if (app.automated || !unsaved_changes(app.doc)) {
    take_road(app, road);
    return;
  }
  closing.road = road;
  closing.question_open = true;
}

void close_without_question(AppState& app) {
  app.windows.closing.question_open = false;
  app.windows.closing.close_now = true;
}

void answer_close_question(AppState& app, CloseAnswer answer) {
  ClosingState& closing = app.windows.closing;
  closing.question_open = false;
  switch (answer) {
    case CloseAnswer::Cancel:
      return;
    case CloseAnswer::DontSave:
      closing.go_on = true;
      return;
    case CloseAnswer::Save:
      break;
  }
  std::optional<SaveRequest> request = project_save_request(app, false);
  if (!request) return;  // the project cannot be written: its error is shown, the road stops
  closing.save_then_go_on = true;
  if (request->path) {
    write_file(*app.platform, *request);
    return;
  }
  // No file yet: the save dialog asks for one. Its cancellation queues nothing, so it is noted
  // here for the next frames.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  closing.dialog_cancelled = cancelled;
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
  ClosingState& closing = app.windows.closing;
  if (closing.dialog_cancelled && closing.dialog_cancelled->load()) {
    closing.dialog_cancelled.reset();
    closing.save_then_go_on = false;
  }
  if (std::exchange(closing.go_on, false)) take_road(app, closing.road);
}

void close_question_ui(ProjectRoad road, std::optional<CloseAnswer>& answer) {
  ImGui::TextUnformatted(tr("Le projet a des modifications qui ne sont pas enregistrées.",
                            "The project has changes that are not saved.")
                             .data());
  ImGui::TextUnformatted(question_text(road).data());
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
