/*
 * Checks that window events put into a queue come out as one input state per frame without a short
 * press, a release or a character getting lost, and that such a state reaches ImGui's input
 * fields. The tests push events and take frames; two helpers turn the frames into plain values
 * that can be compared with a written list. Changes that would hide each other, such as the press
 * and release of one key, must come in separate frames, while harmless ones may share a frame. A
 * withheld frame uses up the waiting events and shows nothing of them, apart from where the
 * pointer has gone.
 */
#include "platform/input_queue.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <string>
#include <vector>

namespace talvorn::app {
namespace {

constexpr int k_ctrl = 341;  // the window system's left Control
constexpr int k_z = 'Z';
constexpr int k_enter = 257;

// Two key codes count as Ctrl, and the queue tests press the first. No other modifier is filled
// in, so Shift must read as up.
ModifierKeys modifiers() {
  ModifierKeys keys;
  keys.ctrl = {k_ctrl, 345};
  return keys;
}

/// What the interface sees of one frame, in a few words.
struct Seen {
  // In ascending order of key code, because `seen` scans the keys upwards. Z therefore stands
  // before Ctrl in the expected lists, whichever was pressed first.
  std::vector<int> keys;
  std::vector<int> buttons;
  std::optional<std::array<double, 2>> pointer;
  std::u32string chars;
  friend bool operator==(const Seen&, const Seen&) = default;
};

Seen seen(const FrameInput& f) {
  Seen s;
  for (int k = 0; k < k_input_key_count; ++k) {
    if (f.state.keys[static_cast<std::size_t>(k)]) s.keys.push_back(k);
  }
  for (int b = 0; b < k_input_button_count; ++b) {
    if (f.state.buttons[static_cast<std::size_t>(b)]) s.buttons.push_back(b);
  }
  // Empty both when the frame is withheld and when the state itself hides the pointer.
  s.pointer = f.withheld ? std::nullopt : f.state.visible_pointer();
  for (std::uint32_t c : f.chars) s.chars += static_cast<char32_t>(c);
  return s;
}

/// The frames the queue hands out until it is empty (at most 20).
std::vector<Seen> frames(InputQueue& q) {
  std::vector<Seen> out;
  // The limit of 20 keeps a queue that never runs empty from hanging the test; the check for an
  // empty queue afterwards would then fail.
  for (int i = 0; i < 20 && !q.empty(); ++i) out.push_back(seen(q.take_frame()));
  return out;
}

using P = std::array<double, 2>;

TEST(InputQueue, EveryChangeReachesAFrameOfItsOwnInOrder) {
  struct Case {
    const char* what;
    std::vector<InputEvent> events;
    std::vector<Seen> expected;
  };
  // Moves in a row merge into the last one, but a move after a press waits: the press is seen at
  // (0, 0) and the drag jumps straight to (9, 9). A character with no key press of its own may
  // share a frame with a release, as the last one does. Ctrl and Z may go down in one frame, but
  // Ctrl and a mouse button take two.
  const std::vector<Case> cases = {
      {"a key pressed and released between two frames: the press, then the release",
       {KeyChanged{k_enter, true}, KeyChanged{k_enter, false}},
       {{{k_enter}, {}, P{0, 0}, U""}, {{}, {}, P{0, 0}, U""}}},
      {"Ctrl+Z tapped: Ctrl and Z go down together, then come up together",
       {KeyChanged{k_ctrl, true}, KeyChanged{k_z, true}, KeyChanged{k_z, false},
        KeyChanged{k_ctrl, false}},
       {{{k_z, k_ctrl}, {}, P{0, 0}, U""}, {{}, {}, P{0, 0}, U""}}},
      {"Ctrl+Z with Ctrl let go first",
       {KeyChanged{k_ctrl, true}, KeyChanged{k_z, true}, KeyChanged{k_ctrl, false},
        KeyChanged{k_z, false}},
       {{{k_z, k_ctrl}, {}, P{0, 0}, U""}, {{}, {}, P{0, 0}, U""}}},
      {"a click with a pointer jump: the move, the press where the pointer then is, the release",
       {PointerMoved{10, 20}, PointerMoved{148, 325}, ButtonChanged{0, true},
        ButtonChanged{0, false}},
       {{{}, {}, P{148, 325}, U""}, {{}, {0}, P{148, 325}, U""}, {{}, {}, P{148, 325}, U""}}},
      {"a press then a drag: the moves wait until the press was seen",
       {ButtonChanged{0, true}, PointerMoved{5, 5}, PointerMoved{9, 9}, ButtonChanged{0, false}},
       {{{}, {0}, P{0, 0}, U""}, {{}, {0}, P{9, 9}, U""}, {{}, {}, P{9, 9}, U""}}},
      {"Ctrl+click: Ctrl is still down when the button comes up",
       {KeyChanged{k_ctrl, true}, ButtonChanged{0, true}, ButtonChanged{0, false},
        KeyChanged{k_ctrl, false}},
       {{{k_ctrl}, {}, P{0, 0}, U""},
        {{k_ctrl}, {0}, P{0, 0}, U""},
        {{k_ctrl}, {}, P{0, 0}, U""},
        {{}, {}, P{0, 0}, U""}}},
      {"typing: each character comes with its key's press",
       {KeyChanged{'A', true}, CharTyped{'a'}, KeyChanged{'A', false}, KeyChanged{'A', true},
        CharTyped{'a'}, KeyChanged{'A', false}, CharTyped{U'é'}},
       {{{'A'}, {}, P{0, 0}, U"a"},
        {{}, {}, P{0, 0}, U""},
        {{'A'}, {}, P{0, 0}, U"a"},
        {{}, {}, P{0, 0}, U"é"}}},
      {"a release of a key that is not down, and a repeated press, change nothing",
       {KeyChanged{k_enter, false}, KeyChanged{k_z, true}, KeyChanged{k_z, true}},
       {{{k_z}, {}, P{0, 0}, U""}}},
      {"losing the focus releases everything, after the presses were seen",
       {KeyChanged{k_ctrl, true}, ButtonChanged{1, true}, FocusChanged{false}},
       {{{k_ctrl}, {}, P{0, 0}, U""}, {{k_ctrl}, {1}, P{0, 0}, U""}, {{}, {}, P{0, 0}, U""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputQueue q;
    // Puts the pointer over the window at (0, 0) and uses up that frame, so the expected lists
    // start with a visible pointer and hold only the case's own events.
    q.push(PointerCrossed{true});
    q.push(PointerMoved{0, 0});
    (void)q.take_frame();
    for (const InputEvent& e : c.events) q.push(e);
    EXPECT_EQ(frames(q), c.expected);
    EXPECT_TRUE(q.empty());
  }
}

// xdotool lets Ctrl go before Z, and the window may hand over Ctrl's press in one batch and the
// rest in the next: Z must still be seen down with Ctrl.
TEST(InputQueue, AModifierLetGoJustAfterTheKeyStillHoldsForIt) {
  InputQueue q;
  q.push(KeyChanged{k_ctrl, true});
  // Taking this frame splits the events into two batches, with Ctrl already seen down before Z
  // arrives.
  EXPECT_EQ(seen(q.take_frame()).keys, (std::vector<int>{k_ctrl}));
  q.push(KeyChanged{k_z, true});
  q.push(KeyChanged{k_ctrl, false});
  q.push(KeyChanged{k_z, false});
  // Ctrl's release has to wait although its press was seen long ago, because Z's press has not
  // been shown yet and would lose its modifier.
  EXPECT_EQ(seen(q.take_frame()).keys, (std::vector<int>{k_z, k_ctrl}));
  EXPECT_EQ(seen(q.take_frame()).keys, (std::vector<int>{}));
  EXPECT_TRUE(q.empty());
  // Released first, then pressed: both in one frame, as nothing is hidden.
  q.push(KeyChanged{k_ctrl, true});
  (void)q.take_frame();
  // The other order needs no waiting: Ctrl is already up when Enter goes down, so a single frame
  // shows Enter alone.
  q.push(KeyChanged{k_ctrl, false});
  q.push(KeyChanged{k_enter, true});
  EXPECT_EQ(seen(q.take_frame()).keys, (std::vector<int>{k_enter}));
}

TEST(InputQueue, ThePointerShowsWhileOverTheWindowOrWhileItHasTheFocus) {
  InputQueue q;
  q.push(FocusChanged{false});
  q.push(PointerMoved{3, 4});
  // The position is known but stays hidden, as neither of the two conditions holds.
  EXPECT_FALSE(q.take_frame().state.visible_pointer()) << "outside, not focused";
  q.push(PointerCrossed{true});
  EXPECT_EQ(q.take_frame().state.visible_pointer(), (P{3, 4}));
  q.push(FocusChanged{true});
  // The pointer leaves, but the focus alone keeps it visible at its last position.
  q.push(PointerCrossed{false});
  EXPECT_EQ(q.take_frame().state.visible_pointer(), (P{3, 4})) << "a drag out of the window";
}

TEST(InputQueue, AWithheldFrameDropsTheEventsButFollowsThePointer) {
  InputQueue q;
  q.push(PointerCrossed{true});
  q.push(KeyChanged{k_ctrl, true});
  q.push(ButtonChanged{0, true});
  (void)q.take_frame();
  (void)q.take_frame();
  // The first frame showed Ctrl and the second the button, so both are down when the dialog takes
  // over.
  ASSERT_TRUE(q.state().buttons[0]);
  q.push(KeyChanged{'S', true});
  q.push(CharTyped{'s'});
  q.push(PointerMoved{50, 60});
  q.push(ButtonChanged{0, false});
  // One withheld frame empties the whole queue, however many frames the events would otherwise
  // have taken.
  const FrameInput held = q.take_frame(true);
  EXPECT_TRUE(held.withheld);
  EXPECT_TRUE(q.empty());
  EXPECT_TRUE(held.chars.empty());
  // Covers Ctrl as well, which was down before and whose release never came: it must not stay
  // stuck after the dialog.
  EXPECT_TRUE(held.state.keys.none());
  EXPECT_FALSE(held.state.buttons[0]);
  // Once the dialog is gone, nothing of what came meanwhile shows; the pointer is where it went.
  const FrameInput after = q.take_frame();
  EXPECT_FALSE(after.withheld);
  EXPECT_TRUE(after.state.keys.none());
  EXPECT_EQ(after.state.visible_pointer(), (P{50, 60}));
}

TEST(InputQueue, TheToolkitGetsTheFramesStateAndNothingWhenWithheld) {
  // ImGui keeps its input in a context, so the test makes one of its own and destroys it at the
  // end.
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  InputQueue q;
  q.push(PointerCrossed{true});
  q.push(PointerMoved{12, 34});
  q.push(KeyChanged{k_ctrl, true});
  q.push(KeyChanged{k_z, true});
  q.push(CharTyped{'z'});
  // All five events fit into one frame, as none of them hides another.
  apply_frame_input(q.take_frame(), modifiers(), io);
  EXPECT_TRUE(io.KeysDown[k_z]);
  EXPECT_TRUE(io.KeyCtrl);
  EXPECT_FALSE(io.KeyShift);
  EXPECT_EQ(io.MousePos.x, 12.0F);
  EXPECT_EQ(io.MousePos.y, 34.0F);
  ASSERT_EQ(io.InputQueueCharacters.Size, 1);
  EXPECT_EQ(io.InputQueueCharacters[0], 'z');
  // No ImGui frame runs here that would use up the characters, so they are removed by hand;
  // otherwise the 'z' would spoil the count below.
  io.InputQueueCharacters.resize(0);

  q.push(ButtonChanged{0, true});
  q.push(CharTyped{'x'});
  // The wheel does not pass through the queue, so emptying the queue is not enough: applying a
  // withheld frame has to reset it as well.
  io.MouseWheel = 2.0F;  // gathered by the window backend meanwhile
  apply_frame_input(q.take_frame(true), modifiers(), io);
  EXPECT_FALSE(io.KeysDown[k_z]);
  EXPECT_FALSE(io.KeyCtrl);
  EXPECT_FALSE(io.MouseDown[0]);
  // ImGui's own mark for a mouse that is not available, so nothing counts as hovered.
  EXPECT_EQ(io.MousePos.x, -FLT_MAX);
  EXPECT_EQ(io.MouseWheel, 0.0F);
  EXPECT_EQ(io.InputQueueCharacters.Size, 0);
  ImGui::DestroyContext(ctx);
}

}  // namespace
}  // namespace talvorn::app
