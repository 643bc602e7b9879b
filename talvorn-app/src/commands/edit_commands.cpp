/*
 * Carries out the user's edits of the model and of the selection, and reports each outcome in the
 * status line. A command that changes the model puts a snapshot on the undo stack before its first
 * change, calls the core editing functions, then sets the status and, where needed, the selection.
 * Commands that learn only from the core call whether they can go through hold their snapshot in a
 * TentativeUndo, which takes it back on a refusal and can also put the model back. Hiding segments
 * touches the view alone and has no undo step. Picked points become nodes on the way, which may
 * itself cut a segment, and the read-only queries at the end collect ids from the model.
 */
#include "commands/edit_commands.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "commands/edit_scope.hpp"
#include "support/fatal.hpp"
#include "talvorn/core/geometry_edit.hpp"
#include "talvorn/core/mesh_rule.hpp"
#include "talvorn/core/topology_edit.hpp"
#include "commands/undo.hpp"
#include "support/units.hpp"

namespace talvorn::app {

// Hands both values of the rule to set_mesh_rule, whose result is the number of segments cut anew.
// The snapshot is pushed before that number is known, whatever it turns out to be.
void remesh_all_segments(const EditScope& edit, std::uint32_t subdivisions,
                         std::optional<double> mesh_size) {
  push_undo(edit);
  const std::size_t count = set_mesh_rule(edit.doc.model, subdivisions, mesh_size);
  edit.status = fmt::format("{} {} {}", tr("Maillage mis à jour :", "Mesh updated:"), count,
                            tr("segment(s) redécoupé(s). Les subdivisions réglées à la main sont "
                               "conservées.",
                               "segment(s) re-subdivided. Subdivisions set by hand are kept."));
}

// Gives the user a first segment of 1000 mm to build on, starting from a joint already at the
// origin when there is one, so that the beam is attached to it instead of doubling it.
void create_starter_beam(const EditScope& edit) {
  push_undo(edit);
  Model& model = edit.doc.model;
  // The floor keeps the comparison usable with a weld tolerance of zero, where rounding in a
  // coordinate could otherwise hide a node at the origin.
  const double t = std::max(model.settings.weld_tolerance, 1e-9);
  std::optional<Id> start;
  // The first node within reach is taken, not the nearest. With a tolerance of 0.5, a node at
  // (0.3, 0.3, 0) lies about 0.42 away and is reused; one at (0.5, 0.5, 0) lies about 0.71 away
  // and is not.
  for (const auto& [id, node] : model.nodes) {
    const Vec3& p = node.pos;
    if (std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) <= t) {
      start = id;
      break;
    }
  }
  if (!start) start = add_node(model, Vec3{0.0, 0.0, 0.0});
  const Id end = add_node(model, Vec3{1000.0, 0.0, 0.0});
  const Id segment = add_segment(model, *start, end);
  model.segments.at(segment).source = "manuel";
  // The mesh and the results are matched to the model by revision, so raising it makes those
  // computed earlier count as out of date.
  ++model.revision;
  // Replaces the selection rather than extending it: the new segment and its far end are what the
  // user is expected to continue from.
  edit.viewport.view.selected_segments = {segment};
  edit.viewport.view.selected_nodes = {end};
  zoom_to_fit(edit.viewport.camera, model);
  edit.status = fmt::format(
      "{} {} {} {:.0f} mm {}", "Segment", segment, tr("créé :", "created:"), 1000.0,
      tr("selon X depuis l'origine — affecter une section, ou tirer la suite avec les poignées.",
         "along X from the origin — assign a section, or pull the next one with the handles."));
}

