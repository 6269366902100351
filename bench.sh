#!/usr/bin/env bash
# Builds the benchmarks in bench/ (optimised, no sanitizers) and runs them.
# Pass a benchmark name filter as the first argument to run only some.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQW_TESTS=OFF -DQW_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue  # skip the build tools' helper folders
  echo "== $(basename "$b")"
  "$b" ${1:+--benchmark_filter="$1"}
done
