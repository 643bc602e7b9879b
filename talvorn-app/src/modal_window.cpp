/*
 * Draws two drop-down rows that choose how natural modes are computed, writing the choices
 * straight into the application state. Both rows go through list_row, which runs the caller's
 * entries only while the list is open, and each entry reports a click that the caller turns into
 * an assignment. The captions are looked up again on each draw, so they follow the current
 * language.
 */
#include "modal_window.hpp"

#include <string>
#include <string_view>

#include <imgui.h>

#include "app_state.hpp"
#include "menus.hpp"
#include "oskelde/text.hpp"
#include "units.hpp"

namespace talvorn::app {
namespace {

/// A list row: its caption, then a drop-down under a fixed id; the box and its open entries are
/// recorded for the tests.
template <class Entries>
void list_row(std::string_view caption, const char* id, std::string_view preview,
              Entries&& entries) {
  oskelde::label(caption);
  ImGui::SameLine();
  // Both rows name their drop-down "##list"; the pushed id keeps them apart in ImGui and does not
  // change with the language.
  ImGui::PushID(id);
  const bool open = oskelde::begin_combo("##list", preview);
  note_drawn_entry(id, {}, true, false, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  // EndCombo may be called only after an opening that returned true, whereas PopID must run either
  // way.
  if (open) {
    entries();
    ImGui::EndCombo();
  }
  ImGui::PopID();
}

bool list_entry(std::string_view label, bool selected) {
  const bool picked = oskelde::combo_item(label, selected);
  note_drawn_entry(label, {}, true, selected, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  return picked;
}

}  // namespace

void modal_window_ui(AppState& app) {
  modal_supports_list(app);
  modal_method_list(app);
}

void modal_supports_list(AppState& app) {
  const std::string_view free = tr("Libre-libre (aucun)", "Free-free (none)");
  std::string preview(free);
  // The free-free caption stays unless modal_case names a case that is still in the model.
  if (app.modal_case) {
    if (const auto found = app.model.cases.find(*app.modal_case); found != app.model.cases.end()) {
      preview = found->second.name;
    }
  }
  list_row(tr("Appuis :", "Supports:"), "modal_bc", preview, [&] {
    if (list_entry(free, !app.modal_case)) app.modal_case.reset();
    for (const auto& [id, load_case] : app.model.cases) {
      // Two cases may bear the same name, so the case id, not the label, tells their entries
      // apart.
      ImGui::PushID(static_cast<int>(id));
      if (list_entry(load_case.name, app.modal_case == id)) app.modal_case = id;
      ImGui::PopID();
    }
  });
}

void modal_method_list(AppState& app) {
  const std::string_view dense = tr("Dense (petits modèles)", "Dense (small models)");
  const std::string_view sparse =
      tr("Itérative creuse (grands modèles)", "Sparse iterative (large models)");
  list_row(tr("Méthode :", "Method:"), "modal_method", app.sparse_modal ? sparse : dense, [&] {
    if (list_entry(dense, !app.sparse_modal)) app.sparse_modal = false;
    if (list_entry(sparse, app.sparse_modal)) app.sparse_modal = true;
  });
}

}  // namespace talvorn::app