// Creates a joint at the position entered in the view, and selects the joint found or created
// there. What happens depends on what already lies at that point: nothing, a segment to cut, or a
// joint, in which case the undo step is taken back.
void add_joint_at_position(const EditScope& edit) {
  const Vec3 p = edit.viewport.view.new_joint_position;
  // With a full history the snapshot pushes out the oldest one; keep it to put it back when
  // nothing gets created, so that such a click leaves the history as it was.
  std::optional<Model> oldest;
  // A copy is needed here because the original stays in the stack until push_undo drops it. Below
  // the limit nothing is pushed out and there is nothing to keep.
  if (edit.doc.undo_stack.size() >= k_undo_limit)
    oldest = model_snapshot(edit.doc.undo_stack.front());
  push_undo(edit);
  const NodePlacement placement = add_node_at(edit.doc.model, p);
  // Valid for the three outcomes: the placement names the new joint, the one cut into a segment,
  // or the one already there.
  edit.viewport.view.selected_nodes = {placement.node};
  switch (placement.kind) {
    case NodePlacement::Kind::New:
      edit.status = fmt::format("{} {} {} ({}, {}, {}).", tr("Nœud", "Joint"), placement.node,
                                tr("créé en", "created at"), format_length(p[0], 1),
                                format_length(p[1], 1), format_length(p[2], 1));
      break;
    case NodePlacement::Kind::OnSegment:
      edit.status = fmt::format("{} {} {} {}, {}", tr("Nœud", "Joint"), placement.node,
                                tr("créé sur le segment", "created on segment"), placement.segment,
                                tr("coupé en deux et soudé.", "split in two and welded."));
      break;
    case NodePlacement::Kind::Existing:
      // Nothing was created, so the snapshot would be an empty undo step. With a full stack of 50,
      // the push dropped the oldest and left 50, this call leaves 49, and the insertion at the
      // front brings back the same 50 in the same order.
      drop_last_undo(edit);
      if (oldest) edit.doc.undo_stack.insert(edit.doc.undo_stack.begin(), std::move(*oldest));
      edit.status = fmt::format(
          "{} {} {}", tr("Le nœud", "Joint"), placement.node,
          tr("existe déjà à cette position (tolérance de soudure) — sélectionné, rien de créé.",
             "already exists at this position (weld tolerance) — selected, nothing created."));
      break;
  }
}

namespace {

/// The undo step of a command that may still refuse. With a full history the new snapshot would
/// push out the oldest one; it is held aside instead and put back if the command withdraws its
/// snapshot, so that a refusal leaves the history exactly as it was.
class TentativeUndo {
 public:
  // Construct it before the first change, since the snapshot is the model as it stands at that
  // moment. Success needs no further call: an object that goes out of scope without withdraw() or
  // restore() leaves the snapshot in the history.
  explicit TentativeUndo(const EditScope& edit) : edit_(edit) {
    std::vector<Model>& stack = edit.doc.undo_stack;
    if (stack.size() >= k_undo_limit) {
      // Taking the oldest out first makes room, so push_undo has nothing to drop: a stack of 50
      // goes to 49, then back to 50. Moving it avoids copying a whole model.
      oldest_ = std::move(stack.front());
      stack.erase(stack.begin());
    }
    push_undo(edit);
  }

  /// Takes the command's snapshot back off the undo stack and returns it.
  Model withdraw() {
    // Something else has emptied the stack during the command; back() on an empty vector would be
    // undefined, so the program stops with a clear message instead.
    if (edit_.doc.undo_stack.empty()) throw FatalError("the undo snapshot of a command is missing");
    // The snapshot is moved out before drop_last_undo removes its entry. The current model is not
    // put back here, so a caller that uses withdraw() alone relies on the refused operation having
    // changed nothing; otherwise restore() is the one to call.
    Model snapshot = std::move(edit_.doc.undo_stack.back());
    drop_last_undo(edit_);
    if (oldest_) {
      edit_.doc.undo_stack.insert(edit_.doc.undo_stack.begin(), std::move(*oldest_));
      // A moved-from optional still counts as filled; clearing it keeps a hollow model from being
      // inserted later.
      oldest_.reset();
    }
    return snapshot;
  }

  /// Withdraws the snapshot and makes it the model again, undoing what the command had already
  /// changed; the revision still moves forward so that nothing computed from the changed model
  /// matches the restored one, while what was computed from the model before the command does.
  void restore() {
    // Read before the next line replaces the model, and the number the command had reached with
    // it.
    const std::uint64_t revision = edit_.doc.model.revision;
    edit_.doc.model = withdraw();
    const std::uint64_t snapshot = edit_.doc.model.revision;
    // Goes past both numbers so that the restored model shares a revision with neither. If the
    // snapshot has revision 12 and the command had reached 14, the model becomes 15: a mesh built
    // at 14 no longer matches.
    edit_.doc.model.revision = std::max(revision, snapshot) + 1;
    // Must follow the new revision, which model_restored reads from the document. In the example
    // it records that 15 is the same model as 12, so results computed at 12 are current again.
    model_restored(edit_.doc, snapshot);
  }

