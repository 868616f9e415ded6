#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time from
# a copy of its committed corpus (the committed corpus is never written).
#   scripts/fuzz.sh [seconds per target]     default 45, or FUZZ_SECONDS
# A finding stops the script with the fuzzer's report and leaves the input that
# caused it in build-fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-${FUZZ_SECONDS:-45}}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${JOBS:-$(nproc)}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "error: clang++ is missing (Debian packages clang and libclang-rt-dev)" >&2
  exit 1
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLMERE_FUZZ=ON -DQUILLMERE_WERROR="${QUILLMERE_WERROR:-OFF}" -DQUILLMERE_BUILD_GUI=OFF -DQUILLMERE_BUILD_TESTS=OFF -DQUILLMERE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_numtext fuzz_picture fuzz_sim fuzz_line

# Longer inputs let a simulation input carry many commands and ticks, and a
# picture several items and buckets.
declare -A max_len=([fuzz_numtext]=64 [fuzz_picture]=4096 [fuzz_sim]=512 [fuzz_line]=1024)

status=0
for target in fuzz_numtext fuzz_picture fuzz_sim fuzz_line; do
  work="$build/corpus/$target"
  findings="$build/findings/$target"
  rm -rf "$work"
  mkdir -p "$work" "$findings"
  cp -r "$root/fuzz/corpus/$target/." "$work/"
  echo "== $target: ${seconds} s from $(find "$work" -type f | wc -l) inputs"
  if ! (cd "$findings" && "$build/fuzz/$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work" 2>"$findings/log.txt"); then
    tail -n 40 "$findings/log.txt" >&2
    echo "error: $target found a fault; the input is in $findings" >&2
    status=1
  else
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$findings/log.txt" || true
  fi
done
exit $status
