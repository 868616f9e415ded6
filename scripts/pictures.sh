#!/usr/bin/env bash
# Remakes every picture committed under docs/ from fixed seeds, so that the
# same build makes the same files byte for byte: the batch report, the three
# sweep pictures and the search's frontier of the README (the same commands as its examples, into docs/),
# then the window's four screenshots (scripts/screenshot.sh, under Xvfb).
#   scripts/pictures.sh [batch|window|all]   (all by default)
# BUILD_DIR picks the build tree (default: build); it is built first.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
WHICH=${1:-all}
case "$WHICH" in batch|window|all) ;; *) echo "usage: $0 [batch|window|all]" >&2; exit 2 ;; esac

if [ "$WHICH" != window ]; then
  if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -DQUILLMERE_BUILD_BENCH=OFF >/dev/null
  fi
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target quillmere-batch quillmere-batch-plot
  batch=$BUILD_DIR/batch/quillmere-batch
  # The seeds are the batch tool's defaults (1, and 1 to 5), written out.
  "$batch" --seed 1 --duration 600 --max-acc 20 --quiet --plot docs/batch-plot.png >/dev/null
  echo "wrote docs/batch-plot.png"
  "$batch" --seed 1 --sweep max-acc=10:150:20 --seeds 5 --quiet --sweep-plot docs/sweep-max-acc.png >/dev/null
  echo "wrote docs/sweep-max-acc.png"
  # Some combinations of this grid break a bound: status 3, the picture whole.
  status=0
  "$batch" --seed 1 --sweep max-acc=10:150:20 --sweep var-dist=0:300:50 --quiet \
    --sweep-plot docs/sweep-heat-map.png >/dev/null || status=$?
  [ "$status" -eq 0 ] || [ "$status" -eq 3 ] || exit "$status"
  echo "wrote docs/sweep-heat-map.png"
  "$batch" --seed 1 --duration 3600 --corrector tracking --in-rate 150 --out-rate 150 \
    --sweep max-acc=20:120:20 --sweep rolls=2:4:1 --seeds 10 --quiet \
    --sweep-target 0.99 --sweep-series rolls --sweep-plot docs/sweep-target.png >/dev/null
  echo "wrote docs/sweep-target.png"
  "$batch" --find-min max-acc=10:300:5 --target 'within_1_mm_share>=0.99' --for rolls=2:4:1 \
    --seeds 10 --corrector tracking --in-rate 150 --out-rate 150 --duration 3600 --quiet \
    --plot docs/frontier.png >/dev/null
  echo "wrote docs/frontier.png"
fi
if [ "$WHICH" != batch ]; then
  BUILD_DIR=$BUILD_DIR bash scripts/screenshot.sh all
fi
