/*
 * Changes the load cases of the document's model on behalf of the Cases tab. The edits that take a
 * case id share one order: find the case, return untouched if it, the index or the selection gives
 * nothing to do, take the undo snapshot, change the case, then raise the revision. The snapshot
 * must come before the change, and after the checks so that a refused edit leaves no undo step.
 * Adding and copying go through add_load_case, and the id it returns becomes the active case.
 */
#include "panels/case_edits.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "commands/edit_scope.hpp"
#include "commands/undo.hpp"
#include "support/units.hpp"

namespace talvorn::app {

namespace {

// The pointer leads into the model's own map, so writing through it edits the document; it is null
// when no case has this id.
LoadCase* find_case(const EditScope& edit, Id id) {
  auto it = edit.doc.model.cases.find(id);
  return it == edit.doc.model.cases.end() ? nullptr : &it->second;
}

}  // namespace

SupportKind support_kind(const Support& support) {
  const auto imposed = [&](std::size_t i) { return support.dof.at(i).has_value(); };
  if (std::all_of(support.dof.begin(), support.dof.end(), [](const auto& d) { return d.has_value(); })) {
    return SupportKind::Fixed;
  }
  // Components 0 to 2 imposed with 3 to 5 free is Pinned; imposing 5 as well fits neither pattern
  // and gives Custom.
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

Id new_load_case(const EditScope& edit) {
  push_undo(edit);
  LoadCase load_case;
  // The count is read before the case is added: with two cases present the new one is "Case 3".
  // The name is stored as text, so a later change of language leaves it as it is.
  load_case.name = fmt::format("{} {}", tr("Cas", "Case"), edit.doc.model.cases.size() + 1);
  const Id id = add_load_case(edit.doc.model, load_case);
  edit.viewport.view.active_case = id;
  return id;
}

void duplicate_active_case(const EditScope& edit) {
  if (!edit.viewport.view.active_case) return;
  const LoadCase* active = find_case(edit, *edit.viewport.view.active_case);
  if (active == nullptr) return;
  LoadCase copy = *active;
  push_undo(edit);
  // Only the copy is renamed. As the copy becomes active, repeating the command on "Case 1" gives
  // "Case 1 (copy)", then "Case 1 (copy) (copy)".
  copy.name = fmt::format("{} {}", copy.name, tr("(copie)", "(copy)"));
  edit.viewport.view.active_case = add_load_case(edit.doc.model, copy);
}

void delete_active_case(const EditScope& edit) {
  if (!edit.viewport.view.active_case) return;
  push_undo(edit);
  // The id is kept by value because active_case is cleared below. With cases 2, 5 and 7 and 5
  // active, case 2 becomes active; when the last case goes, none is.
  const Id gone = *edit.viewport.view.active_case;
  edit.doc.model.cases.erase(gone);
  edit.doc.model.revision += 1;
  if (edit.doc.modal_case == gone) edit.doc.modal_case.reset();
  edit.viewport.view.active_case.reset();
  if (!edit.doc.model.cases.empty())
    edit.viewport.view.active_case = edit.doc.model.cases.begin()->first;
}

void toggle_support(const EditScope& edit, Id load_case, std::size_t index) {
  LoadCase* c = find_case(edit, load_case);
  if (c == nullptr || index >= c->supports.size()) return;
  push_undo(edit);
  Support& support = c->supports[index];
  // Read once before the loop, which rewrites the very components the kind is judged by: after
  // component 3 is cleared the support would no longer count as Fixed, and component 4 would be
  // set to 0 instead of freed.
  const bool fixed = support_kind(support) == SupportKind::Fixed;
  for (std::size_t i = 0; i < 6; ++i) {
    if (fixed && i >= 3) {
      support.dof[i].reset();
    } else {
      support.dof[i] = 0.0;
    }
  }
  edit.doc.model.revision += 1;
}

void delete_support(const EditScope& edit, Id load_case, std::size_t index) {
  LoadCase* c = find_case(edit, load_case);
  if (c == nullptr || index >= c->supports.size()) return;
  push_undo(edit);
  // Later supports move down by one, so an index held from before the call then names the next
  // support.
  c->supports.erase(c->supports.begin() + static_cast<std::ptrdiff_t>(index));
  edit.doc.model.revision += 1;
}

void delete_load(const EditScope& edit, Id load_case, std::size_t index) {
  LoadCase* c = find_case(edit, load_case);
  if (c == nullptr || index >= c->loads.size()) return;
  push_undo(edit);
  c->loads.erase(c->loads.begin() + static_cast<std::ptrdiff_t>(index));
  edit.doc.model.revision += 1;
}

void add_distributed_on_selection(const EditScope& edit, Id load_case) {
  LoadCase* c = find_case(edit, load_case);
  if (c == nullptr || edit.viewport.view.selected_segments.empty()) return;
  push_undo(edit);
  for (Id s : edit.viewport.view.selected_segments) {
    // Loads are appended, not merged: a second run on the same selection gives each segment a
    // second load.
    c->loads.emplace_back(Distributed{s, Vec3{0.0, 0.0, -1000.0}, LoadFrame::Global});
  }
  edit.doc.model.revision += 1;
}

void deactivate_selection(const EditScope& edit, Id load_case) {
  LoadCase* c = find_case(edit, load_case);
  if (c == nullptr || edit.viewport.view.selected_segments.empty()) return;
  push_undo(edit);
  c->deactivated.insert(edit.viewport.view.selected_segments.begin(),
                        edit.viewport.view.selected_segments.end());
  edit.doc.model.revision += 1;
}

void reactivate_selection(const EditScope& edit, Id load_case) {
  LoadCase* c = find_case(edit, load_case);
  if (c == nullptr || edit.viewport.view.selected_segments.empty()) return;
  push_undo(edit);
  // Selected segments that were not deactivated are passed over, since erasing an absent id does
  // nothing.
  for (Id s : edit.viewport.view.selected_segments) c->deactivated.erase(s);
  edit.doc.model.revision += 1;
}

void reactivate_all(const EditScope& edit, Id load_case) {
  LoadCase* c = find_case(edit, load_case);
  if (c == nullptr || c->deactivated.empty()) return;
  push_undo(edit);
  c->deactivated.clear();
  edit.doc.model.revision += 1;
}

}  // namespace talvorn::app
