/*
 * Draws the study tab: the monitored sensors, the configurations with their deactivated segments,
 * and the controls that start a study and open its windows. Deletions and the requests of the
 * configuration groups are only recorded while the lists are drawn and are carried out after each
 * loop, because the loops still index the vectors. Adding, deleting and filling push an undo state
 * before they touch the model. Edits set one shared flag, which raises the model's revision once,
 * before the study can be started further down.
 */
#include <fmt/format.h>
#include <imgui.h>

#include <optional>

#include "panels/panel_scope.hpp"
#include "jobs/jobs.hpp"
#include "oskelde/layout.hpp"
#include "oskelde/text.hpp"
#include "oskelde/theme.hpp"
#include "oskelde/widgets.hpp"
#include "panels/left_items.hpp"
#include "panels/left_tabs.hpp"
#include "commands/undo.hpp"
#include "support/units.hpp"

namespace talvorn::app {
namespace {

// Each configuration doubles the number of combinations, so 12 already mean 4096 solves per load
// case. The tooltip of the add button spells the number out and has to change with it.
constexpr std::size_t k_max_configurations = 12;

oskelde::Color32 weak_color() {
  return oskelde::text_color_alpha(oskelde::current_palette(), 130);
}

// Wraps, unlike the helper of the same name for the study windows, because the hints here are
// whole sentences in a narrow panel.
void weak(std::string_view text) { oskelde::label_wrapped(text, weak_color()); }

/// Width of a plain button with this text, pixels.
float button_width(std::string_view text) {
  // Measures the text after display_text, as it will be shown, and leaves out any part after a
  // double hash, which ImGui treats as identifier only.
  const std::string shown = oskelde::display_text(text);
  return ImGui::CalcTextSize(shown.c_str(), nullptr, true).x +
         2.0F * ImGui::GetStyle().FramePadding.x;
}

/// Before an item of `width` pixels that follows another in a wrapping row: on the same line when
/// it still fits before the right edge of the area, else at the start of the next line.
void wrap_before(float width, float right) {
  // SameLine puts the cursor where the item would start, spacing included, and NewLine takes that
  // back. With the cursor at 210 and an edge at 300, an item of 90 pixels stays and one of 100
  // wraps.
  ImGui::SameLine();
  if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
}

// Screen coordinates, as wrap_before compares them with the cursor's screen position.
float area_right() { return ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x; }

/// A button that does nothing while disabled; the tooltip that matches its state. `key` names
/// it among the pane's items.
bool gated_button(std::string_view text, bool enabled, std::string_view tip_enabled,
                  std::string_view tip_disabled, const std::string& key) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = oskelde::button(text);
  ImGui::EndDisabled();
  note_left_panel_item(key);
  const std::string_view tip = enabled ? tip_enabled : tip_disabled;
  // ImGui reports no hover for a disabled item unless asked, and the flag is what lets the tooltip
  // explain why the button is off. An empty text shows no tooltip.
  if (!tip.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    oskelde::tooltip(tip);
  }
  return clicked && enabled;
}

/// What the configuration groups asked for in this frame.
struct ConfigurationRequests {
  // Each request holds the index of a group as numbered while drawing, so fill and show must be
  // corrected if a removal is carried out first.
  std::optional<std::size_t> remove;
  std::optional<std::size_t> fill;
  std::optional<std::size_t> show;
};

/// The body of configuration `i`'s group: its name and delete button, then its count and the
/// buttons that fill it from the selection and show it. Only records what was asked.
void configuration_row_ui(Configuration& c, std::size_t i, bool have_selection, bool& changed,
                          ConfigurationRequests& requests) {
  ImGui::SetNextItemWidth(150);
  // The name is edited in place in the model, which is why only this control sets the changed flag
  // here; the other three leave a request.
  if (oskelde::input_text("##config_name", c.name)) changed = true;
  note_left_panel_item(fmt::format("study:config_name:{}", i));
  ImGui::SameLine();
  if (oskelde::small_button("✖")) requests.remove = i;
  note_left_panel_item(fmt::format("study:config_delete:{}", i));

  const float right = area_right();
  // On the baseline of the button that follows it on the line.
  ImGui::AlignTextToFramePadding();
  oskelde::label(fmt::format(fmt::runtime(tr("{} segments désactivés", "{} segments deactivated")),
                             c.deactivated.size()),
                 weak_color());
  const std::string_view fill = tr("↥ Depuis la sélection", "↥ From selection");
  wrap_before(button_width(fill), right);
  if (gated_button(fill, have_selection,
                   tr("Remplacer le contenu de la configuration par les segments sélectionnés",
                      "Replace the configuration's content with the selected segments"),
                   {}, fmt::format("study:config_fill:{}", i))) {
    requests.fill = i;
  }
  const std::string_view show = tr("👁 Voir", "👁 Show");
  wrap_before(button_width(show), right);
  if (gated_button(show, !c.deactivated.empty(),
                   tr("Sélectionner ces segments dans la vue", "Select those segments in the view"),
                   {}, fmt::format("study:config_show:{}", i))) {
    requests.show = i;
  }
}

/// The grouped-section frame: 6 points inside, the theme's border for things one does not click.
oskelde::Frame group_frame() {
  oskelde::Frame frame;
  frame.margin_left = frame.margin_right = frame.margin_top = frame.margin_bottom = 6;
  // A transparent fill leaves the panel's background visible, so only the border marks the group.
  frame.fill = oskelde::Color32{0, 0, 0, 0};
  frame.stroke_width = 1;
  frame.stroke = oskelde::current_palette()[oskelde::Role::Border];
  frame.corner_radius = ImGui::GetStyle().FrameRounding;
  return frame;
}

}  // namespace

