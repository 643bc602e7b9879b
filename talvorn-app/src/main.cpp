// The program's entry: logging, the interface language, the renderer, the main window with the
// application state, and the renderer fallback and failure report when the window cannot run.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "oskelde/allocation.hpp"
#include "platform/environment.hpp"
#include "platform/file_io.hpp"
#include "platform/process_locale.hpp"
#include "platform/termination_signals.hpp"
#include "platform/native/message_box.hpp"
#include "platform/native/process_end.hpp"
#include "platform/native/relaunch.hpp"
#include "platform/native/relaunch_channel.hpp"
#include "platform/native/shell.hpp"
#include "platform/native/window_frames.hpp"
#include "platform/native/window_icon.hpp"
#include "preferences/preferences.hpp"
#include "startup/automation.hpp"
#include "startup/startup.hpp"
#include "talvorn/core/solver/linsys.hpp"
#include "support/log.hpp"
#include "support/units.hpp"
#include "support/version.hpp"

namespace {

/// The termination signals are blocked before the shared libraries' initialisers run: OpenBLAS
/// starts its threads as it loads, before `main`, and they must inherit the mask too.
void block_signals_before_libraries(int, char**, char**) {
  talvorn::app::block_termination_signals();
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const k_block_signals_first)(
    int, char**, char**) = &block_signals_before_libraries;

/// How long the orderly end after a termination signal may take before the process ends at once:
/// the jobs are given 3 s of it (`k_job_end_wait`), the window and the state the rest.
constexpr std::chrono::milliseconds k_signal_end_limit{6000};

}  // namespace

int main(int argc, char** argv) {
  using namespace talvorn::app;
  // Before any thread of ours: the numbers stay "C" whatever the desktop's language.
  use_desktop_locale_except_numbers();
  block_termination_signals();  // before any thread of ours (done already before the libraries)
  // The toolkit's allocations throw when memory runs short, as the program's own do.
  oskelde::use_checked_allocations();
  const ProgramEnvironment environment = read_program_environment();
  talvorn::start_linear_algebra(environment.linear_algebra);
  init_logging();
  // The first termination signal closes the window in order, within a few seconds; a second one
  // ends the process at once. While a relaunched run draws the window, this process passes each
  // request on to it and ends when it ends (`SignalRelay`); a relaunched run counts a request
  // that reaches it both directly and through the first process once, since a terminal's Ctrl+C,
  // the session's end or a kill to the process group reach both. The watcher is never destroyed:
  // it hears the signals until the process ends.
  const std::optional<pid_t> first_process =
      native::join_first_process(environment.fallback_channel);
  const TerminationWatcher signals(
      [](int signal_number, bool first) -> std::optional<std::chrono::milliseconds> {
        if (!first) return std::nullopt;
        app_logger()->info("signal {} reçu : fermeture du programme", signal_number);
        native::request_close_from_signal();
        return k_signal_end_limit;
      },
      first_process);
  ignore_file_size_signal();
  set_language_flag(load_preferences(environment.user_folders).lang == Language::En ? 1 : 0);

  const std::vector<std::string> args(argv, argv + argc);
  StartupEnvironment env;
  env.renderer_variable = environment.renderer;
  env.fallback = environment.fallback;
  env.settings_folder = preferences_folder(environment.user_folders);

  StartupHooks hooks;
  hooks.run_shell = [&](Renderer renderer) {
    native::ShellOptions options;
    options.title = std::string(k_window_title);
    options.renderer = renderer;
    options.icon = native::window_icon();
    return native::run_shell(options, args, [&](const CreationContext& shell_context) {
      CreationContext context = shell_context;
      context.environment = environment;
      std::unique_ptr<AppState> app = AppState::create(context);
      // The start-up variables act on the state once it is built, before the first frame.
      apply_startup_automation(*app, app->environment.automation);
      return app;
    });
  };
  hooks.first_frame_drawn = [] { return native::first_frame_drawn(); };
  hooks.relaunch = [&] {
    return native::run_own_executable(
        args, {{"TALVORN_RENDERER", std::string(k_gpu_renderer_name)}, {"TALVORN_FALLBACK", "1"}});
  };
  hooks.tell_first_process = [](std::string_view failure) {
    return native::tell_first_process_failure(failure);
  };
  hooks.show_message = [&](std::string_view title, std::string_view message) {
    native::show_error_box(title, message, environment.message_box_timeout_ms);
  };
  hooks.english = [] { return english(); };
  // Everything of the program's own is done by now: its files written, its jobs joined or left
  // with their own copies, its window closed. The libraries' exit code is not run (see
  // `native::end_process`), and the signal watcher listens until the very end.
  native::end_process(run_program(env, hooks));
}
