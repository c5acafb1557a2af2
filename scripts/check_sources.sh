#!/usr/bin/env bash
# Source checks that need no build, run by test.sh before it builds anything:
#  1. every C++ file of the checkout is formatted as clang-format 14 formats it with the
#     repository's .clang-format;
#  2. Qt headers are included only under app/ and automation_host/.
# Every C++ file is checked, not only the changed ones: that takes a few seconds, needs no
# base revision (CI builds a fresh clone) and cannot miss a file that a merge brought in.
# Files are those git knows (tracked, or new and not ignored); outside a git checkout, every
# C++ file below the root except the build folders.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=clang-format-14
if ! command -v "$formatter" > /dev/null; then
  echo "check_sources: $formatter is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi

sources=()
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  while IFS= read -r -d '' file; do
    # A file deleted in the working tree may still be listed by the index.
    [ -f "$file" ] && sources+=("$file")
  done < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')
else
  while IFS= read -r -d '' file; do
    sources+=("${file#./}")
  done < <(find . \( -path ./build -o -path './build-*' -o -path ./.git \) -prune -o \
                \( -name '*.cpp' -o -name '*.h' \) -type f -print0)
fi
if [ ${#sources[@]} -eq 0 ]; then
  echo "check_sources: no C++ files found" >&2
  exit 1
fi

failed=0

# 1. Formatting. --dry-run --Werror prints each difference and fails the file.
unformatted=()
for file in "${sources[@]}"; do
  if ! "$formatter" --style=file --dry-run --Werror "$file" > /dev/null 2>&1; then
    unformatted+=("$file")
  fi
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "check_sources: not formatted with $formatter (fix with: $formatter -i FILE):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  failed=1
fi

# 2. Qt stays in the editor's folders (and their tests and benchmarks). Qt headers are <QClass>, <QtModule/...> and the
# lower-case <qheader.h> forms.
qt_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z0-9_]*|Qt[A-Za-z0-9_]*/[^>"]*|q[a-z0-9_]*\.h)[>"]'
misplaced=()
for file in "${sources[@]}"; do
  case "$file" in
    app/* | automation_host/* | tests/app/* | tests/automation_host/* | bench/app/* | bench/automation_host/*) continue ;;
  esac
  if grep -Eq "$qt_include" "$file"; then
    misplaced+=("$file")
  fi
done
if [ ${#misplaced[@]} -gt 0 ]; then
  echo "check_sources: Qt headers are included outside app/ and automation_host/:" >&2
  for file in "${misplaced[@]}"; do
    grep -EnH "$qt_include" "$file" | sed 's/^/  /' >&2
  done
  failed=1
fi

if [ "$failed" -eq 0 ]; then
  echo "check_sources: ${#sources[@]} C++ files formatted; Qt only in app/ and automation_host/"
fi
exit "$failed"
