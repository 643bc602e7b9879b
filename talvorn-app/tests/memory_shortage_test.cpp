// Memory that runs short on the interface thread and in the jobs, after start-up: the step says
// so, the program goes on with the project as it was, and closing still asks.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "failing_allocations.hpp"
#include "platform/native/process_end.hpp"
#include "platform/termination_signals.hpp"
#include "support/memory_shortage.hpp"
#include "talvorn/core/topology_edit.hpp"
#include "test_support.hpp"
#include "viewport/render/scene.hpp"
#include "viewport/render/vertex_pool.hpp"
#include "windows/close_question.hpp"

namespace talvorn::app {
namespace {

using testing::AppFixture;
using testing::FailingAllocations;

/// Allocations of at least `least` bytes refused after `skip` of them, `failures` times at most.
struct Refusal {
  std::size_t least = 0;
  long skip = 0;
  int failures = -1;
  bool toolkit = true;
};

class MemoryShortage : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    testing::checked_toolkit_allocations();
    create();
    // A ladder of 60 tubes, edited and not saved.
    Model& m = app->doc.model;
    Id previous = add_node(m, {0, 0, 0});
    for (int i = 1; i <= 60; ++i) {
      const Id next = add_node(m, {100.0 * i, 0, 0});
      const Id s = add_segment(m, previous, next);
      m.segments.at(s).section = 2;
      m.segments.at(s).material = 1;
      previous = next;
    }
    frame();
    frame();
  }

  /// One frame as the window runs it, with the allocations of its update refused as
  /// `refuse` says (none: all go through); what escapes the update fails the test. The number of
  /// allocations refused.
  int frame(bool close_asked = false, std::optional<Refusal> refuse = std::nullopt) {
    ImGui::NewFrame();
    Frame f;
    f.close_asked = close_asked;
    int failed = 0;
    {
      std::optional<FailingAllocations> refused;
      if (refuse) refused.emplace(refuse->least, refuse->skip, refuse->failures, refuse->toolkit);
      EXPECT_NO_THROW(app->update(ctx, f));
      if (refused) failed = refused->failed();
    }
    ImGui::Render();
    last = f;
    return failed;
  }
  Frame last;
};

TEST_F(MemoryShortage, AViewWhoseSceneCannotBeBuiltStaysEmptyWithTheMessage) {
  for (const bool en : {false, true}) {
    SCOPED_TRACE(en ? "English" : "French");
    set_language_flag(en ? 1 : 0);
    const std::uint64_t revision = app->doc.model.revision;
    app->viewport.view.selected_segments = {app->doc.model.segments.begin()->first};
    // Every block of 4 KB or more that the program asks for is refused: the vertex lists cannot
    // grow (the toolkit's own buffers are not touched).
    EXPECT_GT(frame(false, Refusal{4096, 0, -1, false}), 0);
    ASSERT_TRUE(app->viewport.scene_cache);
    EXPECT_FALSE(app->viewport.scene_cache->scene);
    ASSERT_TRUE(app->viewport.scene_cache->failure);
    const std::string& text = *app->viewport.scene_cache->failure;
    EXPECT_EQ(text, en ? "Not enough memory to build the 3D view: 1 MB requested. The view "
                         "stays empty."
                       : "Mémoire insuffisante pour construire la vue 3D : 1 Mo demandés. La vue "
                         "reste vide.");
    EXPECT_EQ(app->status, text);
    EXPECT_FALSE(app->windows.error_message);
    EXPECT_EQ(app->doc.model.revision, revision);
    // The scene's inputs unchanged, it is not tried again; once they change, it is.
    frame();
    EXPECT_FALSE(app->viewport.scene_cache->scene);
    app->viewport.view.selected_segments.clear();
    frame();
    ASSERT_TRUE(app->viewport.scene_cache->scene);
    EXPECT_FALSE(app->viewport.scene_cache->failure);
    EXPECT_FALSE(app->viewport.scene_cache->scene->tris.empty());
  }
}

