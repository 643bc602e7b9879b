// The background jobs (static solve of the checked cases, configuration study, modal analysis):
// their one-message channels, the shared progress record, the starters, the thread bodies and
// the intake of their results by the frame loop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "commands/document.hpp"
#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/modal.hpp"
#include "talvorn/core/solver/progress.hpp"
#include "talvorn/core/solver/recovery.hpp"
#include "talvorn/core/solver/solve_error.hpp"
#include "talvorn/core/solver/study.hpp"

namespace talvorn::app {

struct AppState;

/// Progress of a running job, shared by its threads and the interface; touch it under `mutex`.
struct JobProgress {
  std::mutex mutex;
  /// 0 to 1.
  float fraction = 0.0F;
  std::string message;
};
using SharedJobProgress = std::shared_ptr<JobProgress>;

/// A copy of a progress record taken under its lock.
struct ProgressSnapshot {
  float fraction = 0.0F;
  std::string message;
};

/// What the static solve and the modal analysis send: the revision of the model copy they
/// solved and their result.
template <class R>
struct JobMessage {
  std::uint64_t revision = 0;
  R result;
};
using ModalOutcome = tl::expected<ModalResults, SolveError>;
using StaticJobMessage = JobMessage<StaticResults>;
using ModalJobMessage = JobMessage<ModalOutcome>;

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::optional<T> message;
  /// Why the job ended without a message, when it could say.
  std::optional<std::string> failure;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace detail

/// The sending end of a one-message channel, owned by the job thread. When it is destroyed
/// without having sent (the job failed), the receiver sees the channel closed.
template <class T>
class JobSender {
 public:
  explicit JobSender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  JobSender(JobSender&&) noexcept = default;
  JobSender& operator=(JobSender&&) noexcept = delete;
  JobSender(const JobSender&) = delete;
  JobSender& operator=(const JobSender&) = delete;
  ~JobSender() { close(); }

  /// Sends the one message; false (the message dropped) when the receiver is gone or a message
  /// was already sent.
  bool send(T message) {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (state_->receiver_gone || state_->sender_gone) return false;
    state_->message = std::move(message);
    state_->sender_gone = true;
    return true;
  }

  /// Closes the channel without a message, with the reason the job ended on (the receiver
  /// reports it in place of an interruption); nothing when a message was already sent.
  void fail(std::string reason) noexcept {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (state_->sender_gone) return;
    state_->failure = std::move(reason);
    state_->sender_gone = true;
  }

 private:
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->sender_gone = true;
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

/// What a non-blocking receive found.
template <class T>
struct JobPoll {
  /// The job ended without sending.
  bool closed = false;
  /// Why, when the job said (a closed channel without it: the job was interrupted).
  std::optional<std::string> failure;
  /// The job's message, when it has sent one.
  std::optional<T> message;
  /// Nothing yet: the job still runs.
  bool waiting() const { return !closed && !message; }
};

/// The receiving end, kept by the interface while the job runs.
template <class T>
class JobReceiver {
 public:
  explicit JobReceiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  JobReceiver(JobReceiver&&) noexcept = default;
  JobReceiver& operator=(JobReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  JobReceiver(const JobReceiver&) = delete;
  JobReceiver& operator=(const JobReceiver&) = delete;
  ~JobReceiver() { release(); }

  /// Never waits.
  JobPoll<T> try_receive() {
    JobPoll<T> poll;
    if (!state_) {
      poll.closed = true;
      return poll;
    }
    std::lock_guard lock(state_->mutex);
    if (state_->message) {
      poll.message = std::move(state_->message);
      state_->message.reset();
    } else if (state_->sender_gone) {
      poll.closed = true;
      poll.failure = state_->failure;
    }
    return poll;
  }

 private:
  void release() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    state_->message.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<JobSender<T>, JobReceiver<T>> make_job_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {JobSender<T>(state), JobReceiver<T>(state)};
}

/// How long the end of the run waits for the jobs asked to stop before it leaves them behind.
inline constexpr std::chrono::milliseconds k_job_end_wait{3000};

/// The job threads, owned here and joined: a finished thread is joined when the next one starts,
/// and the destructor asks those still running to stop and waits for them. A job that does not
/// end within `k_job_end_wait` of the request (its thread waits inside a library, short of memory)
/// is left running, detached: it holds its own copies of what it reads, and the program then ends
/// its process without running the libraries' exit code (`native::end_process`), so that nothing a job
/// uses goes away under it.
class JobThreads {
 public:
  JobThreads() = default;
  JobThreads(const JobThreads&) = delete;
  JobThreads& operator=(const JobThreads&) = delete;
  ~JobThreads() {
    request_stop();
    (void)join_within(k_job_end_wait);
  }

  /// Runs `body` on a new thread; `std::system_error` when no thread can be started.
  void spawn(std::function<void()> body);
  /// Waits for every thread to end.
  void join_all();
  /// Waits at most `limit` for the threads to end, joins those that did and detaches the others;
  /// the number left running.
  std::size_t join_within(std::chrono::milliseconds limit);
  /// Threads started and not yet joined that are still running.
  std::size_t running() const;

