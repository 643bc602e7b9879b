/*
 * Reduces a drawn frame, and the window state that shapes the next one, to a 64-bit number, then
 * compares successive numbers to decide whether another frame is needed. Values are hashed in a
 * fixed order, so equal input gives equal digests. The caller holds the state between frames,
 * passes digests in drawing order and resets the count on waking.
 */
#include "platform/settling.hpp"

#include <cstring>
#include <type_traits>

#include <imgui.h>
#include <imgui_internal.h>

namespace talvorn::app {
namespace {

/// A 64-bit running hash fed word by word: FNV-1a over 64-bit words (one multiplication each, and
/// any change to a single word changes the state), mixed at the end as splitmix64 does.
class Digest {
 public:
  void word(std::uint64_t v) { h_ = (h_ ^ v) * 0x100000001B3ULL; }
  // Feeds whole 8-byte words, then a zero-padded tail and the size: 12 bytes give one word, a tail
  // with the last 4, then 12. The size tells apart buffers that differ only in trailing zeros.
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    if (p == nullptr) size = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t v = 0;
      std::memcpy(&v, p + i, 8);
      word(v);
    }
    std::uint64_t tail = 0;
    if (i < size) std::memcpy(&tail, p + i, size - i);
    word(tail);
    word(size);
  }
  template <class T>
    requires(std::is_trivially_copyable_v<T> && sizeof(T) <= 8)
  void value(const T& v) {
    // Zeroed first, so that the bytes a narrower type leaves unfilled are the same every time.
    std::uint64_t w = 0;
    std::memcpy(&w, &v, sizeof v);
    word(w);
  }
  void vec(const ImVec2& v) {
    value(v.x);
    value(v.y);
  }
  [[nodiscard]] std::uint64_t result() const {
    std::uint64_t z = h_ + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t h_ = 0xCBF29CE484222325ULL;
};

}  // namespace

std::uint64_t frame_digest(const ImGuiContext& gui, const ImDrawData* draw) {
  Digest d;
  if (draw != nullptr && draw->Valid) {
    d.value(draw->CmdListsCount);
    for (int n = 0; n < draw->CmdListsCount; ++n) {
      const ImDrawList* list = draw->CmdLists[n];
      d.value(list->VtxBuffer.Size);
      d.value(list->IdxBuffer.Size);
      d.bytes(list->VtxBuffer.Data,
              static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
      d.bytes(list->IdxBuffer.Data,
              static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        d.value(cmd.ClipRect.x);
        d.value(cmd.ClipRect.y);
        d.value(cmd.ClipRect.z);
        d.value(cmd.ClipRect.w);
        d.value(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
        d.value(cmd.VtxOffset);
        d.value(cmd.IdxOffset);
        d.value(cmd.ElemCount);
        // A paint callback's record is new every frame; only its presence is part of the look.
        d.value(cmd.UserCallback != nullptr);
      }
    }
  }
  d.value(gui.Windows.Size);
  for (const ImGuiWindow* w : gui.Windows) {
    d.value(w->ID);
    d.value(w->Active);
    d.value(w->WasActive);
    d.value(w->Hidden);
    // A hidden window adds nothing to the draw lists; hashing these counters makes the digest
    // change while they run down.
    d.value(w->HiddenFramesCanSkipItems);
    d.value(w->HiddenFramesCannotSkipItems);
    d.value(w->Collapsed);
    d.vec(w->Pos);
    d.vec(w->SizeFull);
    d.vec(w->ContentSize);
    d.vec(w->Scroll);
  }
  d.value(gui.OpenPopupStack.Size);
  for (const ImGuiPopupData& popup : gui.OpenPopupStack) d.value(popup.PopupId);
  d.value(gui.ActiveId);
  d.value(gui.HoveredId);
  return d.result();
}

bool needs_settling_frame(SettleState& state, std::uint64_t digest) {
  // Compared before `last` is overwritten; an empty `last` equals no digest, so the first frame is
  // never settled.
  state.settled = state.last == digest;
  state.last = digest;
  if (state.settled) {
    state.changing = 0;
    return false;
  }
  ++state.changing;
  // With a limit of 30, the 30th differing frame in a row still asks for another, the 31st does
  // not.
  return state.changing <= k_max_settling_frames;
}

// `last` stays, so a frame identical to the one before waking settles at once.
void restart_settling(SettleState& state) { state.changing = 0; }

}  // namespace talvorn::app
