/*
 * Runs static solves, studies and modal analyses on background threads and brings their results
 * into the interface state. A starter copies the model and mesh, keeps the receiving end of a
 * one-message channel in the jobs' record, and gives the sending end to a thread body that runs
 * the analysis and sends once. The frame loop polls the channels, empties a receiver once its job
 * has answered or vanished, and passes a message to the matching take function. A filled receiver
 * marks its kind as busy and has no lock, so starters and polling must share one thread.
 */
#include "jobs/jobs.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <imgui.h>

#include "app_state.hpp"
#include "jobs/job_status.hpp"
#include "support/fatal.hpp"
#include "support/memory_shortage.hpp"
#include "support/log.hpp"
#include "talvorn/core/solver/static_analysis.hpp"
#include "commands/undo.hpp"
#include "support/units.hpp"

namespace talvorn::app {

namespace {

// The callback holds its own reference to the record, so a job goes on writing to the one it was
// given even after the jobs' record has dropped or replaced it.
ProgressFn progress_callback(const SharedJobProgress& progress) {
  return [progress](const std::string& text, float fraction) {
    report_progress(*progress, text, fraction);
  };
}

/// Runs a job body; whatever escapes it ends the thread without a send, so that the interface
/// sees the channel closed: with the reason when memory ran short, else as an interruption.
template <class T, class F>
void guarded(const char* job, JobSender<T>& sender, F&& body) {
  app_logger()->info("tâche de fond lancée : {}", job);
  try {
    body();
  } catch (const std::bad_alloc& e) {
    // The texts are small, and the analysis's memory is free again by now; should they fail
    // too, the job reads as interrupted.
    try {
      // The log text is asked for in French whatever the interface language, while the reason sent
      // below follows `english()`.
      app_logger()->error("{} interrompu : {}", job, memory_shortage_reason(e, false));
      // The sender belongs to the calling thread body and is still alive here. Its destructor
      // later closes the channel and leaves this reason in place.
      sender.fail(memory_shortage_reason(e, english()));
    } catch (...) {
    }
  } catch (const std::exception& e) {
    // The exception's text goes to the log alone: the channel closes without a reason, and the
    // status line shows the general interruption text.
    app_logger()->error("{} interrompu : {}", job, e.what());
  } catch (...) {
    app_logger()->error("{} interrompu", job);
  }
}

/// After the analysis of a job that was asked to stop: true (and logged) when it was, so that the
/// job sends nothing.
bool stopped(const char* job, const std::stop_token& stop) {
  // The request may arrive after the analysis has completed its work; even a full result is then
  // dropped.
  if (!stop.stop_requested()) return false;
  app_logger()->info("tâche de fond arrêtée avant la fin : {} (rien n'est transmis)", job);
  return true;
}

/// Starts a job on the state's own threads. The body is kept in a shared slot so that the
/// move-only pieces it captures travel through a copyable function.
template <class F>
void spawn(JobsRecord& jobs, F&& body) {
  // If no thread can be started, the slot goes away with the sender inside it, and `start_job`
  // clears the matching receiver.
  auto slot = std::make_shared<std::decay_t<F>>(std::forward<F>(body));
  jobs.job_threads.spawn([slot] { (*slot)(); });
}

/// "Le calcul a échoué : {reason}." and the like, for each kind of job.
struct FailedText {
  std::string_view fr;
  std::string_view en;
};
constexpr FailedText k_solve_failed{"Le calcul a échoué : {}.", "The solve failed: {}."};
constexpr FailedText k_study_failed{"L'étude a échoué : {}.", "The study failed: {}."};
constexpr FailedText k_modal_failed{"L'analyse modale a échoué : {}.",
                                    "The modal analysis failed: {}."};

std::string failed_status(FailedText text, std::string_view reason) {
  // The format is chosen at run time, so the compiler can't check it: each text must keep to a
  // single `{}`, since a second one would make fmt throw while a failure is being reported.
  return fmt::format(fmt::runtime(tr(text.fr, text.en)), reason);
}

/// Runs a starter. When the copies for the job cannot get their memory, or no thread can be
/// started, the job does not start: the kind stays free and the status line says why.
template <class T, class F>
void start_job(const JobScope& scope, std::optional<JobReceiver<T>>& rx, FailedText failed,
               F&& start) {
  // A job of the kind that already runs goes on whatever happens here.
  const bool running = rx.has_value();
  // Only plain values leave the handlers. The texts are built afterwards under their own try,
  // because an allocation failing inside a handler would escape this function.
  std::optional<std::size_t> bytes;  // of the failed allocation, when it said
  std::optional<std::error_code> thread_error;
  try {
    start();
    return;
  } catch (const std::bad_alloc& e) {
    bytes = failed_allocation_bytes(e);
  } catch (const std::system_error& e) {
    thread_error = e.code();
  }
  // The flag was read before `start()`, which may fill `rx` itself and then fail to get its
  // thread. Such a receiver has no job behind it and must be cleared, or the kind would look busy,
  // whereas one that was there before belongs to a live job.
  if (running) return;
  rx.reset();
  // The receiver has to be cleared first, as `job_running` counts it. The progress record is
  // shared by the three kinds and goes only when none of them runs.
  if (!job_running(scope.jobs)) scope.jobs.progress.reset();
  // The texts are small; should even they find no memory, the status line keeps what it said.
  try {
    // The caught exception is gone by now, so the memory reason is built from a new one: with the
    // byte count when it was known, else from a plain `std::bad_alloc`.
    const std::string reason =
        thread_error ? fmt::format("{} ({})",
                                   tr("aucun thread n'a pu être lancé", "no thread could be started"),
                                   thread_error->message())
        : bytes      ? memory_shortage_reason(AllocationFailure(*bytes), english())
                     : memory_shortage_reason(std::bad_alloc(), english());
    app_logger()->error("tâche de fond non lancée : {}", reason);
    scope.status = failed_status(failed, reason);
  } catch (const std::bad_alloc&) {
  }
}

void ask_repaint(AppState& app, std::chrono::milliseconds delay) {
  if (app.platform) {
    app.platform->request_repaint(delay);
  } else {
    request_repaint(delay);
  }
}

/// Selects the segment an error names and makes it visible; false when it does not exist.
bool show_problem_segment(AppState& app, std::optional<Id> segment) {
  // The job worked on a copy, so the segment may have been deleted from the document since.
  if (!segment || !app.doc.model.segments.contains(*segment)) return false;
  app.viewport.view.selected_segments = {*segment};
  app.viewport.view.hidden_segments.erase(*segment);
  return true;
}

// Takes in a modal analysis. The label stays at free-free when no modal case is set or its record
// no longer exists, the same two situations in which `run_modal_analysis` passes no supports.
void take_modal(AppState& app, ModalJobMessage message) {
  std::string label = std::string(tr("libre-libre", "free-free"));
  if (app.doc.modal_case) {
    if (const LoadCase* c = find_record(app.doc.model.cases, *app.doc.modal_case)) label = c->name;
  }
  // An error leaves the earlier modal results and their generation as they were.
  if (!message.result) {
    const SolveError& error = message.result.error();
    const std::string text = solve_error_text(error);
    if (show_problem_segment(app, solve_error_segment(error))) {
      app.windows.error_message =
          text + "\n\n" +
          std::string(tr("Le segment concerné est sélectionné dans la vue.",
                         "The segment in question is selected in the view."));
    } else {
      app.windows.error_message = text;
    }
    return;
  }
  ++app.doc.modal_generation;
  ModalState state;
  // An analysis may succeed without finding a mode; none is shown then, since index 0 would lie
  // outside the empty list. This must be read before the results are moved.
  state.mode_shown = !message.result->frequencies.empty();
  state.selected_mode = 0;
  state.results = std::move(*message.result);
  state.case_label = std::move(label);
  // This is the revision of the copy that was solved, not of the model as it stands now.
  state.revision = message.revision;
  const std::size_t n = state.results.frequencies.size();
  app.doc.modal = std::move(state);
  app.status = english() ? fmt::format("Modal analysis: {} modes computed.", n)
                         : fmt::format("Analyse modale : {} modes calculés.", n);
}

void take_study(AppState& app, StudyResults results) {
  std::string elapsed;
  // The time runs from the starter to this intake, so it includes the wait for the next poll.
  // 12.34 seconds read " (12.3 s)"; without a start time the text stays empty.
  if (app.jobs.study_started) {
    const std::chrono::duration<double> s =
        std::chrono::steady_clock::now() - *app.jobs.study_started;
    elapsed = fmt::format(" ({:.1f} s)", s.count());
  }
  app.jobs.study_started.reset();
  // The ending and the count are read before the results move into the document. The ending brings
  // its own punctuation, so the formats below have none.
  std::string ending = study_unsolved_ending(results);
  const std::size_t n = results.combinations.size();
  app.status = english() ? fmt::format("Study finished: {} combinations{}{}", n, elapsed, ending)
                         : fmt::format("Étude terminée : {} combinaisons{}{}", n, elapsed, ending);
  app.doc.study_results = std::move(results);
  app.windows.study_summary_open = true;
}

// Takes in a static solve. No solved case at all counts as a failure, told with the last solver
// message; one solved case is enough for a finished status and the results view.
void take_static(AppState& app, StaticJobMessage message) {
  StaticResults& results = message.result;
  const std::size_t n = results.cases.size();
  if (n == 0) {
    const std::string last = results.messages.empty() ? std::string() : results.messages.back();
    app.status = std::string(tr("Calcul échoué : ", "Solve failed: ")) + last;
    if (show_problem_segment(app, results.problem_segment)) {
      app.status += ' ';
      app.status += tr("(segment sélectionné dans la vue)", "(segment selected in the view)");
    }
  } else {
    app.status = solve_finished_status(app.doc.model, results);
  }
  // Kept apart from the status line, which the next job overwrites; a failed solve empties it.
  app.doc.solve_report = n == 0 ? std::string() : app.status;
  if (n == 0) {
    // Nothing solved: the user stays where they were, with the case they were editing, and a
    // results view with nothing to show is left.
    if (app.viewport.view.deformed || is_result_color(app.viewport.view.color_mode))
      leave_results_view(app.viewport.view);
  } else {
    // An active case that has results stays active. With results for cases 2 and 5, case 5 is
    // kept, while case 3 gives way to the first entry, which exists because `n` is above zero.
    if (!app.viewport.view.active_case || !results.cases.contains(*app.viewport.view.active_case)) {
      app.viewport.view.active_case = results.cases.begin()->first;
    }
    enter_results_view(app.viewport.view);
  }
  // Moved last, because `results` refers to the message and is read up to here. An empty result
  // also replaces the earlier one.
  app.doc.results = std::move(results);
  app.doc.results_revision = message.revision;
}

/// One non-blocking receive on a channel; true when the job answered or vanished.
template <class T, class Take>
void poll_channel(AppState& app, std::optional<JobReceiver<T>>& rx, std::string_view fr,
                  std::string_view en, FailedText failed, Take&& take) {
  if (!rx) return;
  JobPoll<T> poll = rx->try_receive();
  if (poll.waiting()) {
    // The channel is looked at only when a frame polls it, so another frame is requested.
    ask_repaint(app, std::chrono::milliseconds{50});
    return;
  }
  // The kind is free again before `take` runs; the message lives on in `poll`.
  rx.reset();
  app.jobs.progress.reset();
  if (poll.closed) {
    // A job asked to stop ends without a word, and was not interrupted.
    if (app.jobs.job_threads.stop_requested()) return;
    app.status = poll.failure ? failed_status(failed, *poll.failure) : std::string(tr(fr, en));
    return;
  }
  // Neither waiting nor closed, so the message is present.
  take(app, std::move(*poll.message));
}

}  // namespace

void JobThreads::spawn(std::function<void()> body) {
  // Joining ended threads here keeps the list from growing with each job, without waiting for
  // those still at work.
  join_finished();
  // Shared with the thread, because a detached one sets the flag after its entry is gone.
  auto done = std::make_shared<std::atomic<bool>>(false);
  // If `push_back` had to allocate and failed once the thread was running, a joinable
  // `std::thread` would be destroyed, which ends the program.
  threads_.reserve(threads_.size() + 1);  // a thread once started always finds its entry
  threads_.push_back(Entry{std::thread([body = std::move(body), done] {
                             // An exception leaving a thread function ends the program, so `body`
                             // must catch its own, as `guarded` does for the jobs.
                             body();
                             done->store(true);
                           }),
                           done});
}

// Has no time limit and asks nobody to stop, so it lasts as long as the longest job.
void JobThreads::join_all() {
  for (Entry& entry : threads_) {
    if (entry.thread.joinable()) entry.thread.join();
  }
  threads_.clear();
}

std::size_t JobThreads::join_within(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // `std::thread` has no timed join, so the flags are checked every 5 ms. The wait ends early once
  // no thread runs, and a zero limit skips it.
  while (running() > 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds{5});
  std::size_t left = 0;
  for (Entry& entry : threads_) {
    if (!entry.thread.joinable()) continue;
    // Read afresh, so a thread that ended right at the limit is still joined. Every joinable
    // thread must be joined or detached before the list is cleared.
    if (entry.done->load()) {
      entry.thread.join();
    } else {
      entry.thread.detach();
      ++left;
    }
  }
  threads_.clear();
  if (left > 0)
    app_logger()->warn("{} tâche(s) de fond toujours en cours à la fin du programme : laissée(s)",
                       left);
  return left;
}

std::size_t JobThreads::running() const {
  return static_cast<std::size_t>(std::count_if(
      threads_.begin(), threads_.end(), [](const Entry& e) { return !e.done->load(); }));
}

void JobThreads::join_finished() {
  // The join happens inside the predicate, before `erase_if` overwrites or destroys the entry,
  // since doing either to a joinable thread ends the program.
  std::erase_if(threads_, [](Entry& entry) {
    if (!entry.done->load()) return false;
    entry.thread.join();
    return true;
  });
}

JobAnalyses default_job_analyses() {
  JobAnalyses analyses;
  analyses.static_analysis = &run_static_analysis;
  analyses.study = &study_solve;
  analyses.modal = &modal_solve;
  return analyses;
}

std::vector<Id> checked_case_ids(const Model& model) {
  std::vector<Id> ids;
  for (const auto& [id, c] : model.cases) {
    if (c.enabled) ids.push_back(id);
  }
  return ids;
}

SharedJobProgress new_job_progress(JobsRecord& jobs) {
  jobs.progress = std::make_shared<JobProgress>();
  return jobs.progress;
}

void report_progress(JobProgress& record, const std::string& text, float fraction) {
  // NaN is tested first because its comparisons are all false and `std::clamp` would let it
  // through. 1.2 becomes 1 and -0.1 becomes 0.
  const float f = std::isnan(fraction) ? 0.0F : std::clamp(fraction, 0.0F, 1.0F);
  std::lock_guard lock(record.mutex);
  record.message = text;
  record.fraction = f;
}

ProgressSnapshot read_progress(JobProgress& record) {
  std::lock_guard lock(record.mutex);
  // The copy is complete before the lock is released, so fraction and message belong to the same
  // report.
  return ProgressSnapshot{record.fraction, record.message};
}

std::string progress_text(const ProgressSnapshot& snapshot) {
  // The format rounds to the nearest whole number: 0.426 reads 43 %, and 0.996 already reads 100
  // %.
  const double pct = static_cast<double>(snapshot.fraction) * 100.0;
  if (snapshot.message.empty()) return fmt::format("{:.0f} %", pct);
  return fmt::format("{} — {:.0f} %", snapshot.message, pct);
}

void job_progress_bar(const SharedJobProgress& progress) {
  if (!progress) return;
  // Drawing from a copy keeps the bar and its text in agreement and doesn't hold up the job on the
  // lock.
  const ProgressSnapshot snapshot = read_progress(*progress);
  const float f = std::isnan(snapshot.fraction) ? 0.0F : std::clamp(snapshot.fraction, 0.0F, 1.0F);
  const std::string text = progress_text(snapshot);
  ImGui::ProgressBar(f, ImVec2(230.0F, 0.0F), text.c_str());
}

void static_solve_job(Model model, FeMesh mesh, std::vector<Id> ids, SharedJobProgress progress,
                      JobSender<StaticJobMessage> sender, JobAnalyses analyses,
                      std::stop_token stop) {
  // `guarded` runs the lambda before it returns, so capturing by reference is sound. The sender is
  // a parameter of this function and so outlives the handlers that may call `fail`.
  guarded("calcul", sender, [&] {
    StaticResults results =
        analyses.static_analysis(model, mesh, ids, progress_callback(progress), stop);
    if (stopped("calcul", stop)) return;
    (void)sender.send(StaticJobMessage{model.revision, std::move(results)});
  });
}

void study_job(Model model, FeMesh mesh, std::vector<Id> ids, SharedJobProgress progress,
               JobSender<StudyResults> sender, JobAnalyses analyses, std::stop_token stop) {
  guarded("étude", sender, [&] {
    StudyResults results = analyses.study(model, mesh, ids, progress_callback(progress), stop);
    if (stopped("étude", stop)) return;
    (void)sender.send(std::move(results));
  });
}

void modal_job(Model model, FeMesh mesh, std::optional<LoadCase> supports, std::size_t modes,
               bool sparse, SharedJobProgress progress, JobSender<ModalJobMessage> sender,
               JobAnalyses analyses, std::stop_token stop) {
  guarded("analyse modale", sender, [&] {
    // The pointer leads to this function's own copy, which outlasts the call; null means no
    // supports.
    ModalOutcome outcome = analyses.modal(model, mesh, supports ? &*supports : nullptr, modes,
                                          sparse, progress_callback(progress), stop);
    if (stopped("analyse modale", stop)) return;
    (void)sender.send(ModalJobMessage{model.revision, std::move(outcome)});
  });
}

void stop_jobs(JobsRecord& jobs) { jobs.job_threads.request_stop(); }

void solve_checked_cases(const JobScope& scope, const std::vector<Id>& ids) {
  if (scope.jobs.solve_rx) return;
  if (ids.empty()) {
    scope.status = tr("Aucun cas coché — rien à calculer.", "No cases checked — nothing to solve.");
    return;
  }
  // The copies are made inside the starter so that running out of memory for them is reported as a
  // failed start.
  start_job(scope, scope.jobs.solve_rx, k_solve_failed, [&] {
    Model model = model_snapshot(scope.doc.model);
    FeMesh mesh = refresh_mesh(scope.doc);
    auto [sender, receiver] = make_job_channel<StaticJobMessage>();
    // The receiver is in place before the thread starts; a job that finishes at once leaves its
    // message in the channel until the next poll.
    scope.jobs.solve_rx.emplace(std::move(receiver));
    SharedJobProgress progress = new_job_progress(scope.jobs);
    scope.status = english() ? fmt::format("Solving {} cases…", ids.size())
                             : fmt::format("Calcul de {} cas…", ids.size());
    // The closure moves its captures on when it runs, which needs `mutable` and means that it can
    // run only once.
    spawn(scope.jobs, [model = std::move(model), mesh = std::move(mesh), ids,
                       progress = std::move(progress), sender = std::move(sender),
                       analyses = scope.jobs.analyses,
                       stop = scope.jobs.job_threads.stop_token()]() mutable {
      static_solve_job(std::move(model), std::move(mesh), std::move(ids), std::move(progress),
                       std::move(sender), std::move(analyses), stop);
    });
  });
}

void run_study(const JobScope& scope) {
  std::vector<Id> ids = checked_case_ids(scope.doc.model);
  if (ids.empty()) return;
  start_job(scope, scope.jobs.study_rx, k_study_failed, [&] {
    // This comes before the busy check, so it also happens while a study runs. A failure here must
    // leave that study alone, which `start_job` sees to.
    FeMesh mesh = refresh_mesh(scope.doc);
    if (scope.jobs.study_rx) return;
    Model model = model_snapshot(scope.doc.model);
    auto [sender, receiver] = make_job_channel<StudyResults>();
    scope.jobs.study_rx.emplace(std::move(receiver));
    SharedJobProgress progress = new_job_progress(scope.jobs);
    scope.jobs.study_started = std::chrono::steady_clock::now();
    const std::size_t n =
        std::min(scope.doc.model.configurations.size(), k_max_study_configurations);
    // Each configuration is either in or out, so 3 give 8 combinations and none gives 1. The
    // 64-bit one keeps the shift from overflowing an `int`; the number serves the status text
    // only.
    const std::uint64_t combinations = std::uint64_t{1} << n;
    scope.status = english() ? fmt::format("Study: {} combinations…", combinations)
                             : fmt::format("Étude : {} combinaisons…", combinations);
    spawn(scope.jobs, [model = std::move(model), mesh = std::move(mesh), ids = std::move(ids),
                       progress = std::move(progress), sender = std::move(sender),
                       analyses = scope.jobs.analyses,
                       stop = scope.jobs.job_threads.stop_token()]() mutable {
      study_job(std::move(model), std::move(mesh), std::move(ids), std::move(progress),
                std::move(sender), std::move(analyses), stop);
    });
  });
  // A failed start leaves no receiver and must not leave a start time either. When a study was
  // already running, its receiver is present and its time is kept.
  if (!scope.jobs.study_rx) scope.jobs.study_started.reset();
}

void run_modal_analysis(const JobScope& scope) {
  start_job(scope, scope.jobs.modal_rx, k_modal_failed, [&] {
    FeMesh mesh = refresh_mesh(scope.doc);
    if (scope.jobs.modal_rx) return;
    Model model = model_snapshot(scope.doc.model);
    // The load case is copied, so the thread holds no pointer into a document that may be edited
    // meanwhile.
    std::optional<LoadCase> supports;
    if (scope.doc.modal_case) {
      if (const LoadCase* c = find_record(scope.doc.model.cases, *scope.doc.modal_case))
        supports = *c;
    }
    auto [sender, receiver] = make_job_channel<ModalJobMessage>();
    scope.jobs.modal_rx.emplace(std::move(receiver));
    SharedJobProgress progress = new_job_progress(scope.jobs);
    scope.status = tr("Analyse modale en cours…", "Modal analysis running…");
    spawn(scope.jobs, [model = std::move(model), mesh = std::move(mesh),
                       supports = std::move(supports),
                       modes = std::size_t{scope.jobs.modal_mode_count},
                       sparse = scope.jobs.sparse_modal, progress = std::move(progress),
                       sender = std::move(sender), analyses = scope.jobs.analyses,
                       stop = scope.jobs.job_threads.stop_token()]() mutable {
      modal_job(std::move(model), std::move(mesh), std::move(supports), modes, sparse,
                std::move(progress), std::move(sender), std::move(analyses), stop);
    });
  });
}

void collect_job_results(AppState& app) {
  // Jobs that finish in the same frame write the status line in this order, so the static solve's
  // text is the one that remains.
  poll_channel(app, app.jobs.modal_rx, "L'analyse modale a échoué (thread interrompu).",
               "The modal analysis failed (thread interrupted).", k_modal_failed, &take_modal);
  poll_channel(app, app.jobs.study_rx, "L'étude a échoué (thread interrompu).",
               "The study failed (thread interrupted).", k_study_failed,
               [](AppState& a, StudyResults r) { take_study(a, std::move(r)); });
  // An interrupted study also gives back its start time.
  if (!app.jobs.study_rx) app.jobs.study_started.reset();
  poll_channel(app, app.jobs.solve_rx, "Le calcul a échoué (thread interrompu).",
               "The solve failed (thread interrupted).", k_solve_failed, &take_static);
}

bool job_running(const JobsRecord& jobs) {
  // Goes by the receivers, not the threads: a job whose result is sent but not yet collected still
  // counts, and one already collected doesn't, even if its thread is just ending.
  return jobs.solve_rx.has_value() || jobs.study_rx.has_value() || jobs.modal_rx.has_value();
}

}  // namespace talvorn::app
