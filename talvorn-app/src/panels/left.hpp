// The side pane: the model, the library, the load cases and the study, or, while results are
// shown, the solved cases and the results of the active one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "talvorn/core/model.hpp"
#include "viewport/view_state.hpp"

namespace talvorn::app {

struct PanelScope;

/// The content of the side pane.
void left_panel_ui(const PanelScope& scope);

/// True while the viewport shows results: the deformed shape or a result colouring.
bool in_results_view(const ViewState& view);

/// A statistic tile's value and caption.
struct ModelFigure {
  std::string value;
  std::string caption;
};
/// The Model tab's tiles: segments, nodes and structural mass.
std::vector<ModelFigure> model_figures(const Model& model);

/// The Model tab: figures, wireframe tools, settings and the segments by section.
void model_tab_ui(const PanelScope& scope);

/// Segments sharing a section (`key` none: without section), in ascending id order.
struct SectionGroup {
  std::optional<Id> key;
  std::vector<Id> members;
  std::string name;
  std::size_t hidden = 0;
};

/// Most rows a section group lists.
inline constexpr std::size_t k_group_row_limit = 200;

/// The groups of the model's segments (disabled ones included): the group without a section
/// first, then by ascending section id.
std::vector<SectionGroup> section_groups(const Model& model, const ViewState& view);
/// "{name} — {members}{suffix}", the suffix telling how many members are hidden.
std::string section_group_header(const SectionGroup& group);

/// Hides every segment whose section is the group's key (and drops it from the selection), or
/// shows them again; writes the outcome to the status line.
void set_group_hidden(const PanelScope& scope, const SectionGroup& group, bool hide);
/// The selection becomes the group's members that are not hidden.
void select_group(ViewState& view, const SectionGroup& group);
/// A click on a segment row: without Ctrl the selection is emptied first; the segment is then
/// removed when its row was drawn selected, else added.
void click_segment_row(ViewState& view, Id segment, bool was_selected, bool ctrl);

}  // namespace talvorn::app
