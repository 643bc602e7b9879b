// The number fields' own text entry: Dear ImGui's drag and input fields, whose typed text is read
// whole when the user confirms it, by the context's rules, instead of the toolkit's filter and
// C-library reading.
#pragma once

#include <imgui.h>

namespace oskelde::detail {

/// A drag field on `value`, limited to [min, max] when min < max (dragged or typed); Ctrl+click,
/// double-click or tabbing turns it into a text entry. True when the value changed.
bool drag_number(const char* label, double& value, float speed, double min, double max, const char* format);
bool drag_number(const char* label, int& value, float speed, int min, int max, const char* format);

/// A text field on `value` with, when `step` is not zero, a minus and a plus button.
bool input_number(const char* label, double& value, double step, const char* format, ImGuiInputTextFlags flags);
bool input_number(const char* label, int& value, int step, ImGuiInputTextFlags flags);

}  // namespace oskelde::detail
