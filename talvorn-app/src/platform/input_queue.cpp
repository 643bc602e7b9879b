#include "platform/input_queue.hpp"

#include <cfloat>
#include <type_traits>

#include <imgui.h>

namespace talvorn::app {
namespace {

/// What the events taken so far changed in the frame being gathered.
struct FrameChanges {
  std::bitset<k_input_key_count> keys;
  std::array<bool, k_input_button_count> buttons{};
  bool any_key = false;
  bool key_pressed = false;
  bool any_button = false;
  bool moved = false;
};

bool valid_key(int key) { return key >= 0 && key < k_input_key_count; }
bool valid_button(int button) { return button >= 0 && button < k_input_button_count; }

void release_all(InputState& state) {
  state.keys.reset();
  state.buttons.fill(false);
}

/// Applies `event` to the frame being gathered; false when it must wait for the next frame.
bool take(const InputEvent& event, InputState& state, FrameChanges& changes,
          std::vector<std::uint32_t>& chars) {
  return std::visit(
      [&](const auto& e) -> bool {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, KeyChanged>) {
          if (!valid_key(e.key)) return true;
          const auto key = static_cast<std::size_t>(e.key);
          if (state.keys[key] == e.down) return true;  // no change: nothing to show
          // A release after a press waits, so that the keys pressed together are seen down
          // together: Ctrl let go just after Z still makes Ctrl+Z.
          if (changes.keys[key] || changes.any_button || (!e.down && changes.key_pressed)) {
            return false;
          }
          state.keys[key] = e.down;
          changes.keys[key] = true;
          changes.any_key = true;
          changes.key_pressed = changes.key_pressed || e.down;
        } else if constexpr (std::is_same_v<E, ButtonChanged>) {
          if (!valid_button(e.button)) return true;
          const auto button = static_cast<std::size_t>(e.button);
          if (state.buttons[button] == e.down) return true;
          // After a move, so that a press acts where the pointer went and a release ends a
          // drag rather than a click.
          if (changes.buttons[button] || changes.any_key || changes.moved) return false;
          state.buttons[button] = e.down;
          changes.buttons[button] = true;
          changes.any_button = true;
        } else if constexpr (std::is_same_v<E, PointerMoved>) {
          if (changes.any_button) return false;
          state.pointer = std::array<double, 2>{e.x, e.y};
          changes.moved = true;
        } else if constexpr (std::is_same_v<E, PointerCrossed>) {
          if (changes.any_button) return false;
          state.inside = e.inside;
          changes.moved = true;
        } else if constexpr (std::is_same_v<E, CharTyped>) {
          chars.push_back(e.codepoint);
        } else if constexpr (std::is_same_v<E, FocusChanged>) {
          if (!e.focused) {
            // The releases would otherwise hide this frame's presses.
            if (changes.any_key || changes.any_button) return false;
            release_all(state);
          }
          state.focused = e.focused;
        }
        return true;
      },
      event);
}

}  // namespace

FrameInput InputQueue::take_frame(bool withheld) {
  FrameInput out;
  if (withheld) {
    for (const InputEvent& event : pending_) {
      if (const auto* moved = std::get_if<PointerMoved>(&event)) {
        state_.pointer = std::array<double, 2>{moved->x, moved->y};
      } else if (const auto* crossed = std::get_if<PointerCrossed>(&event)) {
        state_.inside = crossed->inside;
      } else if (const auto* focus = std::get_if<FocusChanged>(&event)) {
        state_.focused = focus->focused;
      }
    }
    pending_.clear();
    release_all(state_);
    out.state = state_;
    out.withheld = true;
    return out;
  }
  FrameChanges changes;
  while (!pending_.empty() && take(pending_.front(), state_, changes, out.chars)) {
    pending_.pop_front();
  }
  out.state = state_;
  return out;
}

void apply_frame_input(const FrameInput& input, const ModifierKeys& modifiers, ImGuiIO& io) {
  const InputState& s = input.state;
  for (int key = 0; key < k_input_key_count; ++key) {
    io.KeysDown[key] = !input.withheld && s.keys[static_cast<std::size_t>(key)];
  }
  const auto held = [&](const std::array<int, 2>& codes) {
    for (int code : codes) {
      if (valid_key(code) && io.KeysDown[code]) return true;
    }
    return false;
  };
  io.KeyCtrl = held(modifiers.ctrl);
  io.KeyShift = held(modifiers.shift);
  io.KeyAlt = held(modifiers.alt);
  io.KeySuper = held(modifiers.super);
  for (int button = 0; button < k_input_button_count; ++button) {
    io.MouseDown[button] = !input.withheld && s.buttons[static_cast<std::size_t>(button)];
  }
  const std::optional<std::array<double, 2>> pointer = s.visible_pointer();
  if (pointer && !input.withheld) {
    io.MousePos = ImVec2(static_cast<float>((*pointer)[0]), static_cast<float>((*pointer)[1]));
  } else {
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  }
  if (input.withheld) {
    io.MouseWheel = 0;
    io.MouseWheelH = 0;
    return;
  }
  for (std::uint32_t c : input.chars) io.AddInputCharacter(c);
}

}  // namespace talvorn::app
