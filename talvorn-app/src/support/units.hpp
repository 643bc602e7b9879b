// The process-wide language and length-unit flags, the French/English text pairs and the number
// formats of lengths and energies shown in the interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvorn::app {

/// The language flag: 1 English, any other value French. 0 until the program sets it.
std::uint8_t language_flag();
void set_language_flag(std::uint8_t value);
/// True when the language flag is 1.
bool english();

/// The length-unit flag: 1 metres, any other value millimetres. 0 until the program sets it.
std::uint8_t display_unit_flag();
void set_display_unit_flag(std::uint8_t value);

/// The member of a text pair that the language flag selects, read at the moment of the call.
std::string_view tr(std::string_view fr, std::string_view en);

/// 0.001 when lengths show in metres, else 1.0: display value = millimetres × factor.
double display_factor();
/// "m" or "mm".
std::string_view unit_label();

/// A stored length (mm) as an editing field shows it, and back.
inline double length_to_display(double value_mm) { return value_mm * display_factor(); }
inline double length_from_display(double shown) { return shown / display_factor(); }

/// `value` correctly rounded to `decimals` decimals (ties to even on the exact binary value), "."
/// as decimal mark, "-" only before a negative value.
std::string format_fixed(double value, unsigned decimals);
/// One digit, ".", three decimals, "e" and the bare exponent: 1.235e7, 5.000e-4.
std::string format_scientific(double value);

/// A length given in mm, in the display unit without unit (metres get three more decimals).
std::string format_length(double value_mm, unsigned precision);
/// The same with "+" before zero and positive values.
std::string format_length_signed(double value_mm, unsigned precision);
/// `format_length` followed by one space and the unit label: "1234.5 mm", "1.2345 m".
std::string format_length_with_unit(double value_mm, unsigned precision);
/// A strain energy in N·mm: "0 N·mm", "1.235e7 N·mm", "2501 N·mm", "12.3 N·mm", "3.142 N·mm".
std::string format_energy(double value_nmm);

}  // namespace talvorn::app
