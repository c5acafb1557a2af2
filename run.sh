#!/usr/bin/env bash
# Builds Drawmere (release) and starts it. Installs missing packages first.
# Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
drawmere_install_missing

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"

if [ -x build/drawmere ]; then
  exec build/drawmere "$@"
fi
echo "Drawmere's libraries, tests and benchmarks are built, but the editor itself is not written yet: there is no window to start."