 private:
  // A copy of the scope, not of the document: it refers to the same document, so the stack and
  // model changed here are the live ones.
  EditScope edit_;
  // Filled only when the history was full at construction. It is discarded with this object when
  // the command succeeds, just as an ordinary push would have dropped it.
  std::optional<Model> oldest_;
};

// The names are the same in both languages, so they do not go through tr().
std::string_view plane_name(MirrorPlane plane) {
  switch (plane) {
    case MirrorPlane::Xy: return "xOy";
    case MirrorPlane::Xz: return "xOz";
    case MirrorPlane::Yz: return "yOz";
  }
  // Reached only by a value outside the enumeration, since the switch returns for the named
  // planes.
  return "?";
}

// Tells whether one segment directly connects the two nodes, in either direction: a segment from 4
// to 9 also answers for 9 and 4. A path through a third node does not count. It scans the
// segments, which is fine for one click but not for a loop over the model.
bool segment_joins(const Model& model, Id n1, Id n2) {
  for (const auto& [id, segment] : model.segments) {
    if ((segment.a == n1 && segment.b == n2) || (segment.a == n2 && segment.b == n1)) return true;
  }
  return false;
}

}  // namespace

// Moves a node to a picked target in one of two ways: onto another node, which merges the two and
// keeps the target's id, or onto a point of a segment, which the core function may refuse.
void move_node_to_target(const EditScope& edit, Id node, const MoveTarget& target) {
  if (const auto* joint = std::get_if<pick_point::Node>(&target)) {
    const Id keep = joint->id;
    if (keep == node) {
      edit.status = tr("Cible identique au nœud déplacé — rien à faire.",
                       "Target is the moved node itself — nothing to do.");
      return;
    }
    if (!edit.doc.model.nodes.contains(keep) || !edit.doc.model.nodes.contains(node)) {
      // The merge would change nothing: say so rather than report a merge.
      edit.status =
          tr("Fusion impossible : nœud introuvable.", "Merge impossible: node not found.");
      return;
    }
    // A plain push is enough here: the cases that would change nothing have returned above, so no
    // snapshot has to be taken back.
    push_undo(edit);
    merge_nodes(edit.doc.model, keep, node);
    edit.status = fmt::format("{} {} {} {}.", tr("Nœud", "Node"), node,
                              tr("fusionné dans le nœud", "merged into node"), keep);
    return;
  }
  // The node case has returned, so the target has to be a point on a segment; std::get throws
  // std::bad_variant_access for another alternative.
  const auto& on = std::get<pick_point::OnSegment>(target);
  TentativeUndo step(edit);
  if (move_node_onto_segment(edit.doc.model, node, on.segment, on.t)) {
    edit.status = fmt::format("{} {} {} {}.", tr("Nœud", "Node"), node,
                              tr("déplacé sur le segment", "moved onto segment"), on.segment);
  } else {
    step.withdraw();
    edit.status = tr("Déplacement impossible (segment porteur du nœud ?).",
                     "Move impossible (segment carrying the node?).");
  }
}

// Joins a node to a segment by one of two constructions, each of which can fail on geometry. The
// perpendicular one yields a joint on the target segment; the other prolongs a segment carried by
// the node and yields both the new joint and the segment that reaches it. Either way, an empty
// result withdraws the undo step.
void project_node(const EditScope& edit, Id node, Id segment, bool perpendicular) {
  TentativeUndo step(edit);
  if (perpendicular) {
    if (const std::optional<Id> joint =
            split_segment_at_projection(edit.doc.model, node, segment)) {
      edit.status = fmt::format("{} {} {} {} ({}).", tr("Nœud", "Node"), *joint,
                                tr("créé sur le segment", "created on segment"), segment,
                                tr("projection orthogonale", "orthogonal projection"));
    } else {
      step.withdraw();
      edit.status =
          tr("Projection orthogonale impossible : le pied tombe hors du segment cible (ou "
             "dessus/à ses extrémités).",
             "Orthogonal projection impossible: the foot falls outside the target segment (or on "
             "it / at its ends).");
    }
    return;
  }
  if (const std::optional<Extension> ext = extend_segment_to(edit.doc.model, node, segment)) {
    edit.status = fmt::format("{} {} {} {} {} {}, {} {}.", tr("Nœud", "Node"), node,
                              tr("prolongé jusqu'au nœud", "extended to node"), ext->node,
                              tr("créé sur le segment", "created on segment"), segment,
                              tr("segment de liaison", "joining segment"), ext->segment);
  } else {
    step.withdraw();
    edit.status = tr(
        "Prolongement impossible : aucun segment porteur ne rejoint l'intérieur du segment cible "
        "vers l'avant.",
        "Extension impossible: no carrying segment reaches the target segment's interior going "
        "forward.");
  }
}

