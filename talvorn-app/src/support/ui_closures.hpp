// Small pieces of interface shared by the viewport's overlays and the left panel's editors: a
// labelled numeric field, a muted caption, and closures that place content in a row or in a
// child layout region of their own.
#pragma once

#include <functional>
#include <string>

namespace talvorn::app {

/// How a labelled number row treats a stored value and how wide its field is.
struct NumberRowStyle {
  /// A stored value found outside the range is shown as it is and kept until the user edits the
  /// field (an edit then lands within the range), instead of being brought into the range.
  bool keep_outside_range = false;
  /// The field takes the rest of the line: after the label in a row, the whole next line outside
  /// one.
  bool fill_line = false;
  /// In a row, the field starts this many pixels after the start of the label (or right after a
  /// longer label), so that the fields of rows with different labels line up.
  float label_width = 0.0F;
};

/// The label, then a drag field on `value` (speed 0.1, limited to [min, max]); `changed` is
/// assigned each call: true only when this field changed the value in this frame. A value found
/// outside the range is brought into it, which counts as a change, unless `style` keeps it.
void labelled_number_row(std::string_view label, bool& changed, double& value, double min,
                         double max, NumberRowStyle style = {});
/// The same as a closure that refers to `changed` and `value`.
std::function<void()> labelled_number_row_closure(std::string label, bool& changed, double& value,
                                                  double min, double max);

/// A caption at 11.5 points in the palette's text colour at opacity 210.
void muted_label(std::string_view text);
/// The same as a closure that owns its text.
std::function<void()> muted_label_closure(std::string text);

/// Shows `content` (which must outlive the closure) left to right in a row of its own.
std::function<void()> row_closure(const std::function<void()>& content);
/// Runs `content` in a child layout region of its own (a group) under the identifier `id`, as the
/// toolkit's child regions take theirs: the same `id` from frame to frame keeps the state of the
/// widgets inside (open nodes, the text being typed), however often the content is rebuilt. Its
/// layout and style changes stay inside it: whatever the content leaves pushed or pops beyond what
/// it pushed (colours, style variables, fonts, wrap widths, item widths, identifiers), and its
/// writes to the style, are undone when it ends, so the caller's stacks are as they were. Popping
/// up to `k_child_ui_spare_entries` entries too many of each kind touches nothing of the caller's.
void child_ui(std::string_view id, const std::function<void()>& content);
/// The same as a closure that owns `id` and `content`.
std::function<void()> child_ui_closure(std::string id, std::function<void()> content);

/// Spare entries a child region puts on each stack before its content runs, which a content that
/// pops more than it pushed takes instead of its caller's.
inline constexpr int k_child_ui_spare_entries = 32;

}  // namespace talvorn::app
