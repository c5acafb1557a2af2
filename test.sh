#!/usr/bin/env bash
# Checks the sources (formatting, Qt includes), then builds a release build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build and runs the whole test suite in
# both, then the modules that start threads under ThreadSanitizer. Installs missing
# packages first.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
drawmere_install_missing

jobs=$(nproc)
started=$SECONDS

echo "== source checks =="
bash scripts/check_sources.sh

build_and_test() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DDRAWMERE_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  # --no-tests=error: a build that registered no test must not pass.
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs")
}

echo "== release build =="
build_and_test build -DCMAKE_BUILD_TYPE=Release
echo "== release build passed after $((SECONDS - started)) s =="

echo "== address + undefined-behaviour sanitizer build =="
# Stop at the first error of either sanitizer (the build also compiles with
# -fno-sanitize-recover=all).
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
build_and_test build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAWMERE_SANITIZE=ON \
  -DDRAWMERE_BUILD_BENCH=OFF
echo "== address + undefined-behaviour sanitizer build passed after $((SECONDS - started)) s =="

echo "== thread sanitizer build (modules with threads) =="
# The renderer's worker threads, the automation server's threads (request table,
# executor, line server) and the dialog probe read from other threads; only the modules
# that start threads are built and run here. An
# allocation the sanitizer cannot serve fails as it would without it (tests refuse
# oversized inputs by running out of memory). Address randomisation is turned off for the
# run where the system allows it: a high-entropy layout can keep the runtime from starting.
export TSAN_OPTIONS="halt_on_error=1:allocator_may_return_null=1"
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
cmake -S . -B build-tsan -G Ninja -DDRAWMERE_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDRAWMERE_SANITIZE_THREAD=ON -DDRAWMERE_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target render_tests automation_tests automation_host_tests
# Of the editor's tests, only the dialog probe's cross-thread reads and the server's
# hand-over of a request stuck behind a dialog: Qt itself is not built with
# the sanitizer, so its internal threads (the file dialog's) would be reported falsely.
(cd build-tsan && "${norandom[@]}" \
  ctest --output-on-failure --no-tests=error -j "$jobs" \
  -R '^(render|automation)\.|^automation_host\.QtModalProbeTest\.(OtherThreadsReadThePublicationWhileTheLoopRuns|AStuckRequestIsAnsweredWithTheDialogAndWorkedThroughTheExecutor)$')
echo "== all three builds passed in $((SECONDS - started)) s =="