// Adds the selection to the hidden set and empties it, so that later commands do not act on
// segments the user no longer sees. The model is unchanged, hence no snapshot.
void hide_selected_segments(const EditScope& edit) {
  ViewState& view = edit.viewport.view;
  if (view.selected_segments.empty()) return;
  // Taken before the selection is cleared, for the message.
  const std::size_t n = view.selected_segments.size();
  view.hidden_segments.insert(view.selected_segments.begin(), view.selected_segments.end());
  view.selected_segments.clear();
  edit.status =
      fmt::format("{} {}", n,
                  tr("segments cachés (« Montrer tout » dans l'inspecteur pour les rétablir).",
                     "segments hidden (“Show all” in the inspector to restore them)."));
}

// Deletes the selected segments, then the end nodes that no remaining segment uses. Nodes that
// were already isolated are not candidates and stay.
void delete_selected_segments(const EditScope& edit) {
  ViewState& view = edit.viewport.view;
  if (view.selected_segments.empty()) return;
  push_undo(edit);
  Model& model = edit.doc.model;
  // The ends are collected before the deletion, while the segment records can still be read. An id
  // that is no longer in the model is skipped.
  std::set<Id> candidates;
  for (Id id : view.selected_segments) {
    if (const Segment* segment = find_record(model.segments, id)) {
      candidates.insert(segment->a);
      candidates.insert(segment->b);
    }
  }
  for (Id id : view.selected_segments) delete_segment(model, id);
  // Computed after the deletion, so that a node shared only by deleted segments counts as unused.
  // With segments 1-2, 2-3 and 3-4, deleting the first two makes 1, 2 and 3 candidates; 3 and 4
  // are still used, so only 1 and 2 go.
  const std::set<Id> used = used_node_ids(model);
  for (Id node : candidates) {
    if (!used.contains(node) && model.nodes.contains(node)) delete_node(model, node);
  }
  // The selection still holds the deleted ids at this point, which gives the count; it is cleared
  // just after.
  edit.status = fmt::format("{} {}", view.selected_segments.size(),
                            tr("segments supprimés.", "segments deleted."));
  view.selected_segments.clear();
  // Joints left without a segment went with them.
  forget_missing_ids(edit.viewport.view, edit.doc.model);
}

