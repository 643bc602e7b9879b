/*
 * Explains why a number field refused its text, and keeps that explanation on the status line
 * until a value is accepted. The wiring hands the toolkit three callbacks: one answers whether a
 * comma is a decimal mark, one writes the refusal and remembers the line it replaced, one puts
 * that line back. The last two share one small state, which tells whether the line still shows the
 * refusal.
 */
#include "support/number_refusal.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "support/units.hpp"

namespace talvorn::app {

std::string format_limit(double value) {
  const double a = std::fabs(value);
  // Zero is kept out of the scientific branch and shows as "0"; 0.0005 becomes "5.000e-4" and 1e12
  // becomes "1.000e12".
  if (a >= 1e7 || (a != 0.0 && a < 1e-3)) return format_scientific(value);
  std::array<char, 64> buf{};
  // Without a precision, to_chars writes the shortest digits that read back as the same value, so
  // 0.5 shows as "0.5".
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  if (r.ec != std::errc{}) return format_scientific(value);
  return std::string(buf.data(), r.ptr);
}

std::string number_refusal_text(const oskelde::NumberRefusal& refusal) {
  using oskelde::NumberFault;
  std::string why;
  switch (refusal.fault) {
    case NumberFault::NotANumber:
      // The format is chosen at run time by tr(), hence fmt::runtime and no compile-time check:
      // both texts of a pair must take the same arguments in the same order.
      why = fmt::format(fmt::runtime(tr("« {} » n'est pas un nombre.", "“{}” is not a number.")),
                        refusal.text);
      break;
    case NumberFault::NotFinite:
      why = fmt::format(
          fmt::runtime(tr("« {} » n'est pas un nombre fini.", "“{}” is not a finite number.")),
          refusal.text);
      break;
    case NumberFault::TooSmall:
      why = fmt::format(
          fmt::runtime(tr("« {} » est trop proche de zéro.", "“{}” is too close to zero.")),
          refusal.text);
      break;
    case NumberFault::NotWhole:
      why = fmt::format(
          fmt::runtime(tr("« {} » n'est pas un nombre entier.", "“{}” is not a whole number.")),
          refusal.text);
      break;
    case NumberFault::OutOfRange:
      why = fmt::format(fmt::runtime(tr("« {} » est hors des limites du champ ({} à {}).",
                                        "“{}” is outside the field's limits ({} to {}).")),
                        refusal.text, format_limit(refusal.min), format_limit(refusal.max));
      break;
    case NumberFault::Comma:
      why = fmt::format(fmt::runtime(tr("« {} » : le séparateur décimal est le point.",
                                        "“{}”: the decimal mark is a point, not a comma.")),
                        refusal.text);
      break;
    case NumberFault::TwoDecimalMarks:
      why = fmt::format(fmt::runtime(tr("« {} » a plus d'un séparateur décimal.",
                                        "“{}” has more than one decimal mark.")),
                        refusal.text);
      break;
  }
  return std::string(tr("Valeur refusée : ", "Value refused: ")) + why;
}

void wire_number_fields(ImGuiContext* ctx, std::string& status) {
  // A refusal stands on the status line until a value is taken: then the line says again what it
  // said before, unless something else has written it since.
  struct Refusal {
    std::string shown;   // the refusal's text, while it stands
    std::string before;  // what the line said before it
  };
  // Shared by the two callbacks below, which still need it after this function has returned.
  auto refusal = std::make_shared<Refusal>();
  oskelde::set_number_entry(
      ctx, oskelde::NumberEntry{
               .decimal_comma = [] { return !english(); },
               .refused =
                   [&status, refusal](const oskelde::NumberRefusal& r) {
                     // A second refusal in a row must not save the first one as the earlier text:
                     // with "Ready", refusal A, refusal B, `before` stays "Ready". If something
                     // else wrote the line after A, that newer text is saved instead.
                     if (refusal->shown.empty() || status != refusal->shown) {
                       refusal->before = status;
                     }
                     status = number_refusal_text(r);
                     refusal->shown = status;
                   },
               .taken =
                   [&status, refusal] {
                     // Restores only while the line still holds the refusal word for word; a
                     // message written since then stays.
                     if (!refusal->shown.empty() && status == refusal->shown) {
                       status = std::move(refusal->before);
                     }
                     refusal->shown.clear();
                     refusal->before.clear();
                   },
           });
}

}  // namespace talvorn::app
