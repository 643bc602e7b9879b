/*
 * Turns one frame of toolkit input into plain values the viewport can act on. The raw wheel,
 * button and key state and the response of the hit area are read separately, then meet in
 * apply_camera_gestures, which moves the camera. Pointer positions go on to hover feedback and,
 * through viewport_ray, to picking. The one thing remembered between frames is a dragging flag
 * kept in the toolkit's window storage under the area's id, which is how the start of a drag is
 * told from its continuation.
 */
#include "viewport/input.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "capture/rect_points.hpp"

namespace talvorn::app {
namespace {

// An unmapped key has index -1 and counts as not pressed. Auto-repeat is off, so a held key
// reports a single press.
bool key_pressed(int key) { return key >= 0 && ImGui::IsKeyPressed(key, false); }

/// A decimal number written alone, an optional leading '+' allowed.
std::optional<double> parse_number(std::string_view text) {
  // from_chars accepts a leading minus but no plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Requiring the whole text to be consumed refuses "0.5px" and "0.5 "; an empty text already
  // fails in from_chars.
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

ViewportInput read_viewport_input() {
  const ImGuiIO& io = ImGui::GetIO();
  ViewportInput in;
  in.scroll = static_cast<double>(io.MouseWheel) * k_points_per_wheel_step;
  in.middle_down = io.MouseDown[ImGuiMouseButton_Middle];
  in.secondary_down = io.MouseDown[ImGuiMouseButton_Right];
  in.shift = io.KeyShift;
  in.alt = io.KeyAlt;
  in.escape = key_pressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
  // Delete and H typed into a field of a panel belong to that field.
  if (!io.WantTextInput) {
    in.del = key_pressed(ImGui::GetKeyIndex(ImGuiKey_Delete));
    in.hide = key_pressed('H');
  }
  return in;
}

ViewportResponse viewport_area(const RectPoints& rect) {
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 min(rect.left, rect.top);
  // The toolkit asserts on a button of zero size, so a collapsed view still gets one point each
  // way.
  const ImVec2 size(std::max(rect.right - rect.left, 1.0F), std::max(rect.bottom - rect.top, 1.0F));
  ImGui::SetCursorScreenPos(min);
  const auto flags = static_cast<ImGuiButtonFlags>(
      ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
      ImGuiButtonFlags_MouseButtonMiddle | ImGuiButtonFlags_AllowItemOverlap);
  const bool pressed = ImGui::InvisibleButton("##viewport", size, flags);
  // The legend and other hit areas laid out later over the view take the pointer first.
  ImGui::SetItemAllowOverlap();
  // The id, the active state and the hover test below refer to the last item submitted, so no
  // other widget may come between them and the button.
  const ImGuiID id = ImGui::GetItemID();
  const bool active = ImGui::IsItemActive();
  ImGui::SetCursorScreenPos(min);

  ViewportResponse r;
  r.hovered = ImGui::IsItemHovered();
  r.ctrl = io.KeyCtrl;
  bool dragging = false;
  int drag_button = 0;
  if (active) {
    // There is no break, so the lowest index wins: with left (0) and right (1) dragged together,
    // drag_button ends at 0 and the drag is not a camera-button drag.
    for (int button = 2; button >= 0; --button) {
      if (ImGui::IsMouseDragging(button)) {
        dragging = true;
        drag_button = button;
      }
    }
  }
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // Last frame's flag has to be read before it is overwritten; otherwise drag_started could never
  // be true.
  const bool was_dragging = storage->GetBool(id, false);
  storage->SetBool(id, dragging);
  r.dragged = dragging;
  r.drag_started = dragging && !was_dragging;
  r.camera_button_drag = dragging && drag_button != ImGuiMouseButton_Left;
  const float threshold = io.MouseDragThreshold;
  const bool primary_release = io.MouseReleased[ImGuiMouseButton_Left];
  const bool other_release = io.MouseReleased[ImGuiMouseButton_Right] ||
                             io.MouseReleased[ImGuiMouseButton_Middle];
  // The toolkit keeps the furthest squared distance since the press, so a pointer that strayed and
  // came back still counts as moved. With a threshold of 6, an excursion of 7 gives 49 against 36.
  const bool moved =
      primary_release && io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] >= threshold * threshold;
  // A press of the pointer's primary button released where it began, or the toolkit's own
  // activation of the area (keyboard), as long as a pointer position goes with it.
  const bool pos_valid = ImGui::IsMousePosValid();
  // The button reports a press for any of its three mouse buttons, so a release of right or middle
  // alone is taken out here. Keyboard activation has no release at all and passes.
  r.clicked = pressed && !moved && !(other_release && !primary_release) && pos_valid;
  const ScreenPoint mouse{io.MousePos.x, io.MousePos.y};
  // The area is no longer active in the frame of the release, so `pressed` keeps the position
  // available for a click.
  if (pos_valid && (active || pressed)) r.interact_pos = mouse;
  // A drag belongs to what lay under the press: the pointer has already left it by the drag
  // threshold when the drag is recognised.
  if (r.drag_started) {
    const ImVec2 origin = io.MouseClickedPos[drag_button];
    r.interact_pos = ScreenPoint{origin.x, origin.y};
  }
  if (pos_valid && r.hovered) r.hover_pos = mouse;
  if (dragging) r.drag_delta = ScreenPoint{io.MouseDelta.x, io.MouseDelta.y};
  return r;
}

void apply_camera_gestures(OrbitCamera& camera, const ViewportInput& input,
                           const ViewportResponse& response, double viewport_height,
                           bool handle_dragging) {
  if (!handle_dragging && response.dragged) {
    const double dx = response.drag_delta.x;
    const double dy = response.drag_delta.y;
    // Middle orbits, or pans with Shift or the right button added; right alone pans. What remains
    // is a left drag, which moves the camera only with Alt.
    if (input.middle_down) {
      if (input.shift || input.secondary_down) {
        pan_camera(camera, dx, dy, viewport_height);
      } else {
        orbit_camera(camera, dx, dy);
      }
    } else if (input.secondary_down) {
      pan_camera(camera, dx, dy, viewport_height);
    } else if (input.alt) {
      orbit_camera(camera, dx, dy);
    }
  }
  // NaN differs from 0.0, so it needs its own test to be kept out of the zoom.
  if (response.hovered && input.scroll != 0.0 && !std::isnan(input.scroll)) {
    zoom_camera(camera, input.scroll);
  }
}

std::optional<ScreenPoint> parse_fake_pointer(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::optional<double> fx = parse_number(text.substr(0, comma));
  const std::optional<double> fy = parse_number(text.substr(comma + 1));
  // from_chars also reads "inf" and "nan", which would give no usable position. Fractions outside
  // 0 to 1 are accepted and land outside the view.
  if (!fx || !fy || !std::isfinite(*fx) || !std::isfinite(*fy)) return std::nullopt;
  return ScreenPoint{*fx, *fy};
}

std::optional<ScreenPoint> hover_position(const ViewportResponse& response, const RectPoints& rect,
                                          const std::optional<std::string>& fake_pointer) {
  if (const std::optional<std::string>& fake = fake_pointer) {
    // Text that cannot be read falls through to the real pointer. A fraction of 0.25 across a view
    // from 100 to 500 gives x = 200.
    if (const std::optional<ScreenPoint> f = parse_fake_pointer(*fake)) {
      return ScreenPoint{rect.left + f->x * (rect.right - rect.left),
                         rect.top + f->y * (rect.bottom - rect.top)};
    }
  }
  if (response.hovered && !response.dragged && response.hover_pos) return response.hover_pos;
  return std::nullopt;
}

PickRay viewport_ray(const OrbitCamera& camera, const RectPoints& rect, const ScreenPoint& point) {
  const ScreenRect r{rect.left, rect.top, rect.right, rect.bottom};
  const std::array<double, 2> ndc = screen_to_ndc(r, point);
  return screen_ray(camera, ndc[0], ndc[1], viewport_aspect(rect.right - rect.left,
                                                            rect.bottom - rect.top));
}

}  // namespace talvorn::app
