#!/usr/bin/env bash
# The 195,000-unknown grid factorised and solved (BM_GridFactorOnThreads: on 1, 2, 4 and 8 threads
# and on the solver's own choice) beside busy processes that keep one processor each: by default
# none, 4 and 12 of them. Other work on the machine adds to them: say what else ran when quoting.
# Usage: bench/solve_under_load.sh [benchmark binary] [busy counts…]; BENCH_FILTER, a benchmark
# filter, narrows the runs (BM_GridFactorOnThreads/threads:(4|8)/ for two of them).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench=${1:-$root/build/bench/talvorn_bench}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(0 4 12)
pids=()
stop_busy() {
  [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  pids=()
}
trap stop_busy EXIT
for busy in "${counts[@]}"; do
  for ((i = 0; i < busy; i++)); do
    sh -c 'while :; do :; done' &
    pids+=($!)
  done
  echo "== $busy busy processes beside the solve; load now: $(cut -d' ' -f1-4 /proc/loadavg)"
  "$bench" --benchmark_filter="${BENCH_FILTER:-BM_GridFactorOnThreads}" --benchmark_counters_tabular=true
  stop_busy
done
