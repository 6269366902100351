#!/usr/bin/env bash
# Configures and builds the fuzz targets in build/fuzz with clang
# (-fsanitize=fuzzer,address,undefined); only the engine libraries they
# link are built.
set -euo pipefail
cd "$(dirname "$0")/.."

launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
build=build/fuzz
cmake -S . -B "$build" -G Ninja ${launcher[@]+"${launcher[@]}"} -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DQW_FUZZ=ON >/dev/null
cmake --build "$build" -j "${QW_BUILD_JOBS:-$(nproc)}"
