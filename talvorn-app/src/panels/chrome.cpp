#include "panels/chrome.hpp"

#include <imgui.h>

#include "app_state.hpp"
#include "oskelde/fonts.hpp"
#include "oskelde/panels.hpp"
#include "oskelde/theme.hpp"
#include "oskelde/widgets.hpp"
#include "units.hpp"
#include "version.hpp"

namespace talvorn::app {

void menu_bar_ui(AppState&) {
  oskelde::brand_header(std::nullopt, "Talvorn", k_app_version);
  const std::string_view titles[][2] = {{"Fichier", "File"},
                                        {"Édition", "Edit"},
                                        {"Vue", "View"},
                                        {"Calcul", "Solve"},
                                        {"?", "?"}};
  for (const auto& title : titles) {
    const std::string label(tr(title[0], title[1]));
    if (ImGui::BeginMenu(label.c_str())) ImGui::EndMenu();
  }
}

void band_contents(AppState&) {}

void status_line(AppState& app) {
  const oskelde::Palette& palette = oskelde::current_palette();
  oskelde::styled_label(app.status, oskelde::FontId{12, oskelde::FontFamily::Proportional},
                        palette[oskelde::Role::TextSecondary]);
}

}  // namespace talvorn::app
