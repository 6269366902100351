#!/usr/bin/env bash
# Installs what is missing, builds a release configuration into
# build/release and starts QuenfelW (or the card reader pontrix) with the
# arguments given.
#   ./run.sh [QuenfelW arguments]
#   ./run.sh pontrix [pontrix arguments]
set -euo pipefail
# File names on the command line are the caller's: the program starts in the
# folder this script was started from.
caller="$PWD"
cd "$(dirname "$0")"
here="$PWD"
./scripts/install-deps.sh

# This start's command line, each argument quoted so that a shell hands it
# back as it came (blanks and quotes too): the hint for a machine without a
# display prints it. The script by its full path, so that the command runs
# from wherever it was called (started as "bash run.sh", $0 has no folder
# and would be looked up on the PATH).
start=$(printf ' %q' "$here/$(basename "$0")" "$@")
program=QuenfelW
if [ "${1:-}" = "pontrix" ]; then
  program=pontrix
  shift
fi

# ccache, where installed, lets several work trees and rebuilds share objects.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

build=build/release
# The program is compiled one object per source: batching the sources (the
# test build's unity build) changes what the optimiser inlines.
cmake -S . -B "$build" -G Ninja ${launcher[@]+"${launcher[@]}"} -DCMAKE_BUILD_TYPE=Release -DQW_SANITIZE=OFF -DQW_TESTS=OFF -DQW_UNITY=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

if [ ! -x "$build/$program" ]; then
  echo "$program was not built (see the build output above)." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "$program is a desktop program and needs a display, but neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
  echo "Start it in a desktop session, or under a virtual display:" >&2
  echo "  xvfb-run -s \"-screen 0 1600x1000x24\"$start" >&2
  exit 1
fi
cd "$caller"
exec "$here/$build/$program" "$@"
