// How many threads the linear algebra runs on: the process-wide setting, the count one
// factorisation takes, and the count applied to the BLAS.
#pragma once

#include <cstddef>

namespace talvorn::detail {

/// Called on entry by everything that factorises or solves: sets the libraries up for this
/// process once (BLAS threads, the sparse library's OpenMP loops off) and for the calling thread.
void init_threads();

/// The process-wide setting: the most threads one factorisation or solve may use.
int blas_thread_limit();

/// Whether work may start threads of its own: not where the library is kept sequential.
bool may_start_threads();

/// Applies and returns the threads for a factorisation that starts now: the setting, at most the
/// processors this process may run on, whatever else the machine runs (see the source).
int blas_threads_for_factorisation();

/// Applies the threads for a solve with a factor made on `factor_threads` threads: that count, or
/// the setting when it has been lowered since.
void blas_threads_for_solve(int factor_threads);

/// The threads for a solve whose threads step together, at most `most`: fewer when other work
/// holds the processors now (read at most every few milliseconds).
int stepping_threads(int most);

/// Applies exactly `threads` BLAS threads.
void apply_blas_threads(int threads);

/// Threads that share a pass over m matrix entries: as many as the BLAS now runs on, and one for
/// lists too short to pay for starting them.
std::size_t parts_for_entries(std::size_t m);

}  // namespace talvorn::detail
