// One path for every text the program shows: UTF-8 of any plane goes in, and what Dear ImGui
// (whose characters stop at the basic plane) can draw comes out, with the symbols of the other
// planes drawn from glyphs the atlas carries. Safe forms of the toolkit calls that show text, and
// the text styles as fonts. Inside a row (layout.hpp) each of them places itself in the row.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "oskelde/fonts.hpp"
#include "oskelde/theme.hpp"

namespace oskelde {

/// The form in which a text reaches Dear ImGui (see bmp_text).
std::string display_text(std::string_view utf8);

/// The font of a text style (Small, Body, Button, Monospace, Heading, Micro) in this context.
FontId text_style_font(ImGuiContext* ctx, TextStyle style);
/// The same as a toolkit font, valid for the life of the context.
ImFont* style_font(ImGuiContext* ctx, TextStyle style);
/// Makes a text style or a family and size the font of the toolkit calls that follow; pop once.
void push_font(TextStyle style);
void push_font(FontId id);
void pop_font();

/// Text on one line in the current font; with a colour, a text style or a family and size.
void label(std::string_view text);
void label(std::string_view text, Color32 color);
void label(std::string_view text, TextStyle style, std::optional<Color32> color = std::nullopt);
void label(std::string_view text, FontId font, std::optional<Color32> color = std::nullopt);
/// Text wrapped at the available width.
void label_wrapped(std::string_view text, std::optional<Color32> color = std::nullopt);
/// A text that reads as a link (accent colour, underlined while hovered, pointing hand); true
/// when clicked.
bool hyperlink(std::string_view text, FontId font = FontId{});

/// Dear ImGui's widgets with their labels made safe ("##" keeps its meaning).
bool button(std::string_view label, ImVec2 size = ImVec2(0, 0));
bool small_button(std::string_view label);
bool checkbox(std::string_view label, bool& value);
bool radio_button(std::string_view label, bool active);
bool selectable(std::string_view label, bool selected, ImGuiSelectableFlags flags = 0, ImVec2 size = ImVec2(0, 0));
bool collapsing_header(std::string_view label, ImGuiTreeNodeFlags flags = 0);
/// Ends with ImGui::TreePop() when it returns true.
bool tree_node(std::string_view label, ImGuiTreeNodeFlags flags = 0);

/// Value fields with safe labels and the outlines of their states. The field holds the user's text
/// as Dear ImGui can edit it (basic plane only).
bool input_text(std::string_view label, std::string& value, ImGuiInputTextFlags flags = 0);
/// Number fields. A typed text is read when the user confirms it (Enter, or leaving the field),
/// and taken only when the whole of it is one finite number within the field's limits (a whole
/// one for the integer fields); otherwise the field keeps its value and the context's refusal
/// handler is told why (number_entry.hpp). Escape leaves the value as it was. The drag fields are
/// limited to [min, max] when min < max, dragged or typed; Ctrl+click, a double click or tabbing
/// turns them into a text entry. True when the value changed.
bool input_double(std::string_view label, double& value, double step = 0, const char* format = "%.3f",
                  ImGuiInputTextFlags flags = 0);
bool input_int(std::string_view label, int& value, int step = 1, ImGuiInputTextFlags flags = 0);
bool drag_double(std::string_view label, double& value, float speed, double min, double max,
                 const char* format = "%.3f");
bool drag_int(std::string_view label, int& value, float speed, int min, int max, const char* format = "%d");

/// Menus: begin_menu ends with ImGui::EndMenu() when it returns true.
bool begin_menu(std::string_view label, bool enabled = true);
bool menu_item(std::string_view label, std::string_view shortcut = {}, bool selected = false, bool enabled = true);

/// Combo boxes: begin_combo ends with ImGui::EndCombo() when it returns true; each entry is a
/// combo_item, which also gives the selected one the focus when the list opens.
bool begin_combo(std::string_view label, std::string_view preview, ImGuiComboFlags flags = 0);
bool combo_item(std::string_view label, bool selected);

/// Tab bars: begin_tab_item ends with ImGui::EndTabItem() when it returns true.
bool begin_tab_item(std::string_view label, bool* open = nullptr, ImGuiTabItemFlags flags = 0);

/// A tooltip now, or only when the last item is hovered.
void tooltip(std::string_view text);
void item_tooltip(std::string_view text);

/// A window whose title may hold any text; `id` (when given) keeps the window the same while its
/// title changes. Always end with ImGui::End().
bool begin_window(std::string_view title, bool* open = nullptr, ImGuiWindowFlags flags = 0,
                  std::string_view id = {});

}  // namespace oskelde
