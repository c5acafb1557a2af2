#!/usr/bin/env bash
# Builds a release build and an AddressSanitizer + UndefinedBehaviorSanitizer build
# and runs the whole test suite in both.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
drawmere_install_missing

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/drawmere-ccache}"

build_and_test() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DDRAWMERE_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

echo "== release build =="
build_and_test build/release -DCMAKE_BUILD_TYPE=Release

echo "== address + undefined-behaviour sanitizer build =="
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
build_and_test build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAWMERE_SANITIZE=ON -DDRAWMERE_BUILD_BENCH=OFF
