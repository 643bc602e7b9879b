// Number fields whose typed text is Oskelde's to read. Dear ImGui's own text entry of a drag
// field filters the characters as they are typed (a comma vanishes), reads each keystroke's text
// with the C library (so "2*3" is 2 and "1e999" infinity) and keeps the limits only when told to;
// here the toolkit keeps the editing, and the text is read whole once the user confirms it.
#include "number_fields.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include <imgui_internal.h>

#include "context_state.hpp"
#include "oskelde/number_entry.hpp"

namespace oskelde::detail {
namespace {

template <class T>
struct Kind;
template <>
struct Kind<double> {
  static constexpr ImGuiDataType type = ImGuiDataType_Double;
  static constexpr bool whole = false;
};
template <>
struct Kind<int> {
  static constexpr ImGuiDataType type = ImGuiDataType_S32;
  static constexpr bool whole = true;
};

/// The field's typing in progress, or null. Typing that no frame drew since the last one ended
/// with its field, which is gone: it is dropped rather than read into whatever the same field
/// shows when it comes back.
NumberText* typing(ImGuiID id) {
  auto& texts = state().number_texts;
  const auto it = texts.find(id);
  if (it == texts.end()) return nullptr;
  if (it->second.frame < ImGui::GetFrameCount() - 1) {
    texts.erase(it);
    return nullptr;
  }
  it->second.frame = ImGui::GetFrameCount();
  return &it->second;
}

NumberText& start_typing(ImGuiID id, const char* shown) {
  NumberText& t = state().number_texts[id];
  t.initial = shown;
  std::strncpy(t.text.data(), shown, t.text.size() - 1);
  t.text.back() = '\0';
  t.frame = ImGui::GetFrameCount();
  // The toolkit sized its edit buffer for its own text; let it hold as much as ours.
  if (ImGuiInputTextState* s = ImGui::GetInputTextState(id)) {
    const int capacity = static_cast<int>(t.text.size());
    if (s->TextW.Size < capacity + 1) s->TextW.resize(capacity + 1);
  }
  return t;
}

/// Reads the confirmed text of field `id` into `value` when the field's rules take it, else
/// reports the refusal and keeps the value. True when the value changed. The typing ends.
template <class T>
bool confirm(ImGuiID id, T& value, double min, double max) {
  auto& texts = state().number_texts;
  const auto it = texts.find(id);
  if (it == texts.end()) return false;
  const std::string text(it->second.text.data());
  const bool unchanged = text == it->second.initial;  // also what Escape leaves
  texts.erase(it);
  if (unchanged) return false;
  const NumberEntry& rules = state().number_entry;
  const bool comma = rules.decimal_comma && rules.decimal_comma();
  const NumberReading r = read_field_number(text, comma, Kind<T>::whole, min, max);
  if (!r.ok) {
    if (rules.refused) rules.refused(NumberRefusal{text, r.fault, min, max});
    return false;
  }
  if (rules.taken) rules.taken();
  const T taken = static_cast<T>(r.value);
  if (taken == value) return false;
  value = taken;
  ImGui::MarkItemEdited(id);
  return true;
}

/// Limits for reading: a field without any still holds only what its type holds.
template <class T>
std::pair<double, double> reading_limits(T min, T max) {
  if (min < max) return {static_cast<double>(min), static_cast<double>(max)};
  if constexpr (Kind<T>::whole) return {static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)};
  return {0.0, 0.0};
}

template <class T>
bool drag(const char* label, T& value, float speed, T min, T max, const char* format) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiID id = window->GetID(label);
  const auto [lo, hi] = reading_limits(min, max);
  bool changed = false;
  NumberText* text = typing(id);
  // Typing that another item ended (by taking the focus before this field was drawn).
  if (text != nullptr && !ImGui::TempInputIsActive(id)) {
    changed = confirm(id, value, lo, hi);
    text = nullptr;
  }
  if (ImGui::TempInputIsActive(id)) {
    if (text == nullptr) {
      const ImGuiInputTextState* s = ImGui::GetInputTextState(id);
      text = &start_typing(id, s != nullptr ? s->InitialTextA.Data : "");
    }
    // The frame of Dear ImGui's drag field, which its text entry covers.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float w = ImGui::CalcItemWidth();
    const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 at = window->DC.CursorPos;
    const ImRect frame(at, ImVec2(at.x + w, at.y + label_size.y + style.FramePadding.y * 2.0F));
    const ImRect total(frame.Min, ImVec2(frame.Max.x + (label_size.x > 0.0F ? style.ItemInnerSpacing.x + label_size.x : 0.0F),
                                         frame.Max.y));
    ImGui::ItemSize(total, style.FramePadding.y);
    if (!ImGui::ItemAdd(total, id, &frame, ImGuiItemFlags_Inputable)) return changed;
    ImGui::TempInputText(frame, id, label, text->text.data(), static_cast<int>(text->text.size()),
                         ImGuiInputTextFlags{ImGuiInputTextFlags_AutoSelectAll} | ImGuiInputTextFlags_NoMarkEdited);
    if (!ImGui::TempInputIsActive(id)) changed = confirm(id, value, lo, hi) || changed;
    return changed;
  }
  const T before = value;
  const bool dragged = ImGui::DragScalar(label, Kind<T>::type, &value, speed, &min, &max, format);
  if (ImGui::TempInputIsActive(id)) {
    // The field became a text entry in this frame: its text is read when confirmed, not here.
    value = before;
    return changed;
  }
  return dragged || changed;
}

