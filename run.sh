#!/usr/bin/env bash
# Installs what is missing, builds a release configuration into
# build/release and starts QuenfelW with the arguments given.
#   ./run.sh [QuenfelW arguments]
#   ./run.sh pontrix [pontrix arguments]
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

program=QuenfelW
if [ "${1:-}" = "pontrix" ]; then
  program=pontrix
  shift
fi

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQW_SANITIZE=OFF -DQW_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

if [ ! -x "$build/$program" ]; then
  echo "$program does not exist yet: this version builds no $program program." >&2
  exit 1
fi
exec "$build/$program" "$@"
