// The linear algebra's start-up (the program's variables applied, the sparse library's
// configuration set) and the route of the factorisations.
#include <atomic>
#include <string_view>

#include "solver/memory_advice.hpp"
#include "talvorn/core/solver/linsys.hpp"
#include "talvorn/core/solver/parallel.hpp"

namespace talvorn {
namespace {

// Process-wide; a factorisation reads it once as it starts, so a change reaches only those begun
// later.
std::atomic<SparseSolveRoute> g_route{SparseSolveRoute::Fast};

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view k_space = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(k_space);
  if (first == std::string_view::npos) return {};
  // Both ends are inclusive, hence the 1: " reference\n" has first 1 and last 9, which gives 9
  // characters. The result views the caller's characters and must not outlive them.
  return s.substr(first, s.find_last_not_of(k_space) - first + 1);
}

}  // namespace

SparseSolveRoute sparse_solve_route() { return g_route.load(std::memory_order_relaxed); }

void set_sparse_solve_route(SparseSolveRoute route) {
  g_route.store(route, std::memory_order_relaxed);
}

LinearAlgebraEnvironment linear_algebra_environment_from(const char* solver) {
  LinearAlgebraEnvironment env;
  // The match is exact and case-sensitive after trimming; null, blank or any other word leaves the
  // route at the struct's default.
  if (solver && trimmed(solver) == "reference") env.route = SparseSolveRoute::Reference;
  return env;
}

LinearAlgebraEnvironment start_linear_algebra(const LinearAlgebraVariables& variables) {
  const LinearAlgebraEnvironment env =
      linear_algebra_environment_from(variables.solver ? variables.solver->c_str() : nullptr);
  // Stored even when the variable is absent, so a route set before this call is overwritten.
  set_sparse_solve_route(env.route);
  set_worker_count(worker_count_from(variables.threads));
  detail::advise_huge_pages_for_sparse_library();
  return env;
}

}  // namespace talvorn
