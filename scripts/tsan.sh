#!/usr/bin/env bash
# Builds every test program that starts a thread (our workers, the fake
# devices of the tests, Qt's own) with ThreadSanitizer in build/tsan and runs
# each once, whole. Not part of ./test.sh or CI: it needs its own full build
# and runs several times slower. Extra arguments go to every test program
# (e.g. --gtest_filter='PaintVR*'); TSAN_TESTS='test_zca_ui test_core' runs
# only those programs.
#
# Qt is not built with ThreadSanitizer, so what Qt synchronises internally is
# invisible to it; scripts/tsan.supp names the Qt-internal frames that this
# produces, and nothing of ours.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

build=build/tsan
# The engine programs whose code or fakes start threads, every window test
# program (the workers of the views, dialogs and wizards, Qt's threads) and
# the whole program.
all=(test_core test_platform test_devices test_filtering test_cardreader test_formats test_zca
  test_app_ui test_cardreader_ui test_core_ui test_devices_ui test_display_ui test_filtering_ui
  test_formats_ui test_platform_ui test_positions_ui test_tools_ui test_zca_ui test_program)
read -r -a tests <<<"${TSAN_TESTS:-${all[*]}}"
cmake -S . -B "$build" -G Ninja ${launcher[@]+"${launcher[@]}"} -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DQW_SANITIZE=OFF -DQW_TESTS=ON >/dev/null
cmake --build "$build" -j "${TSAN_JOBS:-4}" --target "${tests[@]}"

export QT_QPA_PLATFORM=offscreen
# die_after_fork=0: some window tests start a second copy of the program,
# which ThreadSanitizer would otherwise refuse to follow.
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp:halt_on_error=0:second_deadlock_stack=1:history_size=4:die_after_fork=0"
# The programs remove their scratch folders; a folder of the run's own holds
# them, and is removed either way.
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/qwtsan.XXXXXX")
trap 'chmod -R u+rwx "$run_tmp" 2>/dev/null; rm -rf "$run_tmp"' EXIT
status=0
failed=()
for t in "${tests[@]}"; do
  echo "== $t"
  TMPDIR="$run_tmp" "$build/$t" "$@" || { status=1; failed+=("$t"); }
done
[ "$status" -eq 0 ] || echo "ThreadSanitizer reports or failures in: ${failed[*]}"
exit $status
