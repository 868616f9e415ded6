#!/usr/bin/env bash
# Runs every sh example of README.md as written, from a scratch copy of the top
# of the tree (the build and examples/ linked in), one block after the other,
# and checks that each ends well, writes only under out/ and writes no file an
# earlier example wrote.
#   scripts/readme-examples.sh [BUILD_DIR]   (default: build)
# README_EXAMPLES_QUICK=1 gives every run --duration 20 instead of its own, so
# the check takes seconds. The Slurm script runs as its twenty array tasks;
# the GNU Parallel example is left out when parallel is not installed, the
# pictures when the build has no quillmere-batch-plot.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
quick=${README_EXAMPLES_QUICK:-0}

work=$(mktemp -d)
blocks=$(mktemp -d)
trap 'rm -rf "$work" "$blocks"' EXIT
ln -s "$build" "$work/build"
ln -s "$src/examples" "$work/examples"
awk -v dir="$blocks" '
  /^```sh$/ { n++; f = 1; file = sprintf("%s/%02d.sh", dir, n); next }
  /^```/    { f = 0; next }
  f         { print > file }
' "$src/README.md"

failed=0
for block in "$blocks"/*.sh; do
  name="README example $(basename "$block" .sh): $(grep -m1 -v '^#' "$block" | cut -c1-90)"
  if grep -q '^parallel ' "$block" && ! command -v parallel >/dev/null; then
    echo "skipped (GNU parallel not installed): $name"
    continue
  fi
  if grep -q -e '--plot\|--sweep-plot' "$block" && [ ! -x "$build/batch/quillmere-batch-plot" ]; then
    echo "skipped (no quillmere-batch-plot in this build): $name"
    continue
  fi
  if [ "$quick" != 0 ]; then
    # A duration of its own for every run but the merges, which run nothing.
    sed -E -i '/--merge/!{s/ --duration [0-9.]+//g; s#(quillmere-batch)( |$)#\1 --duration 20\2#}' "$block"
  fi
  # Each file with its inode and time: a file written again, in place or
  # renamed over, changes one of them.
  files() { (cd "$work" && find out -type f -exec stat -c '%n %i %.9Y' {} + 2>/dev/null | sort) || true; }
  before=$(files)
  bad=0
  status=0
  if grep -q '^#SBATCH' "$block"; then
    tasks=$(sed -n 's/^#SBATCH --array=1-\([0-9]*\)$/\1/p' "$block")
    for k in $(seq "${tasks:-1}"); do
      (cd "$work" && SLURM_ARRAY_TASK_ID=$k SLURM_CPUS_PER_TASK=2 sh -e "$block" >/dev/null 2>>"$work/.err") || status=$?
    done
  else
    (cd "$work" && bash -e "$block" >/dev/null 2>"$work/.err") || status=$?
  fi
  # Status 3 is a sweep whose file is complete, some rows skipped.
  if [ "$status" -ne 0 ] && ! { [ "$status" -eq 3 ] && grep -q -e '--sweep' -e '--find-m' "$block"; }; then
    echo "FAILED (status $status): $name" >&2
    cat "$work/.err" >&2 2>/dev/null || true
    bad=1
  fi
  rm -f "$work/.err"
  rewritten=$(join -j 1 <(echo "$before") <(files) | awk '$2 != $4 || $3 != $5 { print $1 }')
  if [ -n "$rewritten" ]; then
    echo "FAILED: $name writes again what an earlier example wrote: $rewritten" >&2
    bad=1
  fi
  stray=$(cd "$work" && ls -A | grep -v -x -e build -e examples -e out || true)
  if [ -n "$stray" ]; then
    echo "FAILED: $name writes outside out/: $stray" >&2
    bad=1
    (cd "$work" && rm -rf -- $stray)
  fi
  if [ "$bad" = 0 ]; then echo "ok: $name"; else failed=1; fi
done
exit "$failed"
