// The process's locale: the desktop's, except for numbers, which the C library always prints and
// reads with "." as the decimal mark, on every thread and for the whole run.
#pragma once

namespace talvorn::app {

/// Sets every category of the C library's locale from the desktop (LC_ALL, LC_*, LANG), so that
/// the system's file dialogs and messages keep the user's language, then LC_NUMERIC back to "C":
/// Dear ImGui's number fields print and read their values through the C library. Called once at
/// the start of `main`, before any thread of the program's own starts (the locale is shared by
/// every thread, and changing it while another one formats a number is a data race); the GTK
/// dialogs are kept from setting it again (`gtk_disable_setlocale`). A desktop locale that the
/// system does not hold leaves the whole locale at "C".
void use_desktop_locale_except_numbers();

}  // namespace talvorn::app
