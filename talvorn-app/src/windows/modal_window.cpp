/*
 * Builds the content and placement of the window that sets up a modal analysis, starts it and
 * lists the frequencies found, redrawn from the application state on each call. The drop-downs
 * write their choice straight into the document and the job settings, and the degree-of-freedom
 * count, the size check and the run buttons read it back further down in the same pass, so the
 * rows must come first. The results block then reads the modal result held by the document and
 * lists it only while it still matches the model.
 */
#include "windows/modal_window.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "app_state.hpp"
#include "jobs/jobs.hpp"
#include "panels/menus.hpp"
#include "oskelde/layout.hpp"
#include "oskelde/text.hpp"
#include "oskelde/theme.hpp"
#include "talvorn/core/solver/modal.hpp"
#include "support/units.hpp"
#include "viewport/legend.hpp"

namespace talvorn::app {
namespace {

constexpr oskelde::Color32 k_warning = oskelde::rgb(0xE6A028);

oskelde::Color32 weak() { return oskelde::current_palette()[oskelde::Role::TextWeak]; }

// Null stands both for "no case chosen" and for a chosen id that the model no longer holds, so a
// deleted case reads as free-free. The pointer aims into the model's own map: use it within the
// frame and do not keep it.
const LoadCase* supports_case(const AppState& app) {
  if (!app.doc.modal_case) return nullptr;
  const auto found = app.doc.model.cases.find(*app.doc.modal_case);
  return found != app.doc.model.cases.end() ? &found->second : nullptr;
}

// A job counts as running while its receiver is held. Solves and studies count too, so they also
// block the Compute button.
bool any_job_running(const AppState& app) {
  return app.jobs.solve_rx.has_value() || app.jobs.study_rx.has_value() ||
         app.jobs.modal_rx.has_value();
}

// The lists' boxes and open entries are recorded like menu entries, so tests can click them.
void note_item(std::string_view label, bool selected) {
  // Takes the rectangle of the last item submitted, so it must directly follow the widget it
  // records.
  note_drawn_entry(label, {}, true, selected, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

bool list_entry(std::string_view label, bool selected) {
  const bool picked = oskelde::combo_item(label, selected);
  note_item(label, selected);
  return picked;
}

// The label texts come from functions because each is used twice, to draw its own row and to
// measure the column for both rows; the two uses must agree.
std::string_view supports_text() { return tr("Appuis :", "Supports:"); }
std::string_view method_text() { return tr("Méthode :", "Method:"); }

/// The label of a drop-down's row, then the room that brings the drop-down to the column where
/// the other row's drop-down starts, so that the two line up.
void combo_label(std::string_view text) {
  const auto width = [](std::string_view t) {
    return ImGui::CalcTextSize(oskelde::display_text(t).c_str()).x;
  };
  oskelde::label(text);
  // The wider label sets the column and gets no extra room. CalcTextSize measures pixels while the
  // space is given in points, hence the division: with a column of 90 px, a text of 60 px and 1.5
  // pixels per point, the gap is 20 points.
  const float column = std::max(width(supports_text()), width(method_text()));
  const float ppp = oskelde::pixels_per_point(ImGui::GetCurrentContext());
  if (column > width(text)) oskelde::space((column - width(text)) / ppp);
}

void supports_row(AppState& app) {
  oskelde::row([&] {
    combo_label(supports_text());
    const std::string free_free(tr("Libre-libre (aucun)", "Free-free (none)"));
    // Read once before the list is drawn, so a click changes the document now and the highlighted
    // entry on the next frame.
    const LoadCase* current = supports_case(app);
    oskelde::next_in_row();
    const bool open =
        oskelde::begin_combo("##modal_bc", current != nullptr ? current->name : free_free);
    // Recorded whether or not the list is open, and before any entry becomes the last item.
    note_item("modal_bc", false);
    if (open) {
      if (list_entry(free_free, current == nullptr)) app.doc.modal_case.reset();
      for (const auto& [id, load_case] : app.doc.model.cases) {
        // Case names may repeat; the id keeps entries with the same name apart.
        ImGui::PushID(static_cast<int>(id));
        if (list_entry(load_case.name, current != nullptr && app.doc.modal_case == id)) {
          app.doc.modal_case = id;
        }
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  });
}

void method_row(AppState& app) {
  oskelde::row([&] {
    combo_label(method_text());
    const std::string dense(tr("Dense (petits modèles)", "Dense (small models)"));
    const std::string sparse(
        tr("Itérative creuse (grands modèles)", "Sparse iterative (large models)"));
    oskelde::next_in_row();
    const bool open =
        oskelde::begin_combo("##modal_method", app.jobs.sparse_modal ? sparse : dense);
    note_item("modal_method", false);
    if (open) {
      if (list_entry(dense, !app.jobs.sparse_modal)) app.jobs.sparse_modal = false;
      if (list_entry(sparse, app.jobs.sparse_modal)) app.jobs.sparse_modal = true;
      ImGui::EndCombo();
    }
  });
}

void results_block(AppState& app) {
  if (!app.doc.modal) {
    oskelde::label(tr("Pas encore de modes calculés.", "No modes computed yet."), weak());
    return;
  }
  // An outdated result stays in the document but is not listed, so old frequencies are not read as
  // those of the changed model.
  if (!modal_current(app.doc)) {
    oskelde::label(tr("Modèle modifié — relancer le calcul des modes.",
                      "Model changed — re-run the modal analysis."),
                   k_warning);
    return;
  }
  ModalState& modal = *app.doc.modal;
  oskelde::label(fmt::format("{} : {}", tr("Appuis", "Supports"), modal.case_label), weak());
  // The click is applied after the loop, so all rows of this frame are drawn from the same
  // selection.
  std::optional<std::size_t> clicked;
  const std::vector<double>& frequencies = modal.results.frequencies;
  for (std::size_t i = 0; i < frequencies.size(); ++i) {
    const std::string text = mode_text(i, frequencies[i]);
    ImGui::PushID(static_cast<int>(i));
    const bool selected = modal.mode_shown && modal.selected_mode == i;
    if (oskelde::selectable(text, selected) && !clicked) clicked = i;
    ImGui::PopID();
  }
  if (clicked) {
    // Clicking the selected mode toggles its display, and clicking another selects and shows it.
    // With mode 2 shown, a click on 2 hides it, a second click shows it again, and a click on 0
    // moves the display to 0.
    if (*clicked == modal.selected_mode) {
      modal.mode_shown = !modal.mode_shown;
    } else {
      modal.selected_mode = *clicked;
      modal.mode_shown = true;
    }
  }
  oskelde::label_wrapped(
      tr("La déformée modale s'affiche en bleu dans la vue (amplitude arbitraire).",
         "The mode shape is drawn in blue in the viewport (arbitrary amplitude)."),
      weak());
}

}  // namespace

// A model exactly at the limit is still accepted, and the sparse method has no limit here.
bool dense_modal_too_large(std::size_t free_dofs, bool sparse) {
  return !sparse && free_dofs > k_dense_modal_limit;
}

// With the main window at (0, 0), 1280 wide, and the view starting at y = 60, the corner is x =
// 1264 and y = max(40, 60 + 98 + 8) = 166. While the view has no size, y is 40.
ImVec2 modal_window_corner(const AppState& app) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // The 3D view starts right under the band; it has no size before its first frame. The window
  // reaches past the inspector into the view, so it starts under the view's axis gizmo.
  const float below_band = app.viewport.viewport_rect.bottom > app.viewport.viewport_rect.top
                               ? app.viewport.viewport_rect.top + k_view_gizmo_bottom + 8.0F
                               : viewport->Pos.y;
  return {viewport->Pos.x + viewport->Size.x - 16.0F,
          std::max(viewport->Pos.y + 40.0F, below_band)};
}

float modal_window_max_height(const AppState& app) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float bottom = viewport->Pos.y + viewport->Size.y - 8.0F;
  // The floor of four widget heights keeps the window usable when the main window is very short
  // and the difference becomes small or negative.
  return std::max(bottom - modal_window_corner(app).y, ImGui::GetFrameHeight() * 4.0F);
}

void modal_window_ui(AppState& app) {
  supports_row(app);
  method_row(app);
  // The mesh is brought up to date before the count, which also needs the supports as chosen in
  // the row above.
  const FeMesh& mesh = refresh_mesh(app.doc);
  const std::size_t free_dofs = count_free_dofs(app.doc.model, mesh, supports_case(app));
  // Not const: the switch button below clears it, so the rest of this frame already treats the
  // model as accepted.
  bool too_large = dense_modal_too_large(free_dofs, app.jobs.sparse_modal);
  oskelde::label(
      fmt::format("{} {}", free_dofs, tr("degrés de liberté libres", "free degrees of freedom")),
      weak());
  if (too_large) {
    oskelde::label_wrapped(
        fmt::format(
            "{} ({} > {}) — {}",
            tr("Modèle trop grand pour la méthode dense", "Model too large for the dense method"),
            free_dofs, k_dense_modal_limit,
            tr("utiliser la méthode itérative creuse.", "use the sparse iterative method.")),
        k_warning);
    if (oskelde::button(tr("▶ Passer en creuse et calculer", "▶ Switch to sparse and compute"))) {
      // The method is switched before the job scope is built for the run.
      app.jobs.sparse_modal = true;
      too_large = false;
      run_modal_analysis(app.job_scope());
    }
  }
  oskelde::row([&] {
    oskelde::label(tr("Nombre de modes :", "Mode count:"));
    // Works on a clamped copy, so a stored 0 is displayed as 1 and is rewritten only once the user
    // edits the field.
    int count = static_cast<int>(std::clamp<std::uint32_t>(app.jobs.modal_mode_count, 1, 40));
    ImGui::SetNextItemWidth(80);
    if (oskelde::drag_int("##modal_count", count, 1.0F, 1, 40)) {
      // Clamped again before the cast, since a negative count would turn into a huge unsigned
      // number.
      app.jobs.modal_mode_count = static_cast<std::uint32_t>(std::clamp(count, 1, 40));
    }
    // Evaluated once, so BeginDisabled and EndDisabled stay paired even if the button between them
    // starts a job and changes the answer.
    const bool enabled = !too_large && !any_job_running(app);
    if (!enabled) ImGui::BeginDisabled();
    if (oskelde::button(tr("▶ Calculer", "▶ Compute"))) run_modal_analysis(app.job_scope());
    if (!enabled) ImGui::EndDisabled();
  });
  // Asked afresh, so that a run started just above can show its progress in this same frame.
  if (any_job_running(app)) job_progress_bar(app.jobs.progress);
  ImGui::Separator();
  results_block(app);
}

}  // namespace talvorn::app
