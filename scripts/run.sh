#!/usr/bin/env bash
# Installs what is missing, builds the simulator and quillmere-batch, and starts
# the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target quillmere quillmere-batch
exec ./build/app/quillmere "$@"
