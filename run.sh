#!/usr/bin/env bash
# Builds Drawmere (release) and starts it. Installs missing packages first.
# Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
drawmere_install_missing

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
exec build/drawmere "$@"