// Gives the instruction to show for the active tool, or nothing for plain selection. Tools that
// need two clicks keep the first pick in their own state, and the text changes once it is there.
// The text is looked up at each call, so it follows the current language.
std::optional<std::string> tool_prompt(const ViewState& view) {
  const auto text = [](std::string_view fr, std::string_view en) {
    return std::optional<std::string>(tr(fr, en));
  };
  const Tool& active = view.tool;
  switch (tool_kind(active)) {
    case ToolKind::Select:
      return std::nullopt;
    case ToolKind::AddSupport:
      return text("Cliquer un nœud pour ajouter l'appui (Échap pour annuler)",
                  "Click a node to add the support (Escape to cancel)");
    case ToolKind::AddLoad:
      return text("Cliquer un nœud pour ajouter la charge (Échap pour annuler)",
                  "Click a node to add the load (Escape to cancel)");
    case ToolKind::AddSegment:
      if (std::get<tool::AddSegment>(active).first) {
        return text("Ajout de segment — cliquer le 2e point (Échap pour quitter)",
                    "Segment creation — click the 2nd point (Escape to leave)");
      }
      return text(
          "Ajout de segment — cliquer le 1er point : nœud ou point glissant sur un segment "
          "(Échap pour quitter)",
          "Segment creation — click the 1st point: a node or a sliding point on a segment "
          "(Escape to leave)");
    case ToolKind::DeleteNodes:
      return text(
          "Suppression de nœuds — cliquer les nœuds à supprimer : 1 segment → supprimés, "
          "2 segments → fusionnés, plus → refusé (Échap pour quitter)",
          "Node deletion — click the nodes to delete: 1 segment → both removed, 2 segments → "
          "merged, more → refused (Escape to leave)");
    case ToolKind::Project: {
      const auto& project = std::get<tool::Project>(active);
      // The picked node is tested before the mode, because the second click, on the target
      // segment, is the same for both kinds of projection.
      if (project.node) {
        return text("Projection — cliquer le segment cible (un nœud y sera créé)",
                    "Projection — click the target segment (a joint will be created)");
      }
      if (project.perpendicular) {
        return text("Projection ⊥ — cliquer le nœud à projeter (Échap pour quitter)",
                    "⊥ projection — click the node to project (Escape to leave)");
      }
      return text("Projection par prolongement — cliquer le nœud à projeter (Échap pour quitter)",
                  "Extension projection — click the node to project (Escape to leave)");
    }
    case ToolKind::MoveNode:
      if (std::get<tool::MoveNode>(active).node) {
        return text("Déplacement — cliquer la cible : un nœud (fusion) ou un point sur un segment",
                    "Move — click the target: a node (merge) or a point on a segment");
      }
      return text("Déplacement de nœud — cliquer le nœud à déplacer (Échap pour quitter)",
                  "Node move — click the node to move (Escape to leave)");
    case ToolKind::PullSegment:
      return text(
          "Tirer un segment — cliquer un nœud, puis glisser une poignée X, Y ou Z (Ctrl : pas de "
          "10 mm, Échap pour quitter)",
          "Pull a segment — click a joint, then drag an X, Y or Z handle (Ctrl: 10 mm steps, "
          "Escape to leave)");
    case ToolKind::JointOnSegment:
      return text("Nœud sur segment — cliquer un segment à l'endroit voulu (Échap pour quitter)",
                  "Joint on a segment — click a segment where the joint goes (Escape to leave)");
    case ToolKind::Sensor:
      return text("Capteur — cliquer le nœud à surveiller (Échap pour quitter)",
                  "Sensor — click the joint to monitor (Escape to leave)");
  }
  // The switch has no default; this covers a value outside the enumeration.
  return std::nullopt;
}

// Mirrors the selected segments in a coordinate plane and selects their images instead. An image
// that already exists is not doubled but receives the properties, so a mirror can create segments,
// update some, or do both.
void mirror_selection(const EditScope& edit, MirrorPlane plane) {
  ViewState& view = edit.viewport.view;
  if (view.selected_segments.empty()) return;
  TentativeUndo step(edit);
  const std::vector<Id> ids(view.selected_segments.begin(), view.selected_segments.end());
  const MirrorReport report = mirror_segments(edit.doc.model, ids, plane);
  const std::string_view word = tr("Symétrie", "Mirror");
  // Only when neither list has an entry is the undo step taken back; transferring properties alone
  // is a change worth undoing.
  if (report.created.empty() && report.updated.empty()) {
    step.withdraw();
    edit.status = fmt::format("{} {} — {}", word, plane_name(plane),
                              tr("rien à faire (segments couchés dans le plan).",
                                 "nothing to do (segments lying in the plane)."));
    return;
  }
  // The parts add up: 4 segments and 5 nodes created with 2 images updated read "Mirror xOy : 4
  // segments created, 5 nodes created. 2 image segments already there — properties transferred."
  std::string status = fmt::format("{} {} :", word, plane_name(plane));
  if (report.segments_created > 0) {
    status += fmt::format(" {} {}, {} {}.", report.segments_created,
                          tr("segments créés", "segments created"), report.nodes_created,
                          tr("nœuds créés", "nodes created"));
  }
  if (report.segments_updated > 0) {
    status += fmt::format(" {} {}.", report.segments_updated,
                          tr("segments images déjà présents — propriétés transférées",
                             "image segments already there — properties transferred"));
  }
  edit.status = std::move(status);
  view.selected_segments.clear();
  view.selected_segments.insert(report.created.begin(), report.created.end());
  view.selected_segments.insert(report.updated.begin(), report.updated.end());
}

