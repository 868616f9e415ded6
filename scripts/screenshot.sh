#!/usr/bin/env bash
# Remakes the README's pictures of the window under a virtual X server (no
# window manager, so no frames): docs/screenshot.png, the main window running
# the default line with the distance monitor open, docs/screenshot-stats.png,
# the same with the speed chart and the statistics window open too, and
# docs/screenshot-line.png, the window running the line file examples/line.json
# with the monitor open, and docs/screenshot-line-stats.png, that line with the
# speed chart and the statistics window open too.
# Usage: scripts/screenshot.sh [main|stats|line|line-stats|all] (all by default).
# BUILD_DIR picks the build tree (default: build). The window runs from seed
# SHOT_SEED (1) for SHOT_TICKS ticks (440: 11 s of simulated time) before the
# first picture, STATS_TICKS (4800: the statistics need some minutes of
# simulated time to show a spread) before the second and LINE_TICKS (1600:
# 40 s, by when the line is full and its corrections under way)
# before the third and LINE_STATS_TICKS (4800) before the fourth, all at once
# and then paused, so the same build makes the same pictures byte for byte.
# OUT_DIR writes them elsewhere than docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT_DIR=${OUT_DIR:-docs}
SHOT_SEED=${SHOT_SEED:-1}
WHICH=${1:-all}
case "$WHICH" in main|stats|line|line-stats|all) ;; *) echo "usage: $0 [main|stats|line|line-stats|all]" >&2; exit 2 ;; esac

bash scripts/install-deps.sh
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -DQUILLMERE_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$(nproc)" --target quillmere

raw=$(mktemp --suffix=.png)
trap 'rm -f "$raw"' EXIT

# shot DEMO OUT TICKS [ARG...]: on a virtual screen of SCREEN (1280x1200x24),
# QUILLMERE_DEMO=DEMO makes the program start the
# run and open its windows by itself (1: the monitor; 2: the monitor, the speed
# chart and the statistics), run TICKS ticks and pause; the views take a moment
# to show the last of them. The ARGs go to the program.
shot() {
  xvfb-run -a -s "-screen 0 ${SCREEN:-1280x1200x24} -br" bash -c '
    QUILLMERE_DEMO="$4" QUILLMERE_DEMO_SEED="$5" QUILLMERE_DEMO_TICKS="$2" "$1" "${@:6}" &
    pid=$!
    sleep 6
    import -window root "$3"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  ' shot "$BUILD_DIR/app/quillmere" "$3" "$raw" "$1" "$SHOT_SEED" "${@:4}"
  mkdir -p "$(dirname "$2")"
  # Keep only the windows: cut away the black screen around them, and give the
  # bit of screen left beside the monitor (bottom left) a quiet grey; under the
  # three windows of the second picture, the bottom right too. No dates in the
  # file, so that it changes only when the picture does.
  local corners=(-floodfill +0+0 black)
  if [ "$1" = 2 ]; then corners+=(-flop -floodfill +0+0 black -flop); fi
  # A statistics window wider than the main window leaves the top left too.
  local top=()
  if [ "$1" = 2 ]; then top=(-floodfill +0+0 black); fi
  convert "$raw" -trim +repage -fill '#6b7480' "${top[@]}" -flip "${corners[@]}" -flip \
    -define png:exclude-chunks=date,time "$2"
  echo "wrote $2"
}

case "$WHICH" in main|all) shot 1 "$OUT_DIR/screenshot.png" "${SHOT_TICKS:-440}" ;; esac
case "$WHICH" in stats|all) shot 2 "$OUT_DIR/screenshot-stats.png" "${STATS_TICKS:-4800}" ;; esac
case "$WHICH" in line|all) shot 1 "$OUT_DIR/screenshot-line.png" "${LINE_TICKS:-1600}" --line examples/line.json ;; esac
# The statistics of a physical line are as wide as its drives' table: on a
# screen tall enough, they sit under the main window without rising onto it.
case "$WHICH" in line-stats|all)
  SCREEN=1280x1600x24 shot 2 "$OUT_DIR/screenshot-line-stats.png" "${LINE_STATS_TICKS:-4800}" --line examples/line.json ;;
esac
