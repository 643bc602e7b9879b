/*
 * Turns a click in the 3D view into a selection change or a model edit, according to the armed
 * tool, and applies the view's keys. A click enters at `apply_tool_click`, which gathers the ray
 * and tolerances in a `ClickPick`, asks it what lies under the pointer and hands the answer to the
 * rule of the current tool. Picking goes through the cached index while its revision equals the
 * model's, and otherwise searches the model directly. Tools that need two clicks keep the first
 * one in the tool value itself, so replacing the tool forgets it.
 */
#include "viewport/tools.hpp"

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "viewport/viewport_scope.hpp"
#include "commands/edit_commands.hpp"
#include "talvorn/core/geometry_edit.hpp"
#include "talvorn/core/straight_chain.hpp"
#include "talvorn/core/topology_edit.hpp"
#include "commands/undo.hpp"
#include "support/units.hpp"
#include "viewport/input.hpp"
#include "viewport/picking.hpp"

namespace talvorn::app {
namespace {

/// What one click sees: the model, the ray and the pick tolerances of the frame, and the
/// model's index when it is current. Every answer names an item of the model as it stands (an
/// edit made in place without raising the revision leaves the index behind).
struct ClickPick {
  // The struct holds references and a raw index pointer, so it must not outlive the click it was
  // built for.
  const ViewportScope& scope;
  const PickRay& ray;
  double height;
  // Fetched once, when the struct is built; its initialiser reads `scope`, which therefore has to
  // be declared before it. Null sends each pick below to the direct search.
  const PickIndex* index = current_pick_index(scope);

  std::optional<Id> visible_node() const { return existing_node(any_visible_node()); }
  // A null `load_case` is allowed and is passed on to the activity filter, so the caller can still
  // learn which joint was meant.
  std::optional<Id> active_node(const LoadCase* load_case) const {
    return existing_node(any_active_node(load_case));
  }
  // An id the model no longer holds counts as a miss, which lets callers look the segment up with
  // `at()` without checking again.
  std::optional<SegmentHit> segment() const {
    std::optional<SegmentHit> hit = any_segment();
    if (hit && !scope.doc.model.segments.contains(hit->id)) hit.reset();
    return hit;
  }
  // A stale joint or segment becomes `PickNone` as a whole: the pick is not repeated, so nothing
  // lying behind it is offered instead.
  PickTarget target() const {
    const PickTarget t = any_target();
    if (const auto* node = std::get_if<PickNode>(&t);
        node && !scope.doc.model.nodes.contains(node->id)) {
      return PickNone{};
    }
    if (const auto* seg = std::get_if<PickSegment>(&t);
        seg && !scope.doc.model.segments.contains(seg->id)) {
      return PickNone{};
    }
    return t;
  }

