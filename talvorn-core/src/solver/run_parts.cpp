#include "solver/run_parts.hpp"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace talvorn::detail {
namespace {

// Threads the pool keeps at most; calls that need more start threads of their own for the rest.
constexpr std::size_t k_most_kept_threads = 64;

using Call = void (*)(const void*, std::size_t);

// The parts of one call still running on other threads.
struct Parts {
  std::mutex mutex;
  std::condition_variable done;
  std::size_t left = 0;
  // The first failure thrown by a part on another thread, thrown again by the caller.
  std::exception_ptr failure;

  // Runs one part on this thread; what it throws is kept for the caller, since nothing above a
  // pool thread could take it (memory that a part cannot get must fail the call, not end the
  // program).
  void run_one(Call call, const void* work, std::size_t part) {
    try {
      call(work, part);
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
    }
    finish_one();
  }

  void finish_one() {
    // Signalled under the lock: the caller cannot return, and take `Parts` away, before the
    // lock is released.
    std::lock_guard lock(mutex);
    if (--left == 0) done.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    done.wait(lock, [this] { return left == 0; });
  }
};

class Pool {
 public:
  // Room for every idle thread from the start: a pool thread going idle never allocates.
  Pool() { idle_.reserve(k_most_kept_threads); }

  void run(std::size_t parts, Call call, const void* work) {
    Parts running;
    running.left = parts - 1;
    std::size_t next = 1;
    {
      std::lock_guard lock(mutex_);
      while (next < parts) {
        Worker* w = nullptr;
        if (!idle_.empty()) {
          w = idle_.back();
          idle_.pop_back();
        } else if (workers_.size() < k_most_kept_threads) {
          w = start_worker();
        }
        if (!w) break;
        w->give(call, work, next++, &running);
      }
    }
    // Beyond the pool: threads of this call alone.
    std::vector<std::thread> extra;
    try {
      for (; next < parts; ++next)
        extra.emplace_back(
            [call, work, part = next, &running] { running.run_one(call, work, part); });
    } catch (const std::system_error&) {  // fewer threads: this one takes the rest
    }
    std::exception_ptr failure;
    std::size_t own = next;  // the first of the parts left to this thread not yet done
    try {
      call(work, 0);
      for (; own < parts; ++own) {
        call(work, own);
        running.finish_one();
      }
    } catch (...) {
      failure = std::current_exception();
      for (; own < parts; ++own) running.finish_one();
    }
    // Even when this thread's part fails, the others still read the work: wait for them.
    running.wait();
    for (std::thread& t : extra) t.join();
    if (failure) std::rethrow_exception(failure);
    if (running.failure) std::rethrow_exception(running.failure);
  }

 private:
  struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    Call call = nullptr;
    const void* work = nullptr;
    std::size_t part = 0;
    Parts* parts = nullptr;

    void give(Call c, const void* w, std::size_t p, Parts* into) {
      {
        std::lock_guard lock(mutex);
        call = c;
        work = w;
        part = p;
        parts = into;
      }
      wake.notify_one();
    }
  };

  // Under the lock. Null when no thread can be started.
  Worker* start_worker() {
    auto w = std::make_unique<Worker>();
    Worker* raw = w.get();
    try {
      std::thread([this, raw] { serve(*raw); }).detach();
    } catch (const std::system_error&) {
      return nullptr;
    }
    workers_.push_back(std::move(w));
    return raw;
  }

  void serve(Worker& w) {
    for (;;) {
      Call call;
      const void* work;
      std::size_t part;
      Parts* parts;
      {
        std::unique_lock lock(w.mutex);
        w.wake.wait(lock, [&w] { return w.call != nullptr; });
        call = w.call;
        work = w.work;
        part = w.part;
        parts = w.parts;
        w.call = nullptr;
      }
      try {
        call(work, part);
      } catch (...) {
        std::lock_guard lock(parts->mutex);
        if (!parts->failure) parts->failure = std::current_exception();
      }
      {
        // Idle again before the caller hears of it: a call right after this one finds it.
        std::lock_guard lock(mutex_);
        idle_.push_back(&w);
      }
      parts->finish_one();
    }
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;
};

Pool& pool() {
  // Never destroyed: its threads wait for work until the process ends.
  static Pool* const p = new Pool;
  return *p;
}

}  // namespace

void run_parts_erased(std::size_t parts, Call call, const void* work) {
  if (parts <= 1) {
    call(work, 0);
    return;
  }
  pool().run(parts, call, work);
}

}  // namespace talvorn::detail
