// The program's start-up around the GUI shell: the renderer choice, the single relaunch with the
// GPU-API renderer when OpenGL fails, and the failure report (message, log file, message box).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

namespace talvorn::app {

enum class Renderer : std::uint8_t { OpenGl, GpuApi };

/// The GPU-API renderer's short name: the only value of TALVORN_RENDERER that selects it, and the
/// value the relaunch gives that variable.
inline constexpr std::string_view k_gpu_renderer_name = "vulk";
/// The GPU-API renderer's name in the messages.
inline constexpr std::string_view k_gpu_renderer_title = "Vulkan";
/// Text of a fatal failure that carries no text of its own.
inline constexpr std::string_view k_panic_without_message = "panique interne sans message";

/// The logger "talvorn" of the program's entry (standard error).
std::shared_ptr<spdlog::logger> program_logger();
/// Sets up logging once: only errors are written unless SPDLOG_LEVEL says otherwise
/// ("info", "debug", "talvorn::app=info,warn", ...).
void init_logging();

/// The renderer that the value of TALVORN_RENDERER selects (none: the variable is absent or not
/// text): the GPU-API renderer only for its short name exactly, OpenGL otherwise.
Renderer choose_renderer(const std::optional<std::string>& renderer_variable);
/// The word that names a renderer in the log: "opengl" or "vulkan".
std::string_view renderer_log_name(Renderer renderer);

/// "Talvorn n'a pas pu démarrer.\n\nErreur : {failure}" or its English form.
std::string plain_failure_message(std::string_view failure, bool english);
/// The message shown when OpenGL failed and the GPU-API renderer could not help: the two
/// failures, each named by its renderer.
std::string combined_failure_message(std::string_view opengl_failure,
                                     std::string_view gpu_failure, bool english);
/// "Talvorn — échec du démarrage" / "Talvorn — startup failure".
std::string_view failure_box_title(bool english);
/// "Talvorn s'est arrêté sur une erreur.\n\nErreur : {failure}" or its English form: a failure
/// after the window had shown its first frame.
std::string run_failure_message(std::string_view failure, bool english);
/// "Talvorn — arrêt sur erreur" / "Talvorn — stopped on an error".
std::string_view run_failure_box_title(bool english);
/// "demarrage_erreur.log" in the folder of the preferences file; none without that folder.
std::optional<std::filesystem::path> failure_log_path(
    const std::optional<std::filesystem::path>& settings_folder);
/// Writes the message and a line feed to `path` (folders created, failures ignored) and returns the
/// message followed by the paragraph naming the file; without a path the message unchanged.
std::string write_failure_log(std::string message, const std::optional<std::filesystem::path>& path,
                              bool english);

/// What the start-up takes of the program's environment (`ProgramEnvironment`, read in `main`).
struct StartupEnvironment {
  /// TALVORN_RENDERER when present and text.
  std::optional<std::string> renderer_variable;
  /// TALVORN_FALLBACK present, whatever its value.
  bool fallback = false;
  /// The folder of the preferences file (`preferences_folder`), where the failure log goes too.
  std::optional<std::filesystem::path> settings_folder;
};

/// What the first process learns of the run it relaunched with the GPU-API renderer.
struct RelaunchOutcome {
  /// Its exit code, 128 + the signal's number when a signal ended it; none when it could not be
  /// started (its own path unknown included).
  std::optional<int> exit_code;
  /// It drew its first frame: it started, and its end and its exit code are its own.
  bool started = false;
  /// A termination signal ended it before it could take one: a request to end, not a failure.
  bool ended_on_request = false;
  /// Why it could not start, in its own words.
  std::optional<std::string> failure;
};

/// The steps of the start-up that touch the system; the program fills them with the real window,
/// process and message box, the tests with fakes.
struct StartupHooks {
  /// Runs the GUI shell with the renderer until the window closes: the process exit code of a
  /// normal end, or the shell's error text. A fatal failure may also leave it as an exception.
  std::function<std::pair<int, std::optional<std::string>>(Renderer)> run_shell;
  /// True once the window has drawn its first frame (none: never).
  std::function<bool()> first_frame_drawn;
  /// Starts the program again with the same arguments and TALVORN_RENDERER and TALVORN_FALLBACK
  /// added, and waits for it.
  std::function<RelaunchOutcome()> relaunch;
  /// In a relaunched run: hands the first process the reason this run could not start and returns
  /// true, the first process then reporting both failures; false (or unset) when none listens.
  std::function<bool(std::string_view failure)> tell_first_process;
  /// Shows the native message box (error icon, one OK button) and waits until it is closed.
  std::function<void(std::string_view title, std::string_view message)> show_message;
  /// The interface language at the moment of the call (the process-wide flag).
  std::function<bool()> english;
};

/// The whole run: the shell, then on failure the log record, at most one relaunch, the log file
/// and the message box. Returns the process exit code. Only a failure before the first frame
/// that is not a shortage of memory tries the other renderer: another renderer has no more
/// memory, and a failure once the window has drawn is no failure to start. A relaunched run that
/// started, or that a termination signal ended, gives its exit code as the program's; one that
/// could not start either gives one message with both failures. A relaunched run that could not
/// start leaves its report to the first process when that one listens.
int run_program(const StartupEnvironment& env, const StartupHooks& hooks);

}  // namespace talvorn::app
