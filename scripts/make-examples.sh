#!/usr/bin/env bash
# Makes a small set of example recordings to try QuenfelW and pontrix on,
# written by the project's own writers (tests/support/ExampleRecordings):
#   ./scripts/make-examples.sh [folder]     (default: ./examples)
# The folder is taken from where the script is started; it gets calls/
# (ZC call files of two species), array/ (a four-channel ZCA recording) and
# card/DATA.DAT (a storage module card image).
set -euo pipefail
folder="${1:-examples}"
case "$folder" in /*) ;; *) folder="$PWD/$folder" ;; esac
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The engine libraries and the tests' support only: no Qt, no sanitizers.
build=build/examples
cmake -S . -B "$build" -G Ninja ${launcher[@]+"${launcher[@]}"} -DCMAKE_BUILD_TYPE=Release -DQW_SANITIZE=OFF \
  -DQW_TESTS=ON -DQW_PROGRAMS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target make_examples >/dev/null
"$build/make_examples" "$folder"
echo "Example recordings in $folder"
