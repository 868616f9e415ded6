#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default -DQUILLMERE_WERROR="${QUILLMERE_WERROR:-OFF}"
cmake --build --preset default -j "$(nproc)"
ctest --preset default -j "$(nproc)"
