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
  EXPECT_EQ(k_gpu_renderer_name.size(), 4u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(absent)"));
    EXPECT_EQ(choose_renderer(c.value), c.expected);
  }
}

TEST(Startup, MessagesInBothLanguages) {
  EXPECT_EQ(plain_failure_message("boom", false), "Talvorn n'a pas pu démarrer.\n\nErreur : boom");
  EXPECT_EQ(plain_failure_message("boom", true), "Talvorn could not start.\n\nError: boom");
  EXPECT_EQ(combined_failure_message("boom", false),
            "Talvorn n'a pas pu démarrer, ni avec le rendu OpenGL, ni avec le rendu vulk.\n\n"
            "Première erreur (OpenGL) : boom\n\n"
            "Vérifier que les pilotes graphiques de la machine sont installés.");
  EXPECT_EQ(
      combined_failure_message("boom", true),
      "Talvorn could not start, neither with the OpenGL nor the vulk renderer.\n\n"
      "First error (OpenGL): boom\n\nCheck that the machine's graphics drivers are installed.");
  EXPECT_EQ(failure_box_title(false), "Talvorn — échec du démarrage");
  EXPECT_EQ(failure_box_title(true), "Talvorn — startup failure");
}

struct StartupRun {
  int code = 0;
  int relaunches = 0;
  int boxes = 0;
  std::string title;
  std::string message;
};

/// One start-up with fake shell, child and message box.
StartupRun run_with(const StartupEnvironment& env,
                    std::function<std::pair<int, std::optional<std::string>>(Renderer)> shell,
                    std::optional<int> child, bool english = false, bool drawn = false) {
  StartupRun run;
  StartupHooks hooks;
  hooks.run_shell = std::move(shell);
  hooks.first_frame_drawn = [drawn] { return drawn; };
  hooks.relaunch = [&] {
    ++run.relaunches;
    return child;
  };
  hooks.show_message = [&](std::string_view title, std::string_view message) {
    ++run.boxes;
    run.title = title;
    run.message = message;
  };
  hooks.english = [english] { return english; };
  run.code = run_program(env, hooks);
  return run;
}

std::pair<int, std::optional<std::string>> fails(Renderer) { return {1, "pas de contexte"}; }

TEST(Startup, RelaunchAndMessageDecisions) {
  const std::string plain = plain_failure_message("pas de contexte", false);
  const std::string combined = combined_failure_message("pas de contexte", false);
  const struct {
    const char* what;
    std::optional<std::string> renderer;
    bool fallback;
    std::optional<int> child;
    int code;
    int relaunches;
    const std::string* message;  // null: no box
  } cases[] = {
      {"child succeeds", std::nullopt, false, 0, 0, 1, nullptr},
      {"child fails", std::nullopt, false, 1, 1, 1, &combined},
      {"child cannot start", std::nullopt, false, std::nullopt, 1, 1, &combined},
      {"fallback already set, even empty", std::nullopt, true, 0, 1, 0, &plain},
      {"renderer set to the empty value", "", false, 0, 1, 0, &plain},
      {"renderer set in capitals", "VULK", false, 0, 1, 0, &plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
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
  env.settings_folder = dir / "Talvorn";
  for (int code : {0, 2}) {
    const StartupRun run = run_with(
        env,
        [code](Renderer) {
          return std::pair{code, std::optional<std::string>()};
        },
        0);
    EXPECT_EQ(run.code, code);
    EXPECT_EQ(run.relaunches, 0);
    EXPECT_EQ(run.boxes, 0);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "Talvorn" / "demarrage_erreur.log"));
  std::filesystem::remove_all(dir);
}

TEST(Startup, FatalFailuresTakeTheSamePath) {
  StartupEnvironment env;
  env.fallback = true;
  const StartupRun with_text = run_with(
      env,
      [](Renderer) -> std::pair<int, std::optional<std::string>> {
        throw std::runtime_error("invariant violé");
      },
      0);
  EXPECT_EQ(with_text.code, 1);
  EXPECT_EQ(with_text.message, plain_failure_message("invariant violé", false));
  const StartupRun without = run_with(
      env, [](Renderer) -> std::pair<int, std::optional<std::string>> { throw 42; }, 0);
  EXPECT_EQ(without.message, plain_failure_message("panique interne sans message", false));
  // The panic text stays French in English too.
  const StartupRun english = run_with(
      env, [](Renderer) -> std::pair<int, std::optional<std::string>> { throw 42; }, 0, true);
  EXPECT_EQ(english.message, "Talvorn could not start.\n\nError: panique interne sans message");
}

// Another renderer has no more memory, and a window that has drawn did start: neither is tried
// again, and each is said as what it is.
TEST(Startup, NoRelaunchShortOfMemoryOrOnceTheWindowHasDrawn) {
  const auto throwing = [](auto failure) {
    return [failure](Renderer) -> std::pair<int, std::optional<std::string>> { throw failure; };
  };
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
    const StartupRun run = run_with(StartupEnvironment{}, c.shell, 0, c.english, c.drawn);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.relaunches, 0);
    EXPECT_EQ(run.boxes, 1);
    EXPECT_EQ(run.title, c.title);
    EXPECT_EQ(run.message, c.message);
  }
  // Before the first frame any other failure still tries the other renderer.
  const StartupRun other =
      run_with(StartupEnvironment{}, throwing(std::runtime_error("pas de contexte")), 0);
  EXPECT_EQ(other.relaunches, 1);
  EXPECT_EQ(other.code, 0);
}

TEST(Startup, LogFileHoldsTheMessageAndItsPathIsAppended) {
  const testing::TempDir scratch;
  const auto& dir = scratch.path();
  StartupEnvironment env;
  env.settings_folder = dir / "nested" / "Talvorn";
  const StartupRun run = run_with(env, fails, 3, true);
  const auto log = dir / "nested" / "Talvorn" / "demarrage_erreur.log";
  const std::string combined = combined_failure_message("pas de contexte", true);
  EXPECT_EQ(testing::read_text(log), combined + "\n");
  EXPECT_EQ(run.message, combined + "\n\nDetails saved to: " + log.string());

  // A folder that cannot be made: no file, the path is still named.
  std::ofstream(dir / "file") << "x";
  env.settings_folder = dir / "file" / "Talvorn";
  const StartupRun blocked = run_with(env, fails, 3);
  EXPECT_NE(blocked.message.find("Détails enregistrés dans : " +
                                 (dir / "file" / "Talvorn" / "demarrage_erreur.log").string()),
            std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(Startup, WithoutLocalAppDataTheMessageEndsWithTheFailure) {
  const StartupRun run = run_with(StartupEnvironment{}, fails, 1);
  EXPECT_EQ(run.message, combined_failure_message("pas de contexte", false));
}

}  // namespace
}  // namespace talvorn::app
