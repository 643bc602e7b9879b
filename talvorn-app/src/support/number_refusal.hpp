// The status text of a number a field refused, and the wiring of the number fields to the
// interface language and the status line.
#pragma once

#include <string>

#include <imgui.h>

#include "oskelde/number_entry.hpp"

namespace talvorn::app {

/// "Valeur refusée : « 1e999 » n'est pas un nombre fini." / "Value refused: “1e999” is not a
/// finite number.", in the current language; the limits of an out-of-range text as the field
/// shows its values.
std::string number_refusal_text(const oskelde::NumberRefusal& refusal);

/// A field's limit as the refusal shows it: fixed up to 1e7 and down to 0.001, else scientific.
std::string format_limit(double value);

/// Makes the number fields of `ctx` read a comma as the decimal mark while the interface is in
/// French, and write each refusal into `status`, which must outlive the context's use. A value
/// taken later puts back what `status` said before the refusal, unless it was written since.
void wire_number_fields(ImGuiContext* ctx, std::string& status);

}  // namespace talvorn::app
