/*
 * Runs the GUI shell once with the chosen renderer and turns whatever comes back, an exit code, an
 * error text or an exception, into the process exit code. A failure goes to the log first, then
 * may lead to one relaunch, and otherwise ends in a message that is written to a file and shown in
 * a box. The window, the second process and the box are reached through the hooks, while logging
 * and the failure file are handled directly. The message builders only format text in the language
 * they are given.
 */
#include "startup/startup.hpp"

#include <exception>
#include <new>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "platform/file_io.hpp"
#include "support/memory_shortage.hpp"

namespace talvorn::app {
namespace {

/// The relaunched run's failure: its own words, else what is known of its end.
std::string relaunch_failure(const RelaunchOutcome& child, bool english) {
  if (child.failure) return *child.failure;
  if (!child.exit_code) {
    return english ? "the program could not be started again"
                   : "le programme n'a pas pu être relancé";
  }
  return fmt::format(fmt::runtime(english
                                     ? "the relaunched program ended without giving a reason "
                                       "(code {})"
                                     : "le programme relancé s'est arrêté sans en donner la raison "
                                       "(code {})"),
                     *child.exit_code);
}

}  // namespace

std::shared_ptr<spdlog::logger> program_logger() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    // Creating a second logger under a registered name throws, so an existing one is reused.
    if (auto existing = spdlog::get("talvorn")) return existing;
    try {
      return spdlog::stderr_color_mt("talvorn");
    } catch (const spdlog::spdlog_ex&) {
      // Another thread can register the name between the lookup and the creation; its logger is
      // then taken.
      return spdlog::get("talvorn");
    }
  }();
  return logger;
}

void init_logging() {
  static const bool done = [] {
    // The default must come before the environment levels, or it would overwrite what SPDLOG_LEVEL
    // asks for.
    spdlog::set_level(spdlog::level::err);
    spdlog::cfg::load_env_levels();
    program_logger();
    return true;
  }();
  (void)done;
}

Renderer choose_renderer(const std::optional<std::string>& renderer_variable) {
  // The match is exact: "vulk" gives GpuApi, while "vulkan", "VULK" and an empty value give
  // OpenGl.
  return renderer_variable && *renderer_variable == k_gpu_renderer_name ? Renderer::GpuApi
                                                                        : Renderer::OpenGl;
}

std::string_view renderer_log_name(Renderer renderer) {
  switch (renderer) {
    case Renderer::OpenGl:
      return "opengl";
    case Renderer::GpuApi:
      return "vulkan";
  }
  return "opengl";
}

std::string plain_failure_message(std::string_view failure, bool english) {
  return english ? fmt::format("Talvorn could not start.\n\nError: {}", failure)
                 : fmt::format("Talvorn n'a pas pu démarrer.\n\nErreur : {}", failure);
}

std::string combined_failure_message(std::string_view opengl_failure,
                                     std::string_view gpu_failure, bool english) {
  if (english) {
    return fmt::format(
        "Talvorn could not start, neither with the OpenGL nor the {0} renderer.\n\n"
        "First error (OpenGL): {1}\n\nSecond error ({0}): {2}\n\n"
        "Check that the machine's graphics drivers are installed.",
        k_gpu_renderer_title, opengl_failure, gpu_failure);
  }
  return fmt::format(
      "Talvorn n'a pas pu démarrer, ni avec le rendu OpenGL, ni avec le rendu {0}.\n\n"
      "Première erreur (OpenGL) : {1}\n\nDeuxième erreur ({0}) : {2}\n\n"
      "Vérifier que les pilotes graphiques de la machine sont installés.",
      k_gpu_renderer_title, opengl_failure, gpu_failure);
}

std::string_view failure_box_title(bool english) {
  return english ? "Talvorn — startup failure" : "Talvorn — échec du démarrage";
}

std::string run_failure_message(std::string_view failure, bool english) {
  return english ? fmt::format("Talvorn stopped on an error.\n\nError: {}", failure)
                 : fmt::format("Talvorn s'est arrêté sur une erreur.\n\nErreur : {}", failure);
}

std::string_view run_failure_box_title(bool english) {
  return english ? "Talvorn — stopped on an error" : "Talvorn — arrêt sur erreur";
}

std::optional<std::filesystem::path> failure_log_path(
    const std::optional<std::filesystem::path>& settings_folder) {
  if (!settings_folder) return std::nullopt;
  return *settings_folder / "demarrage_erreur.log";
}

std::string write_failure_log(std::string message, const std::optional<std::filesystem::path>& path,
                              bool english) {
  if (!path) return message;
  (void)create_folders(path->parent_path());
  // The line feed goes into a copy, so the returned message can continue with its own paragraph
  // break.
  const std::string text = message + '\n';
  (void)write_file_bytes(path->string(), {text.begin(), text.end()});
  message += english ? "\n\nDetails saved to: " : "\n\nDétails enregistrés dans : ";
  message += path->string();
  return message;
}

int run_program(const StartupEnvironment& env, const StartupHooks& hooks) {
  const Renderer renderer = choose_renderer(env.renderer_variable);
  std::string failure;
  // A shortage of memory is said as one, in the language of the message; the log is French.
  std::optional<std::string> memory_en;
  try {
    auto [code, error] = hooks.run_shell(renderer);
    // Without an error text the code is final, even when it is not zero; with one, the code is
    // dropped.
    if (!error) return code;
    failure = std::move(*error);
  } catch (const std::bad_alloc& e) {
    failure = memory_shortage_reason(e, false);
    // Besides holding the English text, a filled memory_en marks the failure as a memory shortage
    // and so rules out the relaunch below.
    memory_en = memory_shortage_reason(e, true);
  } catch (const std::exception& e) {
    failure = *e.what() != '\0' ? std::string(e.what()) : std::string(k_panic_without_message);
  } catch (...) {
    failure = k_panic_without_message;
  }
  // An unset hook counts as no frame drawn, so the failure is treated as one of start-up.
  const bool started = hooks.first_frame_drawn && hooks.first_frame_drawn();
  program_logger()->error(
      fmt::runtime(started ? "Arrêt sur erreur ({}) : {}" : "Échec du démarrage ({}) : {}"),
      renderer_log_name(renderer), failure);

  std::optional<RelaunchOutcome> child;
  // The relaunch sets both variables tested here, so the second process cannot relaunch in turn. A
  // TALVORN_RENDERER set by the user, whatever its text, also rules out the relaunch.
  if (!started && !memory_en && !env.fallback && !env.renderer_variable) {
    child = hooks.relaunch();
    if (child->started || child->ended_on_request) return child->exit_code.value_or(1);
    // A child that ended with 0 without drawing a frame is no failure either, so no message is
    // shown.
    if (child->exit_code == 0) return 0;
  }
  const bool english = hooks.english();
  // The swap comes after the log record, which therefore keeps the French text.
  if (memory_en && english) failure = *memory_en;
  // Once the first process has taken the reason, this one writes no file and shows no box, so the
  // user sees a single report.
  if (!started && env.fallback && hooks.tell_first_process && hooks.tell_first_process(failure)) {
    return 1;
  }
  // child is filled only when a relaunch was tried, so a run with its renderer imposed gets the
  // plain message.
  std::string message =
      started ? run_failure_message(failure, english)
      : child ? combined_failure_message(failure, relaunch_failure(*child, english), english)
              : plain_failure_message(failure, english);
  message = write_failure_log(std::move(message), failure_log_path(env.settings_folder), english);
  hooks.show_message(started ? run_failure_box_title(english) : failure_box_title(english),
                     message);
  return 1;
}

}  // namespace talvorn::app
