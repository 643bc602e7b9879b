/*
 * Draws the left panel's wireframe editing blocks anew on each call, in ImGui's immediate mode,
 * and turns clicks into changes of shared state. The tool tiles read the active tool from the
 * viewport's view to decide which tile is lit, and write the newly armed tool back there. The
 * coordinates row edits the view's new joint position in the display unit, then hands over to the
 * add command. The warning block replaces the caller's segment selection. Tile texts, tools and
 * selected states live in separate places tied together by tile index alone.
 */
#include "panels/wireframe_tools.hpp"

#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "commands/edit_scope.hpp"
#include "commands/edit_commands.hpp"
#include "oskelde/icons.hpp"
#include "oskelde/layout.hpp"
#include "oskelde/text.hpp"
#include "oskelde/widgets.hpp"
#include "panels/left_items.hpp"
#include "support/field_limits.hpp"
#include "support/units.hpp"

namespace talvorn::app {
namespace {

struct TileSpec {
  const char* icon;
  const char* label_fr;
  const char* label_en;
  const char* tooltip_fr;
  const char* tooltip_en;
};

// The order is a contract: tile_tool and tile_selected switch on the position in this array, and
// tool_tiles treats the last entry as an action instead of a tool. Inserting or moving a row means
// changing both switches too.
constexpr std::array<TileSpec, 8> k_tiles{{
    {"plus", "Segment", "Segment",
     "Créer un segment droit entre deux points : nœuds existants ou points glissants sur des "
     "segments (coupés et liés au passage)",
     "Create a straight segment between two points: existing nodes or sliding points on segments "
     "(split and linked on the fly)"},
    {"trash-2", "Nœud", "Node",
     "Supprimer les nœuds cliqués, l'un après l'autre, jusqu'à Échap ou un nouveau clic sur la "
     "tuile : sur 1 segment → les deux disparaissent ; sur 2 segments → ils fusionnent en un seul ; "
     "sur plus → refusé",
     "Delete the nodes clicked, one after another, until Escape or another click on the tile: on 1 "
     "segment → both go; on 2 segments → they merge into one; on more → refused"},
    {"crosshair", "Projeter", "Project",
     "Créer un nœud sur un segment par projection orthogonale d'un autre nœud (cliquer le nœud, "
     "puis le segment cible)",
     "Create a joint on a segment by orthogonal projection of another node (click the node, then "
     "the target segment)"},
    {"move-up-right", "Prolonger", "Extend",
     "Prolonger un tube jusqu'à un segment : cliquer le nœud, puis le segment cible. Le segment "
     "porteur le mieux aligné est prolongé — un nœud est créé sur la cible et relié au nœud de "
     "départ par un segment de même section et même matériau",
     "Extend a tube up to a segment: click the node, then the target segment. The best-aligned "
     "carrying segment is extended — a joint is created on the target and joined to the start node "
     "by a segment of the same section and material"},
    {"arrow-right", "Déplacer", "Move",
     "Déplacer un nœud vers un autre nœud (fusion) ou sur un point d'un segment (coupé et lié)",
     "Move a node onto another node (merge) or onto a point of a segment (split and linked)"},
    {"move-horizontal", "Tirer", "Pull",
     "Tirer un segment depuis un nœud selon X, Y ou Z : cliquer le nœud, puis glisser la poignée "
     "de l'axe — la longueur s'affiche pendant le tirage (Ctrl : pas de 10 mm)",
     "Pull a segment from a joint along X, Y or Z: click the joint, then drag the axis handle — the "
     "length is shown while dragging (Ctrl: 10 mm steps)"},
    {"circle-dot", "Nœud/seg.", "Joint/seg.",
     "Créer un nœud sur un segment à l'endroit cliqué (le segment est coupé en deux)",
     "Create a joint on a segment where clicked (the segment is split in two)"},
    {"ruler", "Nouveau", "New",
     "Créer une poutre de 1 m depuis l'origine, selon X, sans section — de quoi démarrer un modèle "
     "à la souris. N'efface rien : le segment s'ajoute au modèle courant et Ctrl+Z l'annule "
     "(Fichier → Nouveau vide le projet).",
     "Create a 1 m beam from the origin along X, without a section — enough to start a model with "
     "the mouse. Erases nothing: the segment is added to the current model and Ctrl+Z undoes it "
     "(File → New empties the project)."},
}};

/// The tool each of the first seven tiles writes.
Tool tile_tool(std::size_t index) {
  switch (index) {
    case 0: return tool::AddSegment{};
    case 1: return tool::DeleteNodes{};
    // Tiles 2 and 3 arm the same tool type and differ only in the flag, true for the orthogonal
    // projection and false for the extension along a tube. The second field starts empty each time
    // the tool is armed.
    case 2: return tool::Project{true, std::nullopt};
    case 3: return tool::Project{false, std::nullopt};
    case 4: return tool::MoveNode{};
    case 5: return tool::PullSegment{};
    default: return tool::JointOnSegment{};
  }
}

/// Whether the tile of that index is drawn selected for the active tool.
bool tile_selected(std::size_t index, const Tool& active) {
  switch (index) {
    case 0: return std::holds_alternative<tool::AddSegment>(active);
    case 1: return std::holds_alternative<tool::DeleteNodes>(active);
    case 2:
    case 3: {
      const auto* project = std::get_if<tool::Project>(&active);
      // Holding the right type is not enough here, because two tiles share it. With a
      // perpendicular projection active, index 2 gives true == true and is lit, while index 3
      // gives true == false and stays unlit.
      return project != nullptr && project->perpendicular == (index == 2);
    }
    case 4: return std::holds_alternative<tool::MoveNode>(active);
    case 5: return std::holds_alternative<tool::PullSegment>(active);
    case 6: return std::holds_alternative<tool::JointOnSegment>(active);
    default: return false;
  }
}

}  // namespace

bool segment_unassigned(const Segment& segment) {
  // Lacking either one is enough to count, so a segment with a section but no material is
  // unassigned. Disabled segments never count, whatever they lack.
  return !segment.disabled && (!segment.section || !segment.material);
}

std::set<Id> unassigned_segments(const Model& model) {
  std::set<Id> ids;
  for (const auto& [id, segment] : model.segments) {
    // The end hint makes each insertion cheap when the ids arrive in ascending order. A wrong hint
    // would cost time only, since the set still sorts and drops duplicates.
    if (segment_unassigned(segment)) ids.insert(ids.end(), id);
  }
  return ids;
}

// The count n only feeds the message. The ids are gathered from the model at the moment of the
// click, so frames without a click do not pay for building the set here.
void unassigned_segments_warning(std::size_t n, const Model& model, std::set<Id>& selected_segments) {
  oskelde::callout(oskelde::CalloutKind::Warning,
                   fmt::format("{} {}", n,
                               tr("segments sans section/matériau",
                                  "segments without section/material")));
  oskelde::push_font(oskelde::FontId{11.5F});
  // By ImGui convention the part after ## is not displayed but counts towards the widget's
  // identity, which keeps this button distinct from another one with the same visible word.
  const bool clicked = oskelde::button(fmt::format("{}##show_unassigned", tr("Voir", "Show")));
  oskelde::pop_font();
  note_left_panel_item("show_unassigned");
  oskelde::item_tooltip(tr("Sélectionner ces segments dans la vue", "Select those segments in the view"));
  // Assigns the whole set, so segments selected before the click are dropped unless they are
  // unassigned themselves.
  if (clicked) selected_segments = unassigned_segments(model);
}

// An empty result means no click this frame, which differs from a returned Select: the first
// leaves the active tool alone, the second disarms it. The tile itself changes no state, so the
// caller has to store the result.
std::optional<Tool> tool_tile(float width, bool selected, const Tool& value, std::string_view icon,
                              std::string_view label, std::string_view tooltip) {
  const oskelde::Response r = oskelde::icon_tile(icon, label, selected, width);
  if (r.hovered) oskelde::tooltip(tooltip);
  if (!r.clicked) return std::nullopt;
  return selected ? Tool{tool::Select{}} : value;
}

// Clicks are collected during the loop and applied after it, so every tile of one frame is drawn
// against the same active tool. Writing the tool inside the loop could show the old tile and the
// new one lit together.
void tool_tiles(const EditScope& edit, float tile_width) {
  std::optional<Tool> chosen;
  bool starter = false;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Taken once before the first tile, in screen coordinates, so that it can be compared with
  // GetItemRectMax, which reports screen coordinates too.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  for (std::size_t i = 0; i < k_tiles.size(); ++i) {
    const TileSpec& spec = k_tiles[i];
    if (i > 0) {
      // Wrap when the next tile would pass the right edge.
      const float next_left = ImGui::GetItemRectMax().x + spacing;
      // Without SameLine, ImGui puts the next item on a new row. With the left edge at 0, 200
      // available, tiles of 60 and a spacing of 8, the second tile would end at 128 and the third
      // at 196, so both stay; the fourth would end at 264 and wraps. The extra half point keeps
      // rounding from wrapping a tile that fits exactly.
      if (next_left + tile_width <= right + 0.5F) ImGui::SameLine(0, spacing);
    }
    const std::string_view label = tr(spec.label_fr, spec.label_en);
    const std::string_view tip = tr(spec.tooltip_fr, spec.tooltip_en);
    // True for indices 0 to 6, the tiles that arm a tool. Index 7 takes the other branch.
    if (i + 1 < k_tiles.size()) {
      if (auto t = tool_tile(tile_width, tile_selected(i, edit.viewport.view.tool), tile_tool(i),
                             spec.icon, label, tip)) {
        chosen = std::move(t);
      }
    } else {
      // Drawn unselected at all times, because this tile performs a one-time action and has no
      // mode to stay in.
      const oskelde::Response r = oskelde::icon_tile(spec.icon, label, false, tile_width);
      if (r.hovered) oskelde::tooltip(tip);
      starter = r.clicked;
    }
    note_left_panel_item(fmt::format("tile:{}", i));
  }
  // Reached with a value only after a click. Clicking the lit tile stores Select here, which is
  // how a second click leaves a tool.
  if (chosen) edit.viewport.view.tool = *chosen;
  if (starter) create_starter_beam(edit);
}