void study_tab_ui(const PanelScope& scope) {
  Model& model = scope.doc.model;
  bool changed = false;

  oskelde::section_title(tr("Capteurs", "Sensors"));
  weak(tr("Nœuds surveillés : après un calcul, leurs déplacements et contraintes sont relevés cas "
          "par cas.",
          "Monitored joints: after a solve, their displacements and stresses are tabulated case "
          "by case."));
  const bool sensor_tool = std::holds_alternative<tool::Sensor>(scope.viewport.view.tool);
  // As wide as its text, so that the Readings button stays beside it on the row.
  const std::string_view sensor_text = tr("➕ Capteur (clic nœud)", "➕ Sensor (click a joint)");
  const std::string shown = oskelde::display_text(sensor_text);
  // A row centres the toggle's text on the button's beside it.
  oskelde::row([&] {
    if (oskelde::selectable(sensor_text, sensor_tool, 0,
                            ImVec2(ImGui::CalcTextSize(shown.c_str()).x, 0))) {
      // The entry works as a toggle: clicking it while the sensor tool is active goes back to the
      // selection tool.
      scope.viewport.view.tool = sensor_tool ? Tool{tool::Select{}} : Tool{tool::Sensor{}};
    }
    note_left_panel_item("study:sensor_tool");
    // Needs both a sensor and solve results, since without either there would be nothing to
    // tabulate.
    if (gated_button(tr("📋 Relevés", "📋 Readings"), !model.sensors.empty() && scope.doc.results,
                     tr("Tableau des valeurs relevées aux capteurs, cas par cas",
                        "Table of the sensor readings, case by case"),
                     {}, "study:readings")) {
      scope.windows.sensor_readings_open = true;
    }
  });
  // Erasing inside the loop would shift the sensors still to be drawn, so only the index is kept
  // until the loop is over.
  std::optional<std::size_t> remove_sensor;
  for (std::size_t i = 0; i < model.sensors.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    ImGui::SetNextItemWidth(150);
    if (oskelde::input_text("##sensor_name", model.sensors[i].name)) changed = true;
    note_left_panel_item(fmt::format("study:sensor_name:{}", i));
    ImGui::SameLine();
    oskelde::label(fmt::format("{} {}", tr("nœud", "joint"), model.sensors[i].node), weak_color());
    ImGui::SameLine();
    if (oskelde::small_button("✖")) remove_sensor = i;
    note_left_panel_item(fmt::format("study:sensor_delete:{}", i));
    ImGui::PopID();
  }
  if (remove_sensor) {
    push_undo(scope);
    model.sensors.erase(model.sensors.begin() + static_cast<std::ptrdiff_t>(*remove_sensor));
    changed = true;
  }
  // Tested after the deletion, so the note appears in the same frame in which the last sensor
  // goes.
  if (model.sensors.empty()) {
    weak(tr("Aucun capteur.", "No sensor."));
    note_left_panel_item("study:no_sensor");
  }
  ImGui::Separator();

  oskelde::section_title("Configurations");
  weak(tr("Chaque configuration désactive un jeu de segments. L'étude calcule toutes leurs "
          "combinaisons, configuration de base comprise.",
          "Each configuration deactivates a set of segments. The study solves every combination "
          "of them, base configuration included."));
  const std::size_t n = model.configurations.size();
  if (gated_button("➕ Configuration", n < k_max_configurations, {},
                   tr("12 configurations au maximum", "12 configurations at most"),
                   "study:add_configuration")) {
    push_undo(scope);
    // The new configuration takes over the current selection, which may be empty, and is numbered
    // from the count before it: with two present it becomes Config 3.
    model.configurations.push_back(
        Configuration{fmt::format("Config {}", n + 1), scope.viewport.view.selected_segments});
    changed = true;
  }
  ImGui::SameLine();
  // Each configuration is either applied or not, so three give 8 combinations. The clamp bounds
  // the shift even if the model holds more configurations than the button allows.
  const std::size_t combinations = std::size_t{1} << std::min(n, k_max_configurations);
  oskelde::label(fmt::format(fmt::runtime(tr("{} combinaisons", "{} combinations")), combinations),
                 weak_color());

  // A copy, so all groups of this frame and the fill below work from one set even if the selection
  // is replaced afterwards.
  const std::set<Id> selection = scope.viewport.view.selected_segments;
  ConfigurationRequests requests;
  for (std::size_t i = 0; i < model.configurations.size(); ++i) {
    // The offset keeps these identifiers apart from those of the first thousand sensor rows, which
    // have a delete button with the same label.
    ImGui::PushID(static_cast<int>(1000 + i));
    const oskelde::Response frame = oskelde::show_frame(group_frame(), [&] {
      configuration_row_ui(model.configurations[i], i, !selection.empty(), changed, requests);
    });
    note_left_panel_item(fmt::format("study:config:{}", i), frame.min, frame.max);
    ImGui::PopID();
  }
  // Removal comes first, and the other two requests are then adapted to the shortened list.
  if (requests.remove) {
    push_undo(scope);
    model.configurations.erase(model.configurations.begin() +
                               static_cast<std::ptrdiff_t>(*requests.remove));
    changed = true;
    // The removal is set here, so an empty request cannot match it. A request aimed at the deleted
    // group has lost its target, and both are dropped.
    if (requests.fill == requests.remove || requests.show == requests.remove) {
      requests.fill.reset();
      requests.show.reset();
    } else {
      // The rows after the deleted one moved up by one.
      for (auto* at : {&requests.fill, &requests.show}) {
        // After removing group 1, a request for group 3 becomes 2, while one for group 0 stays.
        // The two stars reach through the pointer and then the optional.
        if (*at && **at > *requests.remove) --**at;
      }
    }
  }
  if (requests.fill && *requests.fill < model.configurations.size()) {
    push_undo(scope);
    model.configurations[*requests.fill].deactivated = selection;
    changed = true;
  }
  if (requests.show && *requests.show < model.configurations.size()) {
    // Only the view's selection changes, so neither an undo state nor a new revision is needed.
    scope.viewport.view.selected_segments = model.configurations[*requests.show].deactivated;
  }
  // One step however many edits the frame brought, and ahead of run_study, so a study started in
  // this frame already works on the edited model.
  if (changed) ++model.revision;
  ImGui::Separator();

  // Counted again from the list as it now stands, because an addition or removal above may have
  // changed it. Three configurations and two checked cases announce 8 × 2 = 16 solves.
  const std::size_t solves_per_case = std::size_t{1}
                                      << std::min(model.configurations.size(), k_max_configurations);
  std::size_t checked = 0;
  for (const auto& [id, lc] : model.cases) checked += lc.enabled ? 1 : 0;
  const bool running = job_running(scope.jobs);
  // Blocked while a job is running or no case is checked. The formatted tooltip is a temporary
  // string that lives until the call returns, which is long enough for the view passed in.
  if (gated_button(tr("▶ Calculer toutes les combinaisons", "▶ Solve every combination"),
                   checked > 0 && !running,
                   fmt::format(fmt::runtime(tr("{} résolutions (combinaisons × cas cochés)",
                                               "{} solves (combinations × checked cases)")),
                               solves_per_case * checked),
                   {}, "study:solve")) {
    run_study(scope.job_scope());
  }
  if (scope.doc.study_results) {
    const float right = area_right();
    if (oskelde::button(tr("📊 Tableau de synthèse", "📊 Summary table"))) {
      scope.windows.study_summary_open = true;
    }
    note_left_panel_item("study:summary");
    const std::string_view tradeoff = tr("📈 Compromis masse / capteurs", "📈 Mass / sensor trade-off");
    // Puts the second button under the first when the panel is too narrow for both.
    wrap_before(button_width(tradeoff), right);
    if (gated_button(tradeoff, !model.sensors.empty(),
                     tr("Un graphique par cas de charge et par capteur : masse gagnée en abscisse, "
                        "écart au capteur en %, un point par configuration",
                        "One chart per load case and per sensor: mass saved on X, sensor "
                        "difference in % on Y, one point per configuration"),
                     tr("Demande au moins un capteur", "Needs at least one sensor"),
                     "study:tradeoff")) {
      scope.windows.tradeoff_open = true;
    }
  }
  if (running) job_progress_bar(scope.jobs.progress);
  if (checked == 0) {
    oskelde::label_wrapped(tr("Aucun cas coché — rien à comparer.",
                              "No case checked — nothing to compare."),
                           oskelde::Color32{220, 140, 30, 255});
    note_left_panel_item("study:no_case");
  }
}

}  // namespace talvorn::app
