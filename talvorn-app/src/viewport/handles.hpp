// The move and pull handles drawn on the one selected joint: three arrows along the global axes
// that move the joint, or pull a new segment out of it, when dragged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "talvorn/core/model.hpp"
#include "viewport/camera.hpp"
#include "viewport/viewport_state.hpp"

struct ImDrawList;

namespace talvorn::app {

struct ViewportScope;
struct RectPoints;
struct ViewportResponse;

/// Length of every arrow on the screen, from the joint to its tip, points.
inline constexpr double k_handle_screen_length = 62.0;
/// A handle is under the pointer when the pointer is closer than this to its arrow, points.
inline constexpr double k_handle_hover_distance = 9.0;
/// Step of the travel while Ctrl is held, mm.
inline constexpr double k_handle_snap_step = 10.0;

/// One axis of the handles in this frame.
struct AxisHandle {
  /// False when the axis's end is behind the eye or the axis points almost at the viewer (its
  /// model length shows shorter than 1 point); such a handle is neither drawn nor grabbed.
  bool valid = false;
  /// Unit screen vector of the axis at the joint (screen y down).
  ScreenPoint dir{};
  /// Model millimetres per point of pointer travel along the handle at the joint's depth.
  double mm_per_point = 0.0;
};

/// The handles of one joint as the frame sees them.
struct JointHandles {
  /// The joint's screen position.
  ScreenPoint origin{};
  /// X, Y, Z.
  std::array<AxisHandle, 3> axes{};
};

/// "X", "Y" or "Z".
std::string_view axis_label(std::uint8_t axis);

/// The handle length in the model: 5 % of the diagonal of the model's box, at least 1 mm; 50 mm
/// for a model without joints.
double handle_model_length(const Model& model);

/// The handles of `node` placed with the overlay matrix in the viewport rectangle; none when the
/// joint does not exist or lies behind the eye.
std::optional<JointHandles> joint_handles(const Model& model, Id node, const Mat4& overlay_matrix,
                                          const RectPoints& rect);

/// The handle under the pointer; when arrows overlap, the last of X, Y, Z under it wins.
std::optional<std::uint8_t> hovered_handle(const JointHandles& handles,
                                           const std::optional<ScreenPoint>& pointer);

/// The travel a drag applies: `offset` as it is, or with Ctrl the nearest multiple of 10 mm
/// (halves away from zero).
double snapped_travel(double offset, bool ctrl);

/// The read-out shown beside a drag, e.g. "Z = 1250.0 mm": the joint's coordinate on the axis for
/// a move, the signed length of the segment for a pull.
std::string handle_readout(const HandleDrag& drag, bool ctrl);

/// Draws the handles of the selected joint and runs their drags (inside the viewport's frame,
/// after the scene and the axis triad); the drag lives in `scope.viewport.viewport_state`.
void handles_ui(const ViewportScope& scope, ImDrawList* draw, const ViewportResponse& response,
                const Mat4& overlay_matrix, const RectPoints& rect);

}  // namespace talvorn::app
