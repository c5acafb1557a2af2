#!/usr/bin/env bash
# Builds Drawmere and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
drawmere_install_missing

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/drawmere-ccache}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"

if [ -x build/release/drawmere ]; then
  exec build/release/drawmere "$@"
fi
echo "Drawmere's engine libraries, tests and benchmarks are built; the editor window is not part of this build yet, so there is no window to start."
