// Shares a list of independent items (groups of load cases, study combinations) among worker
// threads, with results returned in item order whatever the number of workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace talvorn {

/// Workers wanted: the count last given to `set_worker_count`, else the number of logical
/// processors (at least 1).
std::size_t worker_count();
/// Sets the count `worker_count` gives from now on (process-wide); 0 goes back to the number of
/// processors. The start-up sets it from `TALVORN_THREADS` (`start_linear_algebra`).
void set_worker_count(std::size_t workers);

/// The workers a value of `TALVORN_THREADS` asks for: the number when it is a positive decimal
/// (surrounding white space and one leading "+" allowed), else the number of logical processors;
/// nothing stands for an absent variable.
std::size_t worker_count_from(std::optional<std::string_view> value);

/// While at least one of these lives, the linear-algebra library runs sequentially; the setting
/// found when the first one was made is restored when the last one ends, so overlapping worker
/// pools (a static solve and a study at once) never leave the library sequential for good.
class SequentialLinearAlgebra {
 public:
  SequentialLinearAlgebra();
  ~SequentialLinearAlgebra();
  SequentialLinearAlgebra(const SequentialLinearAlgebra&) = delete;
  SequentialLinearAlgebra& operator=(const SequentialLinearAlgebra&) = delete;
};

/// Runs `work(i)` for i in 0..n-1 on `w` threads (item i on worker i mod w, in increasing i) and
/// returns the results in item order. The calling thread only waits. A failure thrown inside a
/// worker ends that worker; the others run to their end and the first failure, in worker order,
/// is thrown again here. With w < 2 or n < 2 the items run in order on the calling thread.
template <class Work>
auto parallel_map(std::size_t n, std::size_t w, Work&& work)
    -> std::vector<decltype(work(std::size_t{}))> {
  using Result = decltype(work(std::size_t{}));
  std::vector<Result> out;
  out.reserve(n);
  if (w < 2 || n < 2) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(work(i));
    return out;
  }
  if (w > n) w = n;
  std::vector<std::optional<Result>> slots(n);
  std::vector<std::exception_ptr> failures(w);
  {
    SequentialLinearAlgebra sequential;
    std::vector<std::jthread> threads;
    threads.reserve(w);
    // jthread joins on destruction, so a thread that cannot start still lets the started ones end.
    for (std::size_t k = 0; k < w; ++k) {
      threads.emplace_back([&, k] {
        try {
          for (std::size_t i = k; i < n; i += w) slots[i].emplace(work(i));
        } catch (...) {
          failures[k] = std::current_exception();
        }
      });
    }
  }
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  for (auto& slot : slots) {
    if (!slot) throw std::logic_error("every slot filled");
    out.push_back(std::move(*slot));
  }
  return out;
}

}  // namespace talvorn