 private:
  std::optional<Id> existing_node(std::optional<Id> id) const {
    if (id && !scope.doc.model.nodes.contains(*id)) id.reset();
    return id;
  }
  // Both branches ask the same question with the same field of view and height; a change to the
  // filter in one must be made in the other, or clicks would differ depending on whether the index
  // is current.
  std::optional<Id> any_visible_node() const {
    const Model& model = scope.doc.model;
    const std::set<Id>& hidden = scope.viewport.view.hidden_segments;
    if (index != nullptr) {
      return index->pick_node(ray, scope.viewport.camera.fov, height,
                              [&](Id n) { return index->node_visible(hidden, n); });
    }
    return pick_node(model, ray, scope.viewport.camera.fov, height,
                     [&](Id n) { return node_visible(model, hidden, n); });
  }
  /// A joint that a support or a load of `load_case` can act on (none: the case is gone).
  std::optional<Id> any_active_node(const LoadCase* load_case) const {
    const Model& model = scope.doc.model;
    const NodeFilter filter = [&](Id n) { return node_is_active(model, load_case, n); };
    if (index != nullptr) return index->pick_node(ray, scope.viewport.camera.fov, height, filter);
    return pick_node(model, ray, scope.viewport.camera.fov, height, filter);
  }
  std::optional<SegmentHit> any_segment() const {
    if (index != nullptr) {
      return index->pick_segment(ray, scope.viewport.view.hidden_segments,
                                 scope.viewport.camera.fov, height);
    }
    return pick_segment(scope.doc.model, ray, scope.viewport.view.hidden_segments,
                        scope.viewport.camera.fov, height);
  }
  PickTarget any_target() const {
    if (index != nullptr)
      return index->pick_target(scope.viewport.view, ray, scope.viewport.camera.fov, height);
    return talvorn::app::pick_target(scope.doc.model, scope.viewport.view, ray,
                                     scope.viewport.camera.fov, height);
  }
};

/// Keeps `before` as the undo step of an edit that has already changed the model, so that an
/// edit found to change nothing leaves the whole history (redo steps included) as it was.
void keep_undo_step(const ViewportScope& scope, Model before) {
  // The first swap puts the old model in place for `push_undo` to record, and the second brings
  // the edited one back. `before` must therefore be a snapshot taken ahead of the edit.
  std::swap(scope.doc.model, before);
  push_undo(scope);
  std::swap(scope.doc.model, before);
}

/// The picked point as the segment commands take it.
std::optional<PickPoint> pick_point_of(const PickTarget& target) {
  // A joint keeps its id and a segment hit keeps its position `s` along the segment. Any other
  // target gives nothing, which the tools treat as a click that missed.
  if (const auto* node = std::get_if<PickNode>(&target)) return pick_point::Node{node->id};
  if (const auto* seg = std::get_if<PickSegment>(&target)) {
    return pick_point::OnSegment{seg->id, seg->s};
  }
  return std::nullopt;
}

// A visible joint wins over a segment: it replaces the joint selection, whatever `ctrl` says, and
// leaves the segment selection alone. Only without a joint does the click reach the segments.
void click_select(const ViewportScope& scope, const ClickPick& pick, bool ctrl) {
  ViewState& view = scope.viewport.view;
  if (const std::optional<Id> node = pick.visible_node()) {
    view.selected_nodes = {*node};
    return;
  }
  const std::optional<SegmentHit> hit = pick.segment();
  if (!hit) {
    if (!ctrl) view.selected_segments.clear();
    return;
  }
  std::set<Id> candidates{hit->id};
  if (view.continuous_tube) {
    // The chain includes segments the pointer never touched, and the search is given only the
    // model, not the hidden set. Hence the filter below, without which a click could select
    // segments the user cannot see.
    candidates = select_straight_chain(scope.doc.model, hit->id, k_straight_chain_tolerance);
  }
  std::erase_if(candidates, [&](Id s) { return view.hidden_segments.contains(s); });
  if (!ctrl) {
    view.selected_segments = std::move(candidates);
    return;
  }
  // With Ctrl the candidates toggle as one group, not one by one. With {3, 4} selected and a tube
  // {3, 4, 5} clicked, 5 is missing, so the click completes the selection to {3, 4, 5}; a second
  // click finds all three and removes them.
  bool all_selected = true;
  for (const Id s : candidates) {
    if (!view.selected_segments.contains(s)) all_selected = false;
  }
  for (const Id s : candidates) {
    if (all_selected) {
      view.selected_segments.erase(s);
    } else {
      view.selected_segments.insert(s);
    }
  }
}

/// The support and load tools: one joint of the case's active structure, then back to `Select`.
/// `refusal` gives the status text when the picked joint cannot take the item in that case.
template <class Refusal, class Add>
void click_case_item(const ViewportScope& scope, const ClickPick& pick, Id case_id,
                     std::string_view gone_fr, std::string_view gone_en, Refusal&& refusal,
                     Add&& add) {
  // The case is looked up by id because it may have been deleted since the tool was armed; null
  // stands for that.
  const auto it = scope.doc.model.cases.find(case_id);
  LoadCase* load_case = it == scope.doc.model.cases.end() ? nullptr : &it->second;
  const std::optional<Id> node = pick.active_node(load_case);
  // A miss returns before the tool is reset, so the user can try again with the tool still armed.
  if (!node) return;
  // From here on the tool is spent, even when the item is refused. The assignment destroys the
  // tool's old payload, which is why `case_id` is taken by value.
  scope.viewport.view.tool = tool::Select{};
  if (load_case == nullptr) {
    // The case was deleted while the tool was armed: nothing to add it to, so no undo step.
    scope.status = tr(gone_fr, gone_en);
    return;
  }
  // Asked before `push_undo`, so a refused item adds no undo step.
  if (std::optional<std::string> refused = refusal(*load_case, *node)) {
    scope.status = std::move(*refused);
    return;
  }
  push_undo(scope);
  // The undo snapshot copied the model; find the case again in case the map moved.
  add(scope.doc.model.cases.at(case_id), *node);
  // The raised revision no longer matches the pick index, so `current_pick_index` returns null
  // until the index is rebuilt.
  ++scope.doc.model.revision;
}

void click_delete_node(const ViewportScope& scope, const ClickPick& pick) {
  const std::optional<Id> node = pick.visible_node();
  if (!node) return;
  // Whether the joint can go is known only once `dissolve_node` has run, and it works on the model
  // in place, so the copy has to be taken first.
  Model before = model_snapshot(scope.doc.model);
  const DissolveOutcome out = dissolve_node(scope.doc.model, *node);
  switch (out.kind) {
    case DissolveOutcome::Kind::RemovedIsolated:
      scope.status = fmt::format(
          fmt::runtime(tr("Nœud {} supprimé (point isolé).", "Node {} deleted (isolated point).")),
          *node);
      break;
    case DissolveOutcome::Kind::RemovedWithSegments:
      scope.status = fmt::format(fmt::runtime(tr("Nœud {} supprimé avec son segment.",
                                                 "Node {} deleted together with its segment.")),
                                 *node);
      break;
    case DissolveOutcome::Kind::Joined:
      scope.status = fmt::format(fmt::runtime(tr("Nœud {} dissous — segments fusionnés en {}.",
                                                 "Node {} dissolved — segments merged into {}.")),
                                 *node, out.segment);
      break;
    case DissolveOutcome::Kind::Refused:
      scope.status = tr("Nœud relié à plus de deux segments — suppression refusée.",
                        "Node linked to more than two segments — deletion refused.");
      break;
  }
  // A refusal lets the snapshot go unused; the other three outcomes hand it over as the undo step.
  if (out.kind != DissolveOutcome::Kind::Refused) keep_undo_step(scope, std::move(before));
  scope.viewport.view.selected_nodes.erase(*node);
}

void click_joint_on_segment(const ViewportScope& scope, const ClickPick& pick) {
  const std::optional<SegmentHit> hit = pick.segment();
  if (!hit) return;
  const std::string too_close = std::string(
      tr("Point trop proche d'une extrémité — aucun nœud créé.",
         "Point too close to an end — no joint created."));
  // This reference points into the model and is read only before the split, which may change the
  // segment it refers to.
  const Segment& seg = scope.doc.model.segments.at(hit->id);
  const double length = segment_length(scope.doc.model, seg);
  const double tol = edit_tolerance(scope.doc.model.settings);
  // A fraction of the length counted from joint `a`: `length * s` is the distance to `a`, `length
  // * (1.0 - s)` the distance to `b`.
  const double s = hit->s;
  // A cut within the tolerance of an end would leave a segment of next to no length: the end
  // joint already stands there, so it is taken instead (written so that NaN refuses too).
  const bool near_a = !(length * s > tol);
  const bool near_b = !(length * (1.0 - s) > tol);
  if (near_a || near_b) {
    // On a segment so short that both ends are near, the closer one wins. With length 1.5,
    // tolerance 1 and s = 0.6 the distances are 0.9 and 0.6, so `b` is taken. A NaN position marks
    // both ends near, fails `s < 0.5` and also gives `b`.
    const Id end = near_a && (!near_b || s < 0.5) ? seg.a : seg.b;
    scope.viewport.view.selected_nodes = {end};
    scope.status = too_close;
    return;
  }
  Model before = model_snapshot(scope.doc.model);
  // The split can still decline after the check above; the snapshot is then dropped and the undo
  // history stays untouched.
  const std::optional<Id> joint = split_segment(scope.doc.model, hit->id, s);
  if (!joint) {
    scope.status = too_close;
    return;
  }
  keep_undo_step(scope, std::move(before));
  scope.viewport.view.selected_nodes = {*joint};
  // Raised after the undo step is kept, so the recorded model carries the revision it had before
  // the cut.
  ++scope.doc.model.revision;
  scope.status = fmt::format(
      fmt::runtime(tr("Nœud {} créé sur le segment {}.", "Joint {} created on segment {}.")),
      *joint, hit->id);
}

void click_sensor(const ViewportScope& scope, const ClickPick& pick) {
  const std::optional<Id> node = pick.visible_node();
  if (!node) return;
  // One sensor per joint: the search runs before `push_undo`, so a repeated click changes only the
  // status text.
  for (const Sensor& s : scope.doc.model.sensors) {
    if (s.node == *node) {
      scope.status = tr("Ce nœud porte déjà un capteur.", "That joint already carries a sensor.");
      return;
    }
  }
  push_undo(scope);
  // Counted before the insertion, hence the + 1: with two sensors in the model the new one is
  // named "Sensor 3".
  const std::size_t k = scope.doc.model.sensors.size() + 1;
  scope.doc.model.sensors.push_back(
      Sensor{fmt::format(fmt::runtime(tr("Capteur {}", "Sensor {}")), k), *node});
  ++scope.doc.model.revision;
  scope.status = fmt::format(
      fmt::runtime(tr("Capteur {} placé sur le nœud {}.", "Sensor {} placed on joint {}.")), k,
      *node);
}

}  // namespace

const PickIndex& refresh_pick_index(const ViewportScope& scope) {
  // `emplace` destroys the previous index, so pointers and references obtained earlier become
  // invalid. It also guarantees that the optional holds a value for the dereference below.
  if (!current_pick_index(scope)) scope.viewport.pick_index.emplace(scope.doc.model);
  return *scope.viewport.pick_index;
}

// Null means no index has been built or the model's revision has moved on. The pointer leads into
// the viewport's own optional and must not be kept across a refresh.
const PickIndex* current_pick_index(const ViewportScope& scope) {
  if (!scope.viewport.pick_index ||
      scope.viewport.pick_index->revision() != scope.doc.model.revision)
    return nullptr;
  return &*scope.viewport.pick_index;
}

void apply_tool_click(const ViewportScope& scope, const PickRay& ray, double viewport_height,
                      bool ctrl) {
  const ClickPick pick{scope, ray, viewport_height};
  // Each rule copies its payload first: the commands it calls may change `scope.viewport.view`.
  switch (tool_kind(scope.viewport.view.tool)) {
    case ToolKind::Select:
      click_select(scope, pick, ctrl);
      break;
    case ToolKind::AddSupport: {
      // Copied out because `click_case_item` replaces the tool before it uses the id.
      const Id case_id = std::get<tool::AddSupport>(scope.viewport.view.tool).load_case;
      click_case_item(
          scope, pick, case_id, "Le cas de charge n'existe plus — aucun appui ajouté.",
          "That load case no longer exists — no support added.",
          // One support per joint and case: a second one would repeat or silently
          // override the first, and its reaction would be listed twice.
          [](const LoadCase& c, Id node) -> std::optional<std::string> {
            for (const Support& s : c.supports) {
              if (s.node == node) {
                return std::string(
                    tr("Ce nœud porte déjà un appui dans ce cas — modifier ou "
                       "supprimer l'appui dans l'onglet Cas.",
                       "That joint already carries a support in this case — change "
                       "or delete it in the Cases tab."));
              }
            }
            return std::nullopt;
          },
          [&](LoadCase& c, Id node) {
            Support support{node, {}};
            // Setting every entry to zero is what makes this the fixed support that the status
            // text announces.
            support.dof.fill(0.0);
            c.supports.push_back(support);
            scope.status = fmt::format(fmt::runtime(tr("Appui (encastrement) ajouté au nœud {}.",
                                                       "Support (fixed) added at node {}.")),
                                       node);
          });
      break;
    }
    case ToolKind::AddLoad: {
      const Id case_id = std::get<tool::AddLoad>(scope.viewport.view.tool).load_case;
      click_case_item(
          scope, pick, case_id, "Le cas de charge n'existe plus — aucune charge ajoutée.",
          "That load case no longer exists — no load added.",
          // Loads on one joint add up.
          [](const LoadCase&, Id) { return std::optional<std::string>(); },
          [&](LoadCase& c, Id node) {
            c.loads.emplace_back(NodalForce{node, {0.0, 0.0, -1000.0}});
            scope.status =
                fmt::format(fmt::runtime(tr("Charge nodale (−1000 N en Z) ajoutée au nœud {} — "
                                            "modifier la valeur dans l'onglet Cas.",
                                            "Nodal load (−1000 N in Z) added at node {} — edit "
                                            "the value in the Cases tab.")),
                            node);
          });
      break;
    }
    case ToolKind::AddSegment: {
      // Two clicks make a segment: the first is stored in the tool, the second supplies the other
      // end. A miss on either returns early and keeps what was stored.
      const PickTarget target = pick.target();
      const std::optional<PickPoint> point = pick_point_of(target);
      if (!point) return;
      const std::optional<PickTarget> first =
          std::get<tool::AddSegment>(scope.viewport.view.tool).first;
      if (!first) {
        scope.viewport.view.tool = tool::AddSegment{target};
        return;
      }
      if (const std::optional<PickPoint> first_point = pick_point_of(*first)) {
        create_segment_between(scope, *first_point, *point);
      }
      // The command may have changed the tool; only if this one is still armed is it cleared for
      // the next pair of clicks, so another choice is not overwritten.
      if (std::holds_alternative<tool::AddSegment>(scope.viewport.view.tool))
        scope.viewport.view.tool = tool::AddSegment{};
      break;
    }
    case ToolKind::DeleteNodes:
      click_delete_node(scope, pick);
      break;
    case ToolKind::Project: {
      // The first click chooses the joint, the second the segment to project it on. The whole
      // payload is copied because `perpendicular` is needed again to re-arm the tool after the
      // command.
      const tool::Project project = std::get<tool::Project>(scope.viewport.view.tool);
      if (!project.node) {
        if (const std::optional<Id> node = pick.visible_node()) {
          scope.viewport.view.tool = tool::Project{project.perpendicular, *node};
        }
        return;
      }
      const std::optional<SegmentHit> hit = pick.segment();
      if (!hit) return;
      project_node(scope, *project.node, hit->id, project.perpendicular);
      if (std::holds_alternative<tool::Project>(scope.viewport.view.tool)) {
        scope.viewport.view.tool = tool::Project{project.perpendicular, std::nullopt};
      }
      break;
    }
    case ToolKind::MoveNode: {
      const std::optional<Id> moving = std::get<tool::MoveNode>(scope.viewport.view.tool).node;
      if (!moving) {
        if (const std::optional<Id> node = pick.visible_node())
          scope.viewport.view.tool = tool::MoveNode{*node};
        return;
      }
      // The destination may be a joint or a point on a segment, unlike the first click, which
      // accepts joints only.
      const std::optional<PickPoint> target = pick_point_of(pick.target());
      if (!target) return;
      move_node_to_target(scope, *moving, *target);
      if (std::holds_alternative<tool::MoveNode>(scope.viewport.view.tool))
        scope.viewport.view.tool = tool::MoveNode{};
      break;
    }
    case ToolKind::PullSegment: {
      // The click itself edits nothing: it makes the joint under the pointer the only selected
      // one, or clears the joint selection on a miss.
      if (const std::optional<Id> node = pick.visible_node()) {
        scope.viewport.view.selected_nodes = {*node};
      } else {
        scope.viewport.view.selected_nodes.clear();
      }
      break;
    }
    case ToolKind::JointOnSegment:
      click_joint_on_segment(scope, pick);
      break;
    case ToolKind::Sensor:
      click_sensor(scope, pick);
      break;
  }
}

void apply_viewport_keys(const ViewportScope& scope, const ViewportInput& input,
                         bool pointer_over_viewport) {
  // Escape works wherever the pointer is, whereas deleting and hiding need it over the view, so
  // those keys do not touch the model while the pointer is elsewhere.
  if (input.escape) scope.viewport.view.tool = tool::Select{};
  if (!pointer_over_viewport) return;
  if (input.del) delete_selected_segments(scope);
  if (input.hide) hide_selected_segments(scope);
}

}  // namespace talvorn::app
