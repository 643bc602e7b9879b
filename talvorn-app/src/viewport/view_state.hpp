// How the viewport shows the model and what the user is doing in it: active case, selection,
// hidden segments, editing tool, display switches and colouring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/environment.hpp"
#include "talvorn/core/model.hpp"
#include "viewport/pick_target.hpp"

namespace talvorn::app {

/// Colouring of the segments; values 0 to 2 show the model, 3 to 6 a result.
enum class ColorMode : std::uint8_t {
  Uniform = 0,
  BySection = 1,
  ByMaterial = 2,
  VonMises = 3,
  SafetyFactor = 4,
  Displacement = 5,
  StrainEnergy = 6,
};

/// True for the colourings that show a result (`VonMises` and later).
constexpr bool is_result_color(ColorMode mode) { return mode > ColorMode::ByMaterial; }
/// The label of the toolbar's colour list in the current language.
std::string_view color_mode_label(ColorMode mode);
/// The label in French or in English, whatever the interface language.
std::string_view color_mode_label(ColorMode mode, bool in_english);

/// The editing tools and what each keeps between clicks.
namespace tool {
struct Select {
  friend bool operator==(const Select&, const Select&) = default;
};
/// Puts a support in `load_case`.
struct AddSupport {
  Id load_case = 0;
  friend bool operator==(const AddSupport&, const AddSupport&) = default;
};
/// Puts a load in `load_case`.
struct AddLoad {
  Id load_case = 0;
  friend bool operator==(const AddLoad&, const AddLoad&) = default;
};
/// Draws a segment between two picked points; `first` once the first one is chosen.
struct AddSegment {
  std::optional<PickTarget> first;
  friend bool operator==(const AddSegment&, const AddSegment&) = default;
};
struct DeleteNodes {
  friend bool operator==(const DeleteNodes&, const DeleteNodes&) = default;
};
/// Projects a joint onto a segment (`perpendicular`) or extends its carrying segment to it;
/// `node` once the joint is chosen.
struct Project {
  bool perpendicular = true;
  std::optional<Id> node;
  friend bool operator==(const Project&, const Project&) = default;
};
/// Moves a joint onto another joint or a segment; `node` once the joint is chosen.
struct MoveNode {
  std::optional<Id> node;
  friend bool operator==(const MoveNode&, const MoveNode&) = default;
};
struct PullSegment {
  friend bool operator==(const PullSegment&, const PullSegment&) = default;
};
struct JointOnSegment {
  friend bool operator==(const JointOnSegment&, const JointOnSegment&) = default;
};
struct Sensor {
  friend bool operator==(const Sensor&, const Sensor&) = default;
};
}  // namespace tool

/// The active tool; the variant index is the tool's kind (0 Select ... 9 Sensor).
using Tool = std::variant<tool::Select, tool::AddSupport, tool::AddLoad, tool::AddSegment,
                          tool::DeleteNodes, tool::Project, tool::MoveNode, tool::PullSegment,
                          tool::JointOnSegment, tool::Sensor>;

/// Kind of a tool, 0 to 9 in the order of `Tool`.
enum class ToolKind : std::uint8_t {
  Select = 0,
  AddSupport = 1,
  AddLoad = 2,
  AddSegment = 3,
  DeleteNodes = 4,
  Project = 5,
  MoveNode = 6,
  PullSegment = 7,
  JointOnSegment = 8,
  Sensor = 9,
};
inline ToolKind tool_kind(const Tool& t) { return static_cast<ToolKind>(t.index()); }

struct ViewState {
  /// Load case on display.
  std::optional<Id> active_case;
  /// Factor on the displacements of the deformed shape; none: automatic.
  std::optional<double> deformation_scale;
  /// Pinned (lower, upper) bounds of the colour scale in the quantity's model unit.
  std::optional<std::pair<double, double>> pinned_range;
  /// Animation phase in [0, 1) imposed by the capture engine.
  std::optional<double> forced_phase;
  Tool tool = tool::Select{};
  std::set<Id> selected_segments;
  std::set<Id> selected_nodes;
  /// Coordinates typed in the Model tab's joint fields, mm.
  Vec3 new_joint_position{};
  /// Segments neither drawn nor picked.
  std::set<Id> hidden_segments;
  /// Period of the deformed-shape and mode-shape animation, seconds.
  double animation_period = 2.0;
  /// Page of the Library tab: 0 sections, 1 materials.
  std::uint8_t library_page = 0;
  bool deformed = false;
  bool joint_numbers = false;
  bool local_axes = false;
  bool wireframe = false;
  bool continuous_tube = false;
  bool ghost = true;
  bool show_mesh = false;
  bool animate = false;
  bool scale_editor_open = false;
  /// 0 Model, 1 Library, 2 Cases, 3 Study.
  std::uint8_t main_tab = 0;
  ColorMode color_mode = ColorMode::Uniform;
  /// Preparation colouring to restore when the results view is left.
  ColorMode saved_color_mode = ColorMode::Uniform;
  friend bool operator==(const ViewState&, const ViewState&) = default;
};

/// The initial view state; `wireframe`, `show_mesh` and `animate` are on when
/// TALVORN_WIREFRAME, TALVORN_SHOW_MESH and TALVORN_ANIMATE are set (any value, empty included):
/// the flags of `vars`.
ViewState view_state_default(const ViewVariables& vars);

/// Enters the results view: a preparation colouring is kept in `saved_color_mode` and replaced
/// by `VonMises`; the deformed shape is switched on.
void enter_results_view(ViewState& view);
/// Leaves the results view: deformed shape off, a result colouring back to `saved_color_mode`.
void leave_results_view(ViewState& view);

/// Forgets a chosen first point or joint that no longer exists in the model.
void drop_stale_tool_payload(ViewState& view, const Model& model);

/// Drops from the segment and joint selections, the hidden segments and the armed tool's chosen
/// point the ids the model no longer holds (after a deletion, an undo or a redo). The commands act
/// on those sets, and a record created later may take one of the freed ids again (an undo gives
/// back the id counter too).
void forget_missing_ids(ViewState& view, const Model& model);

}  // namespace talvorn::app
