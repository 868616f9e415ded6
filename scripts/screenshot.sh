#!/usr/bin/env bash
# Remakes docs/screenshot.png: the main window running the default line with the
# distance monitor open, under a virtual X server (no window manager, so no frames).
# BUILD_DIR picks the build tree (default: build); SHOT_DELAY the seconds of run
# before the picture is taken.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
SHOT_DELAY=${SHOT_DELAY:-22}
OUT=docs/screenshot.png

bash scripts/install-deps.sh
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -DQUILLMERE_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$(nproc)" --target quillmere

raw=$(mktemp --suffix=.png)
trap 'rm -f "$raw"' EXIT
# QUILLMERE_DEMO=1 makes the program start the run and open the monitor by itself.
xvfb-run -a -s "-screen 0 1280x1024x24 -br" bash -c '
  QUILLMERE_DEMO=1 "$1" &
  pid=$!
  sleep "$2"
  import -window root "$3"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' shot "$BUILD_DIR/app/quillmere" "$SHOT_DELAY" "$raw"
mkdir -p "$(dirname "$OUT")"
# Keep only the windows: cut away the black screen around them, and give the
# bit of screen left beside the monitor (bottom left) a quiet grey.
convert "$raw" -trim +repage -flip -fill '#6b7480' -floodfill +0+0 black -flip "$OUT"
echo "wrote $OUT"
