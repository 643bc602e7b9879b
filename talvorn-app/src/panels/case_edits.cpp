#include "panels/case_edits.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app_state.hpp"
#include "commands/undo.hpp"
#include "support/units.hpp"

namespace talvorn::app {

namespace {

LoadCase* find_case(AppState& app, Id id) {
  auto it = app.doc.model.cases.find(id);
  return it == app.doc.model.cases.end() ? nullptr : &it->second;
}

}  // namespace

SupportKind support_kind(const Support& support) {
  const auto imposed = [&](std::size_t i) { return support.dof.at(i).has_value(); };
  if (std::all_of(support.dof.begin(), support.dof.end(), [](const auto& d) { return d.has_value(); })) {
    return SupportKind::Fixed;
  }
  if (imposed(0) && imposed(1) && imposed(2) && !imposed(3) && !imposed(4) && !imposed(5)) {
    return SupportKind::Pinned;
  }
  return SupportKind::Custom;
}

std::string_view support_kind_text(SupportKind kind) {
  switch (kind) {
    case SupportKind::Fixed: return tr("Encastrement", "Fixed");
    case SupportKind::Pinned: return tr("Rotule", "Pinned");
    case SupportKind::Custom: break;
  }
  return tr("Personnalisé", "Custom");
}

Id new_load_case(AppState& app) {
  push_undo(app.edit());
  LoadCase load_case;
  load_case.name = fmt::format("{} {}", tr("Cas", "Case"), app.doc.model.cases.size() + 1);
  const Id id = add_load_case(app.doc.model, load_case);
  app.viewport.view.active_case = id;
  return id;
}

void duplicate_active_case(AppState& app) {
  if (!app.viewport.view.active_case) return;
  const LoadCase* active = find_case(app, *app.viewport.view.active_case);
  if (active == nullptr) return;
  LoadCase copy = *active;
  push_undo(app.edit());
  copy.name = fmt::format("{} {}", copy.name, tr("(copie)", "(copy)"));
  app.viewport.view.active_case = add_load_case(app.doc.model, copy);
}

void delete_active_case(AppState& app) {
  if (!app.viewport.view.active_case) return;
  push_undo(app.edit());
  const Id gone = *app.viewport.view.active_case;
  app.doc.model.cases.erase(gone);
  app.doc.model.revision += 1;
  if (app.doc.modal_case == gone) app.doc.modal_case.reset();
  app.viewport.view.active_case.reset();
  if (!app.doc.model.cases.empty()) app.viewport.view.active_case = app.doc.model.cases.begin()->first;
}

void toggle_support(AppState& app, Id load_case, std::size_t index) {
  LoadCase* c = find_case(app, load_case);
  if (c == nullptr || index >= c->supports.size()) return;
  push_undo(app.edit());
  Support& support = c->supports[index];
  const bool fixed = support_kind(support) == SupportKind::Fixed;
  for (std::size_t i = 0; i < 6; ++i) {
    if (fixed && i >= 3) {
      support.dof[i].reset();
    } else {
      support.dof[i] = 0.0;
    }
  }
  app.doc.model.revision += 1;
}

void delete_support(AppState& app, Id load_case, std::size_t index) {
  LoadCase* c = find_case(app, load_case);
  if (c == nullptr || index >= c->supports.size()) return;
  push_undo(app.edit());
  c->supports.erase(c->supports.begin() + static_cast<std::ptrdiff_t>(index));
  app.doc.model.revision += 1;
}

void delete_load(AppState& app, Id load_case, std::size_t index) {
  LoadCase* c = find_case(app, load_case);
  if (c == nullptr || index >= c->loads.size()) return;
  push_undo(app.edit());
  c->loads.erase(c->loads.begin() + static_cast<std::ptrdiff_t>(index));
  app.doc.model.revision += 1;
}

void add_distributed_on_selection(AppState& app, Id load_case) {
  LoadCase* c = find_case(app, load_case);
  if (c == nullptr || app.viewport.view.selected_segments.empty()) return;
  push_undo(app.edit());
  for (Id s : app.viewport.view.selected_segments) {
    c->loads.emplace_back(Distributed{s, Vec3{0.0, 0.0, -1000.0}, LoadFrame::Global});
  }
  app.doc.model.revision += 1;
}

void deactivate_selection(AppState& app, Id load_case) {
  LoadCase* c = find_case(app, load_case);
  if (c == nullptr || app.viewport.view.selected_segments.empty()) return;
  push_undo(app.edit());
  c->deactivated.insert(app.viewport.view.selected_segments.begin(), app.viewport.view.selected_segments.end());
  app.doc.model.revision += 1;
}

void reactivate_selection(AppState& app, Id load_case) {
  LoadCase* c = find_case(app, load_case);
  if (c == nullptr || app.viewport.view.selected_segments.empty()) return;
  push_undo(app.edit());
  for (Id s : app.viewport.view.selected_segments) c->deactivated.erase(s);
  app.doc.model.revision += 1;
}

void reactivate_all(AppState& app, Id load_case) {
  LoadCase* c = find_case(app, load_case);
  if (c == nullptr || c->deactivated.empty()) return;
  push_undo(app.edit());
  c->deactivated.clear();
  app.doc.model.revision += 1;
}

}  // namespace talvorn::app
