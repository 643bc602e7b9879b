// The window's input events, queued as they arrive and handed to the interface a frame at a time
// so that none is lost: the toolkit reads keys and buttons as states once a frame, so a press and
// its release between two frames would cancel out, and a click that came with a pointer jump would
// land where the pointer was in the frame before.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <optional>
#include <variant>
#include <vector>

struct ImGuiIO;

namespace talvorn::app {

/// Key codes the toolkit's key array holds (the window system's codes, as its backend maps them).
inline constexpr int k_input_key_count = 512;
/// Pointer buttons the toolkit follows: primary, secondary, middle and two more.
inline constexpr int k_input_button_count = 5;

/// A key went down or up (repeats are not events).
struct KeyChanged {
  int key = 0;
  bool down = false;
};
/// A pointer button went down or up.
struct ButtonChanged {
  int button = 0;
  bool down = false;
};
/// The pointer is at (x, y), points from the window's top left corner.
struct PointerMoved {
  double x = 0;
  double y = 0;
};
/// The pointer entered (true) or left the window.
struct PointerCrossed {
  bool inside = false;
};
/// A character was typed (a Unicode scalar value).
struct CharTyped {
  std::uint32_t codepoint = 0;
};
/// The window gained (true) or lost the keyboard focus; losing it releases every key and button.
struct FocusChanged {
  bool focused = false;
};
using InputEvent =
    std::variant<KeyChanged, ButtonChanged, PointerMoved, PointerCrossed, CharTyped, FocusChanged>;

/// Keys and buttons down and where the pointer is, as the interface sees them.
struct InputState {
  std::bitset<k_input_key_count> keys;
  std::array<bool, k_input_button_count> buttons{};
  /// Last position the window reported, points.
  std::optional<std::array<double, 2>> pointer;
  bool inside = false;
  bool focused = true;
  /// The position the interface is given: the last one reported while the pointer is over the
  /// window or the window has the focus (a drag that leaves the window goes on); none otherwise.
  std::optional<std::array<double, 2>> visible_pointer() const {
    return inside || focused ? pointer : std::nullopt;
  }
};

/// What one frame hands to the interface.
struct FrameInput {
  InputState state;
  /// Characters typed, in order.
  std::vector<std::uint32_t> chars;
  /// The window takes no input in this frame: no key, button, character, wheel or pointer.
  bool withheld = false;
};

/// The key codes of the modifier keys, left and right (a code outside the key array: none).
struct ModifierKeys {
  std::array<int, 2> ctrl{-1, -1};
  std::array<int, 2> shift{-1, -1};
  std::array<int, 2> alt{-1, -1};
  std::array<int, 2> super{-1, -1};
};

/// The events of the window in arrival order, and the state the frames taken so far left.
class InputQueue {
 public:
  void push(InputEvent event) { pending_.push_back(event); }
  /// Events wait for a later frame: the window must keep drawing until the queue is empty.
  bool empty() const { return pending_.empty(); }
  /// The state after the events taken so far.
  const InputState& state() const { return state_; }

  /// Takes the events of the next frame, in order, stopping before the first one that would hide
  /// another from the interface: a second change of a key or a button in the frame, a pointer
  /// button's change after the pointer moved in the frame (the move is seen first, the press in
  /// the next frame where the pointer then is, and a release after a drag ends the drag), a
  /// pointer move after a button change, a key's release after another key's press (the keys
  /// pressed together are seen down together, whatever order they come up in), a key change
  /// after a button change and a button change after a key change (so that Ctrl+click keeps Ctrl
  /// for its release). Several moves in a row count as one, at the last position.
  ///
  /// With `withheld` (a dialog holds the window) every queued event is dropped, the keys and
  /// buttons are released and the interface sees no pointer; only the pointer's position and
  /// the window's focus keep being followed, for when the hold ends.
  FrameInput take_frame(bool withheld = false);

 private:
  std::deque<InputEvent> pending_;
  InputState state_;
};

/// Hands a frame's input to the toolkit, after its window backend's start of a frame and before
/// the toolkit's: keys with the modifier flags they make, buttons, the pointer (or none), the
/// characters; a withheld frame also drops the wheel the backend gathered.
void apply_frame_input(const FrameInput& input, const ModifierKeys& modifiers, ImGuiIO& io);

}  // namespace talvorn::app
