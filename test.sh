#!/usr/bin/env bash
# Checks the layering of the includes, installs what is missing, checks the
# format of the sources (.clang-format), builds with
# AddressSanitizer and UndefinedBehaviorSanitizer (warnings are errors), and
# runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/check-layers.sh
./scripts/install-deps.sh
./scripts/check-format.sh

# ccache, where installed, lets several work trees and rebuilds share objects.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

build=build/test
# -O1 with line tables only: sanitizer reports keep file and line, and a
# two-core CI machine builds in a fraction of the time of -O2 -g.
cmake -S . -B "$build" -G Ninja ${launcher[@]+"${launcher[@]}"} -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DQW_SANITIZE=ON -DQW_TESTS=ON -DQW_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Tests remove every scratch folder they make. The run gets a temporary
# folder of its own; whatever is left in it afterwards is listed and fails
# the run, and the folder is removed either way.
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/qwt.XXXXXX")  # short: local sockets are made below it
trap 'chmod -R u+rwx "$run_tmp" 2>/dev/null; rm -rf "$run_tmp"' EXIT
status=0
TMPDIR="$run_tmp" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@" || status=$?

# Fuzz targets (clang, build/fuzz): each runs over its seed corpus plus a
# fixed number of mutated inputs, as ctest tests of the fuzz build.
./scripts/build-fuzz.sh
# Targets that write files sync each one; on a memory file system (where
# there is one) that costs nothing, so the mutated inputs run at their pace.
fuzz_tmp="$run_tmp"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  fuzz_tmp=$(mktemp -d /dev/shm/qwf.XXXXXX)
  trap 'chmod -R u+rwx "$run_tmp" "$fuzz_tmp" 2>/dev/null; rm -rf "$run_tmp" "$fuzz_tmp"' EXIT
fi
TMPDIR="$fuzz_tmp" ctest --test-dir build/fuzz --output-on-failure -j "$(nproc)" || status=$?

left=$( (find "$run_tmp" -mindepth 1 -maxdepth 1; [ "$fuzz_tmp" = "$run_tmp" ] || find "$fuzz_tmp" -mindepth 1 -maxdepth 1) | sort)
if [ -n "$left" ]; then
  echo "The tests left these in the temporary folder (a scratch folder is named qwtest-<pid>-...):"
  printf '%s\n' "$left"
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