  /// What the jobs hand their analyses: asked by `request_stop`, for every job started before
  /// or after.
  std::stop_token stop_token() const { return stop_.get_token(); }
  /// Asks every job to stop: the analyses end at their next step and the jobs send nothing.
  void request_stop() { stop_.request_stop(); }
  bool stop_requested() const { return stop_.stop_requested(); }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void join_finished();
  std::vector<Entry> threads_;
  std::stop_source stop_;
};

/// The analyses the job threads run; the real ones unless a test puts others in place. Each
/// takes the jobs' stop request last.
struct JobAnalyses {
  std::function<StaticResults(const Model&, const FeMesh&, const std::vector<Id>&,
                              const ProgressFn&, std::stop_token)>
      static_analysis;
  std::function<StudyResults(const Model&, const FeMesh&, const std::vector<Id>&,
                             const ProgressFn&, std::stop_token)>
      study;
  std::function<ModalOutcome(const Model&, const FeMesh&, const LoadCase*, std::size_t, bool,
                             const ProgressFn&, std::stop_token)>
      modal;
};
/// `run_static_analysis`, `study_solve` and `modal_solve`.
JobAnalyses default_job_analyses();

/// The background jobs' side of the state: the receiving ends of the running jobs, the progress
/// record, the analyses they run, their settings and their threads.
struct JobsRecord {
  /// Present exactly while a job of that kind runs.
  std::optional<JobReceiver<StaticJobMessage>> solve_rx;
  std::optional<JobReceiver<StudyResults>> study_rx;
  std::optional<JobReceiver<ModalJobMessage>> modal_rx;
  /// Progress record of the most recently started job.
  SharedJobProgress progress;
  /// When the running study started.
  std::optional<std::chrono::steady_clock::time_point> study_started;
  /// Number of modes the modal analysis computes.
  std::uint32_t modal_mode_count = 8;
  /// The modal analysis uses the sparse iterative method instead of the dense one.
  bool sparse_modal = false;
  /// The analyses the jobs run.
  JobAnalyses analyses = default_job_analyses();
  /// The job threads; last, so that they are joined before anything else of the record goes.
  JobThreads job_threads;
};

/// Ids of the load cases checked for solving, ascending.
std::vector<Id> checked_case_ids(const Model& model);

/// What starting a job reaches: the document it copies, the jobs' record and the status line.
struct JobScope {
  DocumentRecord& doc;
  JobsRecord& jobs;
  std::string& status;
};

/// Starts the static solve of `ids` unless a solve runs; an empty list only sets the status.
void solve_checked_cases(const JobScope& scope, const std::vector<Id>& ids);
/// Starts the configuration study of the checked cases, unless there is none or a study runs.
void run_study(const JobScope& scope);
/// Starts the modal analysis with the supports of `modal_case`, unless one runs.
void run_modal_analysis(const JobScope& scope);

/// A fresh progress record, stored in `jobs.progress`; returns another reference to it.
SharedJobProgress new_job_progress(JobsRecord& jobs);
/// Stores a copy of `text` and `fraction` clamped to 0..1 (a NaN gives 0).
void report_progress(JobProgress& record, const std::string& text, float fraction);
/// A copy of the record taken under its lock.
ProgressSnapshot read_progress(JobProgress& record);
/// "{message} — {pct} %" or "{pct} %", pct = fraction × 100 without decimals.
std::string progress_text(const ProgressSnapshot& snapshot);
/// Draws the running job's progress bar (desired width 230 points); nothing without a record.
void job_progress_bar(const SharedJobProgress& progress);

/// Thread bodies: each runs its analysis on its own copies and sends one message. An exception
/// ends the thread without a send, which the interface sees as a closed channel: with its reason
/// when memory ran short (`JobSender::fail`), as interrupted otherwise. Once `stop` is asked the
/// analysis ends early and the job sends nothing: nobody waits for its result.
void static_solve_job(Model model, FeMesh mesh, std::vector<Id> ids, SharedJobProgress progress,
                      JobSender<StaticJobMessage> sender, JobAnalyses analyses,
                      std::stop_token stop = {});
void study_job(Model model, FeMesh mesh, std::vector<Id> ids, SharedJobProgress progress,
               JobSender<StudyResults> sender, JobAnalyses analyses, std::stop_token stop = {});
void modal_job(Model model, FeMesh mesh, std::optional<LoadCase> supports, std::size_t modes,
               bool sparse, SharedJobProgress progress, JobSender<ModalJobMessage> sender,
               JobAnalyses analyses, std::stop_token stop = {});

/// Asks every running job to stop, as the program closes: each ends at its analysis's next step
/// and reports nothing; a job started afterwards stops at once.
void stop_jobs(JobsRecord& jobs);

/// Polls the three channels (modal, study, static), takes in the finished results, reports
/// interrupted jobs and asks for a repaint in 50 ms while a job is silent. Called early in each
/// frame.
void collect_job_results(AppState& app);

/// True while a job of any kind runs.
bool job_running(const JobsRecord& jobs);

}  // namespace talvorn::app
