#!/usr/bin/env bash
# Remakes the README's pictures under a virtual X server (no window manager, so
# no frames): docs/screenshot.png, the main window running the default line
# with the distance monitor open, and docs/screenshot-stats.png, the same with
# the speed chart and the statistics window open too.
# Usage: scripts/screenshot.sh [main|stats|all] (all by default).
# BUILD_DIR picks the build tree (default: build); SHOT_DELAY the seconds of run
# before the first picture (22), STATS_DELAY before the second (240: the
# statistics need some minutes of simulated time to show a spread).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
SHOT_DELAY=${SHOT_DELAY:-22}
WHICH=${1:-all}
case "$WHICH" in main|stats|all) ;; *) echo "usage: $0 [main|stats|all]" >&2; exit 2 ;; esac

bash scripts/install-deps.sh
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -DQUILLMERE_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$(nproc)" --target quillmere

raw=$(mktemp --suffix=.png)
trap 'rm -f "$raw"' EXIT

# shot DEMO OUT DELAY: QUILLMERE_DEMO=DEMO makes the program start the run and
# open its windows by itself (1: the monitor; 2: the monitor, the speed chart
# and the statistics).
shot() {
  xvfb-run -a -s "-screen 0 1280x1200x24 -br" bash -c '
    QUILLMERE_DEMO="$4" "$1" &
    pid=$!
    sleep "$2"
    import -window root "$3"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  ' shot "$BUILD_DIR/app/quillmere" "$3" "$raw" "$1"
  mkdir -p "$(dirname "$2")"
  # Keep only the windows: cut away the black screen around them, and give the
  # bit of screen left beside the monitor (bottom left) a quiet grey; under the
  # three windows of the second picture, the bottom right too.
  local corners=(-floodfill +0+0 black)
  if [ "$1" = 2 ]; then corners+=(-flop -floodfill +0+0 black -flop); fi
  convert "$raw" -trim +repage -flip -fill '#6b7480' "${corners[@]}" -flip "$2"
  echo "wrote $2"
}

if [ "$WHICH" != stats ]; then shot 1 docs/screenshot.png "$SHOT_DELAY"; fi
if [ "$WHICH" != main ]; then shot 2 docs/screenshot-stats.png "${STATS_DELAY:-240}"; fi
