#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all, then prints one line per
# benchmark: its name and the median wall time per operation over 3 runs.
#   scripts/bench.sh [--quick] [extra Google Benchmark options, e.g. --benchmark_filter=Tick]
# The whole run takes about 16 minutes on 15 cores, and the first build a
# minute or two more. --quick (or BENCH_QUICK=1) runs every benchmark but the
# simulated days twice, briefly, and the whole processes a few times: about two
# minutes with the build, to see that everything runs and roughly where it
# stands, not figures to quote. The last line says how long it took.
# BENCH_BUILD_DIR chooses the build directory (default build-bench), BENCH_JOBS
# the parallel compile jobs (default: every core).
# Then, with hyperfine installed (Debian package hyperfine), whole processes of
# quillmere-batch: start-up (one tick), one simulated hour, and six simulated
# hours against the plain-Python model bench/line_model.py.
# BENCH_BASELINE=/path/to/quillmere-batch runs an older build beside it in the
# same hyperfine run, for ratios. BENCH_PROCESS=0 leaves the whole processes out.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
quick=${BENCH_QUICK:-0}
if [[ "${1:-}" == --quick ]]; then
  quick=1
  shift
fi
if [[ "$quick" != 0 ]]; then
  gbench=(--benchmark_repetitions=2 --benchmark_min_time=0.02 --benchmark_filter=-Day)
  hf_short=(-w 1 -r 5) hf_long=(-w 0 -r 1) long_s=3600
  echo "quick mode: two short repetitions of each benchmark but the simulated days; about two minutes" >&2
else
  gbench=(--benchmark_repetitions=3)
  hf_short=(-w 3 -r 30) hf_long=(-w 1 -r 5) long_s=21600
  echo "every benchmark three times: about 16 minutes once built (--quick: about two)" >&2
fi
start=$SECONDS

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_BUILD_BENCH=ON >/dev/null
targets=()
for src in "$root"/bench/bench_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build "$build" -j "${BENCH_JOBS:-$(nproc)}" --target "${targets[@]}" quillmere-batch

json=$(mktemp)
trap 'rm -f "$json"' EXIT
for t in "${targets[@]}"; do
  echo "running $t ..." >&2
  "$build/bench/$t" "${gbench[@]}" --benchmark_report_aggregates_only=true \
    --benchmark_format=json "$@" 2>/dev/null >>"$json"
done

echo
printf '%-48s %14s\n' "benchmark" "time per op"
printf '%-48s %14s\n' "---------" "-----------"
# The JSON report puts one field on a line; keep the median of each benchmark.
awk -F': ' '
  /"name":/           { name = $2; gsub(/[",]/, "", name); sub(/_median$/, "", name) }
  /"aggregate_name":/ { agg = $2; gsub(/[",]/, "", agg) }
  /"real_time":/      { t = $2; gsub(/,/, "", t) }
  /"time_unit":/      { u = $2; gsub(/[",]/, "", u); if (agg == "median") { printf "%-48s %10.4g %s\n", name, t, u; m[name] = t } agg = "" }
  END {
    # The batch tick against the arithmetic floor of the same line, same run.
    for (n in m) if (n ~ /^BM_BatchTick_/) {
      f = n; sub(/BatchTick/, "FloorTick", f)
      if (f in m && m[f] > 0) printf "%-48s %10.2f x\n", n " / floor", m[n] / m[f]
    }
  }
' "$json"
echo
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"

# Whole processes, side by side in one hyperfine run each (the machine may be
# shared: compare the ratios, not the times).
if [[ "${BENCH_PROCESS:-1}" == 0 ]]; then
  echo "whole processes left out (BENCH_PROCESS=0)"
elif ! command -v hyperfine >/dev/null; then
  echo
  echo "hyperfine not found: the whole-process timings are skipped (Debian package hyperfine: apt-get install hyperfine)"
else
  batch=$build/batch/quillmere-batch
  runs=("$batch")
  [[ -n "${BENCH_BASELINE:-}" ]] && runs+=("$BENCH_BASELINE")
  for args in "--duration 0.025 --quiet" "--duration 3600 --quiet"; do
    cmds=()
    for b in "${runs[@]}"; do cmds+=("$b $args"); done
    echo
    hyperfine -N "${hf_short[@]}" "${cmds[@]}"
  done
  cmds=()
  for b in "${runs[@]}"; do cmds+=("$b --duration $long_s --quiet"); done
  echo
  hyperfine "${hf_long[@]}" "${cmds[@]}" "python3 $root/bench/line_model.py $long_s"
fi
echo
echo "took $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s"
