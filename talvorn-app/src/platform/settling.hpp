// When the window may sleep again after an input: Dear ImGui opens a popup hidden for a frame,
// sizes auto-fitting windows and table columns from what it measured in the frame before, and
// places new items from last frame's sizes, so one frame after an event is not always the final
// picture. The window keeps drawing while two frames in a row differ.
#pragma once

#include <cstdint>
#include <optional>

struct ImGuiContext;
struct ImDrawData;

namespace talvorn::app {

/// Most frames drawn in a row while the interface keeps changing without input (a fade that
/// lasts, a value that changes every frame); the window then sleeps until the next event.
inline constexpr int k_max_settling_frames = 30;

/// A digest of what a frame shows and of the layout state it leaves for the next one: the draw
/// lists (vertices, indices, clip rectangles, textures, whether a paint callback stands there),
/// every window's activity, hidden frames, place, size, content size and scroll, the open popups
/// and the active and hovered items. Two frames with equal digests look alike and lay out alike.
std::uint64_t frame_digest(const ImGuiContext& gui, const ImDrawData* draw);

/// The digests of the last frames drawn.
struct SettleState {
  std::optional<std::uint64_t> last;
  /// Frames in a row whose digest differed from the one before.
  int changing = 0;
  /// The last frame drew the same as the one before it.
  bool settled = false;
};

/// Takes the digest of the frame just drawn; true when another frame must follow because the
/// interface has not settled (this frame differs from the last one), unless it has already
/// changed `k_max_settling_frames` times in a row since `restart_settling`.
bool needs_settling_frame(SettleState& state, std::uint64_t digest);
/// The window was woken (an event or a timed repaint): count the changing frames afresh.
void restart_settling(SettleState& state);

}  // namespace talvorn::app
