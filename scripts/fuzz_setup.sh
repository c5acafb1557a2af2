#!/usr/bin/env bash
# Installs what the fuzz build needs and test.sh does not: clang 14 and its compiler runtime,
# which holds libFuzzer and the sanitizer runtimes for clang. Only the missing packages are
# installed. Run it once before configuring with -DDRAWMERE_FUZZ=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
drawmere_packages=(clang-14 libclang-rt-14-dev)
drawmere_install_missing