TEST(VertexPool, ARefusedBlockFreesTheKeptOnesAndSaysItsSize) {
  // A kept block of 2 MiB, then a request the heap refuses once: the pool gives its blocks back
  // and the second try succeeds.
  vertex_pool_give(vertex_pool_take(2u << 20), 2u << 20);
  ASSERT_GE(vertex_pool_kept_bytes(), 2u << 20);
  {
    const FailingAllocations refused(3u << 20, 0, 1);
    void* block = vertex_pool_take(3u << 20);
    EXPECT_EQ(refused.failed(), 1);
    EXPECT_EQ(vertex_pool_kept_bytes(), 0u);
    vertex_pool_give(block, 3u << 20);
  }
  // Refused every time: the failure tells how much was asked for.
  const FailingAllocations refused(5u << 20, 0);
  try {
    (void)vertex_pool_take(5u << 20);
    ADD_FAILURE() << "no failure";
  } catch (const AllocationFailure& e) {
    EXPECT_EQ(e.bytes(), 5u << 20);
  }
  vertex_pool_release();
}

// Wherever in a frame an allocation of the interface thread fails (the model's copies, the
// panels, the toolkit's own buffers), the update returns, the failure is said as memory, the
// program goes on drawing, and the unsaved project still gets the close question.
TEST_F(MemoryShortage, AnAllocationThatFailsAnywhereInAFrame) {
  set_language_flag(0);
  int failed_frames = 0;
  for (long skip = 0;; skip += skip < 40 ? 1 : skip / 8) {
    SCOPED_TRACE(::testing::Message() << "the allocation after " << skip << " fails");
    app->windows.error_message.reset();
    app->windows.closing = {};
    app->viewport.scene_cache.reset();  // the scene is built in every frame tried
    const std::uint64_t revision = app->doc.model.revision;
    if (frame(false, Refusal{0, skip, 1}) == 0) break;  // past the frame's last allocation
    ++failed_frames;
    EXPECT_EQ(app->doc.model.revision, revision);
    // Said where the user looks, as memory, or taken in its stride (a step that does without).
    const std::string said = app->windows.error_message.value_or(app->status);
    if (app->windows.error_message || (app->viewport.scene_cache && !app->viewport.scene_cache->scene)) {
      EXPECT_NE(said.find("Mémoire insuffisante pour"), std::string::npos) << said;
    }
    // The next frames draw, and closing asks.
    frame();
    frame(true);
    frame();
    EXPECT_TRUE(app->windows.closing.question_open);
    EXPECT_TRUE(unsaved_changes(app->doc));
  }
  EXPECT_GT(failed_frames, 50);
}

TEST_F(MemoryShortage, AFrameShortOfMemoryStillEndsOnATerminationSignal) {
  ImGui::NewFrame();
  Frame f;
  f.terminate_asked = true;
  bool escaped = false;
  {
    // Nothing the program asks for can be had any more (the test's own checks wait until after).
    const FailingAllocations refused(0, 0, -1, false);
    try {
      app->update(ctx, f);
    } catch (...) {
      escaped = true;
    }
  }
  ImGui::Render();
  EXPECT_FALSE(escaped);
  EXPECT_TRUE(f.close_requested);
  EXPECT_TRUE(app->jobs.job_threads.stop_requested());
}

