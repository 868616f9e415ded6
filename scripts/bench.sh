#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all, then prints one line per
# benchmark: its name and the median wall time per operation over 3 runs.
#   scripts/bench.sh [extra Google Benchmark options, e.g. --benchmark_filter=Tick]
# BENCH_BUILD_DIR chooses the build directory (default build-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_BUILD_BENCH=ON >/dev/null
targets=()
for src in "$root"/bench/bench_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

json=$(mktemp)
trap 'rm -f "$json"' EXIT
for t in "${targets[@]}"; do
  echo "running $t ..." >&2
  "$build/bench/$t" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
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
