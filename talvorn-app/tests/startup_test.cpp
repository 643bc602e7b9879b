/*
 * Checks which renderer a start-up picks, what it tells the user on failure, and when it tries
 * again with the other renderer. The decision tests go through `run_with`, which hands
 * `run_program` a set of fake hooks and returns what those hooks recorded: exit code, relaunches,
 * boxes and any reason passed to a first process. No window, child process or dialog is needed,
 * because a plain `RelaunchOutcome` value stands for the whole life of a child. The log file is
 * the exception: it is really written, under a temporary folder, when a test sets
 * `settings_folder`.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <random>
#include <sstream>
#include <stdexcept>

#include "oskelde/allocation.hpp"
#include "startup/startup.hpp"
#include "support/memory_shortage.hpp"
#include "test_support.hpp"

namespace talvorn::app {
namespace {

TEST(Startup, RendererChoiceIsExactAndCaseSensitive) {
  const struct {
    std::optional<std::string> value;
    Renderer expected;
  } cases[] = {
      {std::nullopt, Renderer::OpenGl},
      {"", Renderer::OpenGl},
      {std::string(k_gpu_renderer_name), Renderer::GpuApi},
      {"VULK", Renderer::OpenGl},
      {" vulk", Renderer::OpenGl},
      {"opengl", Renderer::OpenGl},
  };
  // The row above that selects `GpuApi` is built from the constant itself, so it would still pass
  // if a stray character slipped into the constant. The length check would not.
  EXPECT_EQ(k_gpu_renderer_name.size(), 4u);
  for (const auto& c : cases) {
    // Gives the absent value a text of its own, so that a failure there is not mistaken for one
    // with the empty string.
    SCOPED_TRACE(c.value.value_or("(absent)"));
    EXPECT_EQ(choose_renderer(c.value), c.expected);
  }
}

TEST(Startup, MessagesInBothLanguages) {
  // Later tests build many of their expected messages by calling these same functions, so they
  // follow any change of wording. The literals here are what pins the text itself, blank lines and
  // accents included.
  EXPECT_EQ(plain_failure_message("boom", false), "Talvorn n'a pas pu démarrer.\n\nErreur : boom");
  EXPECT_EQ(plain_failure_message("boom", true), "Talvorn could not start.\n\nError: boom");
  // Each failure under its renderer's full name, not the short name of TALVORN_RENDERER.
  EXPECT_EQ(combined_failure_message("boom", "aucun pilote Vulkan", false),
            "Talvorn n'a pas pu démarrer, ni avec le rendu OpenGL, ni avec le rendu Vulkan.\n\n"
            "Première erreur (OpenGL) : boom\n\n"
            "Deuxième erreur (Vulkan) : aucun pilote Vulkan\n\n"
            "Vérifier que les pilotes graphiques de la machine sont installés.");
  EXPECT_EQ(combined_failure_message("boom", "no Vulkan driver", true),
            "Talvorn could not start, neither with the OpenGL nor the Vulkan renderer.\n\n"
            "First error (OpenGL): boom\n\nSecond error (Vulkan): no Vulkan driver\n\n"
            "Check that the machine's graphics drivers are installed.");
  EXPECT_EQ(failure_box_title(false), "Talvorn — échec du démarrage");
  EXPECT_EQ(failure_box_title(true), "Talvorn — startup failure");
}

// What one simulated start-up did, as seen through its hooks. `title` and `message` keep the last
// box only, so they mean little unless `boxes` is checked with them.
struct StartupRun {
  int code = 0;
  int relaunches = 0;
  int boxes = 0;
  std::string title;
  std::string message;
  /// What the run handed its first process.
  std::optional<std::string> told;
};

/// A relaunched run that ended with `code`, having drawn (`started`) or not.
RelaunchOutcome exited(int code, bool started = false) {
  RelaunchOutcome child;
  // A child that ran has an exit code. A default `RelaunchOutcome`, used below for a child that
  // could not start, is expected to give another message than `exited(1)`.
  child.exit_code = code;
  child.started = started;
  return child;
}
/// A relaunched run that a termination signal ended before it could take one.
RelaunchOutcome ended_on_request(int code) {
  RelaunchOutcome child = exited(code);
  child.ended_on_request = true;
  return child;
}
/// A relaunched run that could not start and said why.
RelaunchOutcome failed_saying(std::string reason) {
  // Same code 1 and same undrawn state as the silent failure `exited(1)`, so the two cases in the
  // decision table differ by the reason alone.
  RelaunchOutcome child = exited(1);
  child.failure = std::move(reason);
  return child;
}

/// One start-up with fake shell, child and message box; `first_process_listens` says whether a
/// relaunched run has a first process to report to.
StartupRun run_with(const StartupEnvironment& env,
                    std::function<std::pair<int, std::optional<std::string>>(Renderer)> shell,
                    RelaunchOutcome child, bool english = false, bool drawn = false,
                    bool first_process_listens = false) {
  StartupRun run;
  StartupHooks hooks;
  hooks.run_shell = std::move(shell);
  // The answer is fixed for the whole run: the fake shell draws nothing, so a test states
  // beforehand whether its failure comes before or after the first frame.
  hooks.first_frame_drawn = [drawn] { return drawn; };
  // Writes to `run` and reads `child` by reference. Both are locals that outlive the call to
  // `run_program`, and the hooks go away with this function.
  hooks.relaunch = [&] {
    ++run.relaunches;
    return child;
  };
  hooks.tell_first_process = [&](std::string_view failure) {
    // The reason is kept only when somebody listens, and the returned bool tells `run_program`
    // whether it was taken. On false the run has to show its own box.
    if (first_process_listens) run.told = std::string(failure);
    return first_process_listens;
  };
  hooks.show_message = [&](std::string_view title, std::string_view message) {
    ++run.boxes;
    // Assigning a `string_view` to a `std::string` copies the characters, so the record stays
    // valid after the caller's text is gone.
    run.title = title;
    run.message = message;
  };
  hooks.english = [english] { return english; };
  // Shells that throw are run through here without a `try`, so an exception that `run_program` let
  // out would fail the test instead of giving a code.
  run.code = run_program(env, hooks);
  return run;
}

// The usual failing shell. It ignores the renderer it is given and returns its reason as a value,
// where other tests throw theirs.
std::pair<int, std::optional<std::string>> fails(Renderer) { return {1, "pas de contexte"}; }

// Every row starts from a shell that fails before drawing; the environment and the child's outcome
// decide the rest. With no renderer variable and no fallback flag there is one relaunch, and the
// child's code becomes the program's: a child that ends with 128 + 15 makes the run return 143. A
// renderer variable that is set, even to the empty string, rules the relaunch out.
TEST(Startup, RelaunchAndMessageDecisions) {
  const std::string plain = plain_failure_message("pas de contexte", false);
  const std::string no_driver =
      combined_failure_message("pas de contexte", "aucun pilote Vulkan", false);
  // The child's exit code is part of this text, so it matches `exited(1)` and no other code.
  const std::string no_reason = combined_failure_message(
      "pas de contexte", "le programme relancé s'est arrêté sans en donner la raison (code 1)",
      false);
  const std::string not_relaunched =
      combined_failure_message("pas de contexte", "le programme n'a pas pu être relancé", false);
  const struct {
    const char* what;
    std::optional<std::string> renderer;
    bool fallback;
    RelaunchOutcome child;
    int code;
    int relaunches;
    const std::string* message;  // null: no box
  } cases[] = {
      {"child succeeds", std::nullopt, false, exited(0), 0, 1, nullptr},
      {"child fails and says why", std::nullopt, false, failed_saying("aucun pilote Vulkan"), 1,
       1, &no_driver},
      {"child fails without a word", std::nullopt, false, exited(1), 1, 1, &no_reason},
      {"child cannot start", std::nullopt, false, RelaunchOutcome{}, 1, 1, &not_relaunched},
      // A relaunched run that drew ends as it says: its code is the program's.
      {"child started, ended normally", std::nullopt, false, exited(0, true), 0, 1, nullptr},
      {"child started, screenshot not written", std::nullopt, false, exited(2, true), 2, 1,
       nullptr},
      {"child started, ended by a second signal", std::nullopt, false, exited(128 + 15, true),
       128 + 15, 1, nullptr},
      {"child started, then failed (its own box)", std::nullopt, false, exited(1, true), 1, 1,
       nullptr},
      {"child ended by a signal before it could take one", std::nullopt, false,
       ended_on_request(128 + 15), 128 + 15, 1, nullptr},
      {"fallback already set, even empty", std::nullopt, true, exited(0), 1, 0, &plain},
      {"renderer set to the empty value", "", false, exited(0), 1, 0, &plain},
      {"renderer set in capitals", "VULK", false, exited(0), 1, 0, &plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // `settings_folder` stays unset, so no log path is added to the message and the comparison
    // below can be exact.
    StartupEnvironment env;
    env.renderer_variable = c.renderer;
    env.fallback = c.fallback;
    const StartupRun run = run_with(env, fails, c.child);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.relaunches, c.relaunches);
    if (c.message == nullptr) {
      EXPECT_EQ(run.boxes, 0);
    } else {
      EXPECT_EQ(run.boxes, 1);
      EXPECT_EQ(run.title, "Talvorn — échec du démarrage");
      EXPECT_EQ(run.message, *c.message);
    }
  }
}

TEST(Startup, NormalEndKeepsTheShellsCodeAndShowsNothing) {
  const testing::TempDir scratch;
  const auto& dir = scratch.path();
  StartupEnvironment env;
  // Gives a log somewhere to go. Without a folder, finding no log at the end would prove nothing.
  env.settings_folder = dir / "Talvorn";
  for (int code : {0, 2}) {
    const StartupRun run = run_with(
        env,
        [code](Renderer) {
          // The empty optional is what marks a normal end. Code 2 without a failure text is passed
          // on as it is, with neither a box nor a relaunch.
          return std::pair{code, std::optional<std::string>()};
        },
        exited(0));
    EXPECT_EQ(run.code, code);
    EXPECT_EQ(run.relaunches, 0);
    EXPECT_EQ(run.boxes, 0);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "Talvorn" / "demarrage_erreur.log"));
  std::filesystem::remove_all(dir);
}

TEST(Startup, FatalFailuresTakeTheSamePath) {
  StartupEnvironment env;
  // With the fallback flag set no relaunch is tried, so the message is the plain one with a single
  // error.
  env.fallback = true;
  const StartupRun with_text = run_with(
      env,
      [](Renderer) -> std::pair<int, std::optional<std::string>> {
        throw std::runtime_error("invariant violé");
      },
      exited(0));
  EXPECT_EQ(with_text.code, 1);
  EXPECT_EQ(with_text.message, plain_failure_message("invariant violé", false));
  // An `int` is not a `std::exception` and has no `what()`, so the run must supply a text of its
  // own.
  const StartupRun without = run_with(
      env, [](Renderer) -> std::pair<int, std::optional<std::string>> { throw 42; }, exited(0));
  EXPECT_EQ(without.message, plain_failure_message("panique interne sans message", false));
  // The panic text stays French in English too.
  const StartupRun english = run_with(
      env, [](Renderer) -> std::pair<int, std::optional<std::string>> { throw 42; }, exited(0),
      true);
  EXPECT_EQ(english.message, "Talvorn could not start.\n\nError: panique interne sans message");
}

// Another renderer has no more memory, and a window that has drawn did start: neither is tried
// again, and each is said as what it is.
TEST(Startup, NoRelaunchShortOfMemoryOrOnceTheWindowHasDrawn) {
  // Makes a shell that throws a copy of `failure`. The `auto` parameter keeps the exact type;
  // taking a `std::exception` by value would slice an `AllocationFailure` and lose its size.
  const auto throwing = [](auto failure) {
    return [failure](Renderer) -> std::pair<int, std::optional<std::string>> { throw failure; };
  };
  // Sizes are given in bytes and shown in units of 2^20: `812u << 20` is 851443712 bytes and reads
  // "812 MB", `3u << 20` is 3145728 bytes and reads "3 Mo". The `drawn` column changes both the
  // title and the opening sentence, from a failed start to a stop on an error.
  const struct {
    const char* what;
    std::function<std::pair<int, std::optional<std::string>>(Renderer)> shell;
    bool drawn;
    bool english;
    std::string title;
    std::string message;
  } cases[] = {
      {"memory before the first frame", throwing(std::bad_alloc()), false, false,
       "Talvorn — échec du démarrage", plain_failure_message("mémoire insuffisante", false)},
      {"memory of a known size, in English", throwing(AllocationFailure(812u << 20)), false, true,
       "Talvorn — startup failure",
       plain_failure_message("not enough memory (812 MB requested)", true)},
      {"the toolkit's memory (its font atlas, say)",
       throwing(oskelde::ToolkitAllocationFailure(3u << 20)), false, false,
       "Talvorn — échec du démarrage",
       plain_failure_message("mémoire insuffisante (3 Mo demandés)", false)},
      {"memory after the first frame", throwing(std::bad_alloc()), true, false,
       "Talvorn — arrêt sur erreur",
       "Talvorn s'est arrêté sur une erreur.\n\nErreur : mémoire insuffisante"},
      {"an invariant after the first frame", throwing(std::runtime_error("invariant violé")), true,
       false, "Talvorn — arrêt sur erreur",
       "Talvorn s'est arrêté sur une erreur.\n\nErreur : invariant violé"},
      {"the same in English", throwing(std::runtime_error("invariant violé")), true, true,
       "Talvorn — stopped on an error", "Talvorn stopped on an error.\n\nError: invariant violé"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const StartupRun run = run_with(StartupEnvironment{}, c.shell, exited(0), c.english, c.drawn);
    // The child would have ended with 0, so code 1 also shows that its outcome was not used.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.relaunches, 0);
    EXPECT_EQ(run.boxes, 1);
    EXPECT_EQ(run.title, c.title);
    EXPECT_EQ(run.message, c.message);
  }
  // Before the first frame any other failure still tries the other renderer.
  const StartupRun other =
      run_with(StartupEnvironment{}, throwing(std::runtime_error("pas de contexte")), exited(0));
  // Same empty environment as in the rows above, so it was the kind of failure or the drawn window
  // that held the relaunch back there.
  EXPECT_EQ(other.relaunches, 1);
  EXPECT_EQ(other.code, 0);
}

TEST(Startup, LogFileHoldsTheMessageAndItsPathIsAppended) {
  const testing::TempDir scratch;
  const auto& dir = scratch.path();
  StartupEnvironment env;
  // Two levels are missing, `nested` and `Talvorn`, so the folder has to be created with its
  // parents.
  env.settings_folder = dir / "nested" / "Talvorn";
  const StartupRun run = run_with(env, fails, failed_saying("no Vulkan driver"), true);
  const auto log = dir / "nested" / "Talvorn" / "demarrage_erreur.log";
  const std::string combined = combined_failure_message("pas de contexte", "no Vulkan driver", true);
  // The file holds the message and a final newline, without the line naming the log: that line is
  // added to the box only.
  EXPECT_EQ(testing::read_text(log), combined + "\n");
  EXPECT_EQ(run.message, combined + "\n\nDetails saved to: " + log.string());

  // A folder that cannot be made: no file, the path is still named.
  std::ofstream(dir / "file") << "x";
  env.settings_folder = dir / "file" / "Talvorn";
  const StartupRun blocked = run_with(env, fails, exited(3));
  EXPECT_NE(blocked.message.find("Détails enregistrés dans : " +
                                 (dir / "file" / "Talvorn" / "demarrage_erreur.log").string()),
            std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(Startup, WithoutLocalAppDataTheMessageEndsWithTheFailure) {
  // No settings folder, hence no log and no path: the box must equal the combined text to its last
  // character.
  const StartupRun run = run_with(StartupEnvironment{}, fails, failed_saying("aucun pilote"));
  EXPECT_EQ(run.message, combined_failure_message("pas de contexte", "aucun pilote", false));
}

// A relaunched run that could not start hands its reason to the first process, which shows the
// one box and writes the one log; without a first process listening it reports it itself, and
// once it has drawn its failure is its own.
TEST(Startup, ARelaunchedRunLeavesItsFailureToStartToTheFirstProcess) {
  const testing::TempDir scratch;
  StartupEnvironment env;
  // The flag and the renderer variable together put this run in the place of a relaunched one.
  env.fallback = true;
  env.renderer_variable = std::string(k_gpu_renderer_name);
  env.settings_folder = scratch.path() / "Talvorn";
  const auto log = scratch.path() / "Talvorn" / "demarrage_erreur.log";

  const StartupRun told = run_with(env, fails, exited(0), false, false, true);
  EXPECT_EQ(told.code, 1);
  // The bare reason is passed, not a finished message, so the first process can set it beside its
  // own error in the combined text.
  EXPECT_EQ(told.told, "pas de contexte");
  EXPECT_EQ(told.boxes, 0);
  EXPECT_EQ(told.relaunches, 0);
  // This has to be checked before the runs below, which share the folder and include some that
  // show their own box.
  EXPECT_FALSE(std::filesystem::exists(log));

  // Short of memory, in the language of the first process's message.
  const StartupRun memory = run_with(
      env, [](Renderer) -> std::pair<int, std::optional<std::string>> { throw std::bad_alloc(); },
      exited(0), true, false, true);
  EXPECT_EQ(memory.told, "not enough memory");
  EXPECT_EQ(memory.boxes, 0);

  const StartupRun alone = run_with(env, fails, exited(0), false, false, false);
  EXPECT_EQ(alone.code, 1);
  EXPECT_EQ(alone.boxes, 1);
  // Only the start is compared, because a settings folder is set and the log path follows the
  // message.
  EXPECT_EQ(alone.message.substr(0, plain_failure_message("pas de contexte", false).size()),
            plain_failure_message("pas de contexte", false));

  const StartupRun drawn = run_with(env, fails, exited(0), false, true, true);
  // A first process was listening, yet nothing was sent to it: having drawn takes precedence over
  // having a listener.
  EXPECT_FALSE(drawn.told);
  EXPECT_EQ(drawn.boxes, 1);
  EXPECT_EQ(drawn.title, "Talvorn — arrêt sur erreur");
}

}  // namespace
}  // namespace talvorn::app
