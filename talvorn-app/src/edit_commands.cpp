/*
 * Carries out commands that edit the model directly: applying a mesh rule to the segments,
 * creating a first beam and placing a joint at entered coordinates. Each takes its undo snapshot
 * before touching the model, since a later one would already hold the change, and ends by
 * describing the outcome in the status line. The two commands that create geometry also replace
 * the selection with what they made or found.
 */
#include "edit_commands.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "app_state.hpp"
#include "log.hpp"
#include "talvorn/core/geometry_edit.hpp"
#include "talvorn/core/mesh_rule.hpp"
#include "undo.hpp"
#include "units.hpp"

namespace talvorn::app {

void remesh_all_segments(AppState& app, std::uint32_t subdivisions, std::optional<double> mesh_size) {
  push_undo(app);
  // The returned count is the number shown in the status line.
  const std::size_t count = set_mesh_rule(app.model, subdivisions, mesh_size);
  app.status = fmt::format("{} {} {}", tr("Maillage mis à jour :", "Mesh updated:"), count,
                           tr("segment(s) redécoupé(s). Les subdivisions réglées à la main sont "
                              "conservées.",
                              "segment(s) re-subdivided. Subdivisions set by hand are kept."));
}

void create_starter_beam(AppState& app) {
  push_undo(app);
  Model& model = app.model;
  // The lower bound keeps a small search radius around the origin even when the weld tolerance is
  // zero or negative.
  const double t = std::max(model.settings.weld_tolerance, 1e-9);
  std::optional<Id> start;
  for (const auto& [id, node] : model.nodes) {
    const Vec3& p = node.pos;
    // The first joint within the radius becomes the start, even if a later one lies closer. With a
    // tolerance of 0.1, a joint at (0, 0, 0.05) is reused and no second one is added at the
    // origin.
    if (std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) <= t) {
      start = id;
      break;
    }
  }
  if (!start) start = add_node(model, Vec3{0.0, 0.0, 0.0});
  const Id end = add_node(model, Vec3{1000.0, 0.0, 0.0});
  const Id segment = add_segment(model, *start, end);
  model.segments.at(segment).source = "manuel";
  // The source was written straight into the segment record, so the revision is raised here to
  // mark the model as changed.
  ++model.revision;
  app.view.selected_segments = {segment};
  // Selects the far end, the joint from which the next segment can be pulled with the handles.
  app.view.selected_nodes = {end};
  zoom_to_fit(model, app.camera);
  app.status = fmt::format(
      "{} {} {} {:.0f} mm {}", "Segment", segment, tr("créé :", "created:"), 1000.0,
      tr("selon X depuis l'origine — affecter une section, ou tirer la suite avec les poignées.",
         "along X from the origin — assign a section, or pull the next one with the handles."));
}

void add_joint_at_position(AppState& app) {
  const Vec3 p = app.view.new_joint_position;
  // With a full history the snapshot pushes out the oldest one; keep it to put it back when
  // nothing gets created, so that such a click leaves the history as it was.
  std::optional<Model> oldest;
  // The copy must be taken before `push_undo`, which erases the front entry of a full history.
  if (app.undo_stack.size() >= k_undo_limit) oldest = model_snapshot(app.undo_stack.front());
  push_undo(app);
  const NodePlacement placement = add_node_at(app.model, p);
  // Applies to all three outcomes, so a joint that was already there ends up selected as well.
  app.view.selected_nodes = {placement.node};
  switch (placement.kind) {
    case NodePlacement::Kind::New:
      app.status = fmt::format("{} {} {} ({}, {}, {}).", tr("Nœud", "Joint"), placement.node,
                               tr("créé en", "created at"), format_length(p[0], 1),
                               format_length(p[1], 1), format_length(p[2], 1));
      break;
    case NodePlacement::Kind::OnSegment:
      app.status = fmt::format("{} {} {} {}, {}", tr("Nœud", "Joint"), placement.node,
                               tr("créé sur le segment", "created on segment"), placement.segment,
                               tr("coupé en deux et soudé.", "split in two and welded."));
      break;
    case NodePlacement::Kind::Existing:
      // The snapshot just taken equals a model that gained nothing, so it is removed. With 50
      // entries at the start, `push_undo` erased one and added one, the drop leaves 49, and
      // putting the saved oldest back at the front makes 50 again in the original order.
      drop_last_undo(app);
      if (oldest) app.undo_stack.insert(app.undo_stack.begin(), std::move(*oldest));
      app.status = fmt::format(
          "{} {} {}", tr("Le nœud", "Joint"), placement.node,
          tr("existe déjà à cette position (tolérance de soudure) — sélectionné, rien de créé.",
             "already exists at this position (weld tolerance) — selected, nothing created."));
      break;
  }
}

// Stand-ins until the editing commands are written: each logs that it is not available.
namespace {
void unavailable(std::string_view what) {
  app_logger()->warn("{}: not available in this build", what);
}
}  // namespace

void move_node_to_target(AppState&, Id, const MoveTarget&) { unavailable("moving a joint"); }
void project_node(AppState&, Id, Id, bool) { unavailable("projecting a joint"); }
void hide_selected_segments(AppState&) { unavailable("hiding the selection"); }
void delete_selected_segments(AppState&) { unavailable("deleting the selection"); }
std::optional<std::string> tool_prompt(const AppState&) { return std::nullopt; }
void mirror_selection(AppState&, MirrorPlane) { unavailable("mirroring the selection"); }
std::optional<Id> resolve_pick_point(Model&, const PickPoint&) { return std::nullopt; }
void create_segment_between(AppState&, const PickPoint&, const PickPoint&) {
  unavailable("creating a segment");
}
std::set<Id> used_node_ids(const Model&) { return {}; }
std::set<Id> referenced_section_ids(const Model&) { return {}; }
std::set<Id> unhidden_segment_ids(const Model&, const std::set<Id>&) { return {}; }

}  // namespace talvorn::app