template <class T>
bool input(const char* label, T& value, T step, const char* format, ImGuiInputTextFlags flags) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  const auto [lo, hi] = reading_limits(T{}, T{});
  char shown[64];
  ImGui::DataTypeFormatString(shown, sizeof shown, Kind<T>::type, &value, format);
  ImGui::BeginGroup();
  ImGui::PushID(label);
  const ImGuiID id = window->GetID("##text");
  if (step != T{}) {
    const float buttons = 2 * (ImGui::GetFrameHeight() + style.ItemInnerSpacing.x);
    ImGui::SetNextItemWidth(std::max(1.0F, ImGui::CalcItemWidth() - buttons));
  }
  // Every character typed reaches the text: the reading says what it makes of it.
  flags &= ~(ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_CharsScientific |
             ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_CharsNoBlank |
             ImGuiInputTextFlags_EnterReturnsTrue);
  flags |= ImGuiInputTextFlags_AutoSelectAll;
  NumberText* text = typing(id);
  char idle[256];
  std::strncpy(idle, shown, sizeof idle);
  char* buffer = text != nullptr ? text->text.data() : idle;
  ImGui::InputText("##text", buffer, sizeof idle, flags);
  const bool active = ImGui::IsItemActive();
  bool changed = false;
  if (active && text == nullptr) {
    NumberText& started = start_typing(id, shown);
    std::strncpy(started.text.data(), idle, started.text.size());
  } else if (!active && text != nullptr) {
    changed = confirm(id, value, lo, hi);
  }
  if (step != T{}) {
    ImGui::PushButtonRepeat(true);
    ImGui::SameLine(0, style.ItemInnerSpacing.x);
    const ImVec2 square(ImGui::GetFrameHeight(), ImGui::GetFrameHeight());
    if (ImGui::Button("-", square)) {
      value -= step;
      changed = true;
    }
    ImGui::SameLine(0, style.ItemInnerSpacing.x);
    if (ImGui::Button("+", square)) {
      value += step;
      changed = true;
    }
    ImGui::PopButtonRepeat();
  }
  const char* label_end = ImGui::FindRenderedTextEnd(label);
  if (label_end != label) {
    ImGui::SameLine(0, style.ItemInnerSpacing.x);
    ImGui::TextUnformatted(label, label_end);
  }
  ImGui::PopID();
  ImGui::EndGroup();
  return changed;
}

}  // namespace

bool drag_number(const char* label, double& value, float speed, double min, double max, const char* format) {
  return drag(label, value, speed, min, max, format);
}

bool drag_number(const char* label, int& value, float speed, int min, int max, const char* format) {
  return drag(label, value, speed, min, max, format);
}

bool input_number(const char* label, double& value, double step, const char* format, ImGuiInputTextFlags flags) {
  return input(label, value, step, format, flags);
}

bool input_number(const char* label, int& value, int step, ImGuiInputTextFlags flags) {
  return input(label, value, step, "%d", flags);
}

}  // namespace oskelde::detail
