// The end of the program's process, once its own work is done.
#pragma once

namespace talvorn::app::native {

/// Flushes the log and the standard streams and ends the process with `code` at once, without the
/// libraries' exit code (static destructors, atexit handlers). That code may never return: the
/// linear-algebra library joins its threads there, and a thread short of memory retries its
/// buffer for ever, while one that could not be created is joined all the same. Everything of the
/// program's own is saved, written and joined before this is called.
[[noreturn]] void end_process(int code);

}  // namespace talvorn::app::native
