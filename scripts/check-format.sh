#!/usr/bin/env bash
# Fails when a tracked C++ source or header differs from the format of
# .clang-format. "clang-format -i <file>" mends one; the first lines of the
# report name each file and line.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r -P "$(nproc)" -n 40 clang-format --dry-run -Werror
