// Work cut into a few independent parts, one thread each.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace talvorn::detail {

/// Runs work(part) for the parts 0 … parts − 1 (at least one) on as many threads, this one taking
/// part 0 and the parts no thread could be started for; returns once all are done.
template <class Work>
void run_parts(std::size_t parts, const Work& work) {
  std::vector<std::thread> helpers;
  std::size_t next = 1;
  try {
    for (; next < parts; ++next) helpers.emplace_back([&work, part = next] { work(part); });
  } catch (const std::system_error&) {  // fewer threads: this one takes the rest
  }
  work(0);
  for (std::size_t part = next; part < parts; ++part) work(part);
  for (std::thread& h : helpers) h.join();
}

}  // namespace talvorn::detail
