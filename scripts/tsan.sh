#!/usr/bin/env bash
# Builds the worker and painter tests with ThreadSanitizer in build/tsan and
# runs them once. Not part of ./test.sh or CI: it needs its own full build
# and runs several times slower. Extra arguments go to every test program
# (e.g. --gtest_filter='PaintVR*').
#
# Qt is not built with ThreadSanitizer, so what Qt synchronises internally is
# invisible to it; scripts/tsan.supp names the Qt-internal frames that this
# produces, and nothing of ours.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

build=build/tsan
tests=(test_core test_core_ui test_display_ui)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DQW_SANITIZE=OFF -DQW_TESTS=ON >/dev/null
cmake --build "$build" -j "${TSAN_JOBS:-4}" --target "${tests[@]}"

export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp:halt_on_error=0:second_deadlock_stack=1:history_size=4"
status=0
for t in "${tests[@]}"; do
  echo "== $t"
  "$build/$t" "$@" || status=1
done
exit $status
