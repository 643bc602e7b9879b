// How the number fields read what is typed into them: the whole text must be one finite number
// within the field's limits, or the field keeps its value and says why through the context's
// refusal handler. Reading is locale-independent; a comma is a decimal mark only when the
// context says so.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <imgui.h>

namespace oskelde {

/// Why a typed text was not taken.
enum class NumberFault {
  /// Not a number at all (empty, letters, "2*3", "1/0", "nan").
  NotANumber,
  /// An infinity, or a number beyond what a 64-bit float holds ("inf", "1e999").
  NotFinite,
  /// A number too close to zero for a 64-bit float ("1e-999").
  TooSmall,
  /// A whole number was wanted ("2.5" in a count).
  NotWhole,
  /// A finite number outside the field's limits.
  OutOfRange,
  /// A comma where only the point is a decimal mark.
  Comma,
  /// More than one decimal mark ("1,2.3", "1,,2", "1.2.3").
  TwoDecimalMarks,
};

/// What a field refused: the text as typed, why, and the field's limits (equal when it has none).
struct NumberRefusal {
  std::string text;
  NumberFault fault = NumberFault::NotANumber;
  double min = 0.0;
  double max = 0.0;
};

/// The outcome of reading a text: a finite value, or the fault.
struct NumberReading {
  double value = 0.0;
  bool ok = false;
  NumberFault fault = NumberFault::NotANumber;
};

/// Reads `text` as one finite number. Blanks around it are allowed, a leading "+" too; the point
/// is a decimal mark, and the comma as well (one of them, once) when `decimal_comma` is set.
NumberReading read_number(std::string_view text, bool decimal_comma);

/// `read_number`, then the field's rules: a whole number when `whole`, and within [min, max]
/// when min < max.
NumberReading read_field_number(std::string_view text, bool decimal_comma, bool whole, double min,
                                double max);

/// What a context's number fields ask of the program that draws them.
struct NumberEntry {
  /// Whether a comma is a decimal mark, asked each time a text is read; none: the point only.
  std::function<bool()> decimal_comma;
  /// Told of each text a field refuses, in the frame it is confirmed.
  std::function<void(const NumberRefusal&)> refused;
  /// Told of each typed text a field takes (whether or not it changes the value), in the frame
  /// it is confirmed; not of a text confirmed as the field showed it, nor of Escape.
  std::function<void()> taken;
};

/// Sets the number-field rules of `ctx`.
void set_number_entry(ImGuiContext* ctx, NumberEntry entry);

}  // namespace oskelde