// A job whose analysis runs out of memory ends with that reason; one that cannot get the memory
// for its copies, or a thread, does not start and says why; the kind is free again either way.
TEST_F(MemoryShortage, JobsEndWithTheirError) {
  LoadCase c;
  c.name = "A";
  c.enabled = true;
  add_load_case(app->doc.model, c);
  app->jobs.analyses.static_analysis = [](const Model&, const FeMesh&, const std::vector<Id>&,
                                          const ProgressFn&, std::stop_token) -> StaticResults {
    throw AllocationFailure(812u << 20);
  };
  app->jobs.analyses.study = [](const Model&, const FeMesh&, const std::vector<Id>&,
                                const ProgressFn&, std::stop_token) -> StudyResults {
    throw std::bad_alloc();
  };
  app->jobs.analyses.modal = [](const Model&, const FeMesh&, const LoadCase*, std::size_t, bool,
                                const ProgressFn&, std::stop_token) -> ModalOutcome {
    throw std::bad_alloc();
  };
  const struct {
    const char* what;
    std::function<void()> start;
    const char* fr;
    const char* en;
  } cases[] = {
      {"solve", [&] { solve_checked_cases(app->job_scope(), checked_case_ids(app->doc.model)); },
       "Le calcul a échoué : mémoire insuffisante (812 Mo demandés).",
       "The solve failed: not enough memory (812 MB requested)."},
      {"study", [&] { run_study(app->job_scope()); }, "L'étude a échoué : mémoire insuffisante.",
       "The study failed: not enough memory."},
      {"modal", [&] { run_modal_analysis(app->job_scope()); },
       "L'analyse modale a échoué : mémoire insuffisante.",
       "The modal analysis failed: not enough memory."},
  };
  for (const bool en : {false, true}) {
    set_language_flag(en ? 1 : 0);
    for (const auto& k : cases) {
      SCOPED_TRACE(k.what);
      k.start();
      ASSERT_TRUE(run_jobs());
      EXPECT_EQ(app->status, en ? k.en : k.fr);
      EXPECT_FALSE(app->jobs.progress);
      // The copies for the job cannot be made: it does not start.
      app->status.clear();
      {
        const FailingAllocations refused(1024, 0);
        k.start();
      }
      EXPECT_FALSE(job_running(app->jobs));
      EXPECT_FALSE(app->jobs.study_started);
      EXPECT_EQ(app->status.substr(0, 6), std::string(en ? k.en : k.fr).substr(0, 6));
      EXPECT_NE(app->status.find(en ? "not enough memory" : "mémoire insuffisante"),
                std::string::npos)
          << app->status;
    }
  }
}

/// Threads of this process now.
rlim_t own_threads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return static_cast<rlim_t>(std::stol(line.substr(8)));
  }
  return 0;
}

// At a limit on the number of threads (RLIMIT_NPROC binds an unprivileged user: the child becomes
// one that nothing else runs as), a job whose thread cannot start says so and frees its kind; a
// solve that has its own thread and nothing more goes to its end, the linear-algebra library's
// SIGINT for the threads it was refused closes nothing, and the process then ends with its code,
// whatever those threads.
TEST_F(MemoryShortage, AtAThreadLimit) {
  constexpr uid_t k_lonely = 64999;
  Model& m = app->doc.model;
  LoadCase c;
  c.name = "Console";
  c.enabled = true;
  Support fixed;
  fixed.node = m.nodes.begin()->first;
  for (auto& d : fixed.dof) d = 0.0;
  c.supports.push_back(fixed);
  c.loads.push_back(NodalForce{std::prev(m.nodes.end())->first, {0.0, 0.0, -100.0}});
  add_load_case(m, c);
  if (::getuid() != 0) GTEST_SKIP() << "only root can become a user that nothing else runs as";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(k_lonely) != 0 || ::setuid(k_lonely) != 0)
      ::_exit(3);
    set_language_flag(0);
    block_termination_signals();
    std::atomic<int> heard{0};
    const TerminationWatcher watcher([&heard](int, bool) -> std::optional<std::chrono::milliseconds> {
      heard.fetch_add(1);
      return std::nullopt;
    });
    // The soft limit only: an unprivileged user may raise it again up to the hard one.
    rlimit limit{};
    ::getrlimit(RLIMIT_NPROC, &limit);
    limit.rlim_cur = own_threads();
    if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(4);
    solve_checked_cases(app->job_scope(), checked_case_ids(m));
    const bool refused =
        !job_running(app->jobs) &&
        app->status.rfind("Le calcul a échoué : aucun thread n'a pu être lancé (", 0) == 0;
    std::fprintf(stderr, "sans thread : %s\n", app->status.c_str());
    limit.rlim_cur = own_threads() + 1;
    if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(4);
    solve_checked_cases(app->job_scope(), checked_case_ids(m));
    const bool ended = run_jobs(std::chrono::seconds{60});
    std::this_thread::sleep_for(std::chrono::milliseconds{200});  // time for a signal to be heard
    std::fprintf(stderr, "un thread : %s ; signaux entendus : %d\n", app->status.c_str(),
                 heard.load());
    const bool solved = ended && app->status == "Calcul terminé : 1 cas résolus.";
    native::end_process(refused && solved && heard.load() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended on signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "could not become user " << k_lonely;
  if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "RLIMIT_NPROC could not be set";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace talvorn::app