void joint_hint_and_heading() {
  const oskelde::Palette& palette = oskelde::current_palette();
  oskelde::label(tr("Nœud sélectionné : poignées X/Y/Z dans la vue.",
                    "Selected joint: X/Y/Z handles in the view."),
                 oskelde::FontId{10.5F}, oskelde::text_color_alpha(palette, 115));
  oskelde::space(6);
  oskelde::label(fmt::format("{} [{}]", tr("Ajouter un nœud", "Add a joint"), unit_label()),
                 oskelde::FontId{11.5F, oskelde::FontFamily::GeistSemiBold});
}

// Positions are stored in millimetres and shown in the display unit, so each value is multiplied
// by f on the way to the field and divided by f on the way back.
void joint_coordinates_row(const EditScope& edit) {
  const bool metres = display_unit_flag() == 1;
  // In metres, a stored 1250 is shown as 1.250000, and an entry of 1.3 is stored as 1300. Six
  // decimals in metres and three in millimetres both resolve a thousandth of a millimetre.
  const double f = metres ? 0.001 : 1.0;
  const char* format = metres ? "%.6f" : "%.3f";
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::string add_text = std::string(tr("Ajouter", "Add"));
  // The button comes last on the row, so its width must be known before the fields are sized.
  // Padding counts twice, once for each side of the text.
  const float add_width =
      ImGui::CalcTextSize(oskelde::display_text(add_text).c_str()).x + style.FramePadding.x * 2;
  const float axis_width = ImGui::CalcTextSize("X").x;
  const float avail = ImGui::GetContentRegionAvail().x;
  // The row holds seven items, three letters, three fields and the button, hence six gaps. With
  // 300 available, a button of 50, letters of 7 and a spacing of 8, each field gets (300 - 50 - 21
  // - 48) / 3, about 60. Fields stop shrinking at 40, after which the row needs more than the
  // available width.
  const float field =
      std::max(40.0F, (avail - add_width - 3 * axis_width - 6 * style.ItemSpacing.x) / 3.0F);
  static constexpr std::array<const char*, 3> k_axes{"X", "Y", "Z"};
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) ImGui::SameLine();
    // Lowers the letter to the text line of the framed field beside it; otherwise it would sit
    // higher than the digits.
    ImGui::AlignTextToFramePadding();
    oskelde::label(k_axes[i]);
    ImGui::SameLine();
    double shown = edit.viewport.view.new_joint_position[i] * f;
    ImGui::SetNextItemWidth(field);
    // The bounds are scaled by f like the value, so the permitted range is the same physical
    // length in both units. The stored position is written only on a reported edit, which spares
    // untouched values a rounding trip through f.
    if (oskelde::drag_double(fmt::format("##joint_{}", k_axes[i]), shown, static_cast<float>(f),
                             -k_max_coordinate_mm * f, k_max_coordinate_mm * f, format)) {
      edit.viewport.view.new_joint_position[i] = shown / f;
    }
    note_left_panel_item(fmt::format("joint:{}", k_axes[i]));
  }
  ImGui::SameLine();
  const bool clicked = oskelde::button(add_text + "##add_joint");
  note_left_panel_item("add_joint");
  oskelde::item_tooltip(tr(
      "Créer un nœud à ces coordonnées. Sur un tube, celui-ci est coupé et le nœud y est soudé ; "
      "sur un nœud existant, rien n'est créé et ce nœud est sélectionné. Sinon le nœud est libre : "
      "le relier ensuite avec l'outil Segment.",
      "Create a joint at these coordinates. On a tube, the tube is split and the joint welded to "
      "it; on an existing joint, nothing is created and that joint is selected. Otherwise the "
      "joint is free: connect it afterwards with the Segment tool."));
  // Comes after the three fields, so new_joint_position already holds any edit made in this same
  // frame.
  if (clicked) add_joint_at_position(edit);
}

}  // namespace talvorn::app