// Turns a picked point into a node id, cutting the segment when the point falls inside it. The
// model may therefore have changed on return, and the caller needs its snapshot beforehand. An
// empty result means that the picked node, segment or one of its ends no longer exists.
std::optional<Id> resolve_pick_point(Model& model, const PickPoint& p) {
  if (const auto* joint = std::get_if<pick_point::Node>(&p)) {
    if (model.nodes.contains(joint->id)) return joint->id;
    return std::nullopt;
  }
  const auto& on = std::get<pick_point::OnSegment>(p);
  const Segment* segment = find_record(model.segments, on.segment);
  if (segment == nullptr || !model.nodes.contains(segment->a) ||
      !model.nodes.contains(segment->b)) {
    return std::nullopt;
  }
  // A point within the tolerance of an end is that end: cutting there would leave a segment of
  // (almost) no length.
  const double length = segment_length(model, *segment);
  const double tol = edit_tolerance(model.settings);
  // With length 500 and tolerance 1, t = 0.001 is 0.5 from the start and gives a, t = 0.999 is 0.5
  // from the end and gives b, and t = 0.5 cuts. The start is tested first, so it wins on a segment
  // shorter than the tolerance.
  if (on.t * length <= tol) return segment->a;
  if ((1.0 - on.t) * length <= tol) return segment->b;
  return split_segment(model, on.segment, on.t);
}

// Creates a segment between two picked points, first making a node of each. Cutting may already
// have changed the model when a later check refuses, so refusals after that point restore the
// whole model and not just the undo stack.
void create_segment_between(const EditScope& edit, const PickPoint& p1, const PickPoint& p2) {
  const auto* s1 = std::get_if<pick_point::OnSegment>(&p1);
  const auto* s2 = std::get_if<pick_point::OnSegment>(&p2);
  // Checked before anything is cut: the new segment would lie along the existing one, and the
  // second position is measured on the uncut segment, which resolving the first point could have
  // split.
  if (s1 != nullptr && s2 != nullptr && s1->segment == s2->segment) {
    edit.status = tr("Les deux points sont sur le même segment — rien à créer.",
                     "Both points are on the same segment — nothing to create.");
    return;
  }
  TentativeUndo step(edit);
  Model& model = edit.doc.model;
  const std::optional<Id> j1 = resolve_pick_point(model, p1);
  const std::optional<Id> j2 = resolve_pick_point(model, p2);
  // The first point may have cut its segment even though the second proved invalid, so withdraw()
  // would not be enough.
  if (!j1 || !j2) {
    step.restore();
    edit.status = tr("Point invalide — segment non créé.", "Invalid point — segment not created.");
    return;
  }
  // Compared as nodes, not as picks, because different picks can end at the same node, such as
  // joint 7 and a point within the tolerance of it.
  if (*j1 == *j2 || segment_joins(model, *j1, *j2)) {
    step.restore();
    edit.status = tr("Segment déjà existant (ou points confondus) — annulé.",
                     "Segment already exists (or identical points) — cancelled.");
    return;
  }
  const Id id = add_segment(model, *j1, *j2);
  model.segments.at(id).source = "manual";
  edit.status =
      fmt::format("Segment {} {} {} {} {}.", id,
                  tr("créé entre les nœuds", "created between nodes"), *j1, tr("et", "and"), *j2);
}

// Collects the nodes that carry at least one segment; an isolated node is absent from the result.
std::set<Id> used_node_ids(const Model& model) {
  std::set<Id> ids;
  for (const auto& [id, segment] : model.segments) {
    ids.insert(segment.a);
    ids.insert(segment.b);
  }
  return ids;
}

// Collects the sections in use. Segments without a section add nothing, and a section that is
// defined but not assigned is left out.
std::set<Id> referenced_section_ids(const Model& model) {
  std::set<Id> ids;
  for (const auto& [id, segment] : model.segments) {
    if (segment.section) ids.insert(*segment.section);
  }
  return ids;
}

// Starts from the model's segments, so ids in the hidden set that no longer exist have no effect.
std::set<Id> unhidden_segment_ids(const Model& model, const std::set<Id>& hidden) {
  std::set<Id> ids;
  for (const auto& [id, segment] : model.segments) {
    // The hint makes each insertion cheap while ids arrive in ascending order; in another order it
    // would cost time, not correctness.
    if (!hidden.contains(id)) ids.insert(ids.end(), id);
  }
  return ids;
}

}  // namespace talvorn::app
