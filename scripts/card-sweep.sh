#!/usr/bin/env bash
# The sweep of one changed byte over the card download
# (tests/cardreader/CardSweep.h): builds the tool card_sweep (engine
# libraries and the tests' support, optimised, no sanitizers) and runs it
# over every case, in as many processes as the machine has cores:
#   ./scripts/card-sweep.sh [card_sweep options]
# e.g. --cards sparse --kinds "clock record" --list 50, or
# --replay sparse,55,264,00 for one listed case. Exits 1 when a check failed.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
build=build/sweep
cmake -S . -B "$build" -G Ninja ${launcher[@]+"${launcher[@]}"} -DCMAKE_BUILD_TYPE=Release -DQW_SANITIZE=OFF \
  -DQW_TESTS=ON -DQW_PROGRAMS=OFF >/dev/null
cmake --build "$build" -j "${QW_JOBS:-$(nproc)}" --target card_sweep >/dev/null
# The downloads write hundreds of small files each, synced as every user
# file is: on a RAM-backed folder where there is one.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
exec "$build/card_sweep" --jobs "${QW_JOBS:-$(nproc)}" "$@"
