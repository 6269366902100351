#!/usr/bin/env bash
# The sweep of one changed byte over the card download
# (tests/cardreader/CardSweep.h): builds the tool card_sweep (engine
# libraries and the tests' support, optimised, no sanitizers) and runs it
# over every case, in as many processes as the machine has cores:
#   ./scripts/card-sweep.sh [card_sweep options]
# e.g. --cards sparse --kinds "clock record" --list 50, or
# --replay sparse,55,264,00 for one listed case, or --undamaged 1000 for
# the writer's undamaged cards. Exits 1 when a check failed.
#   ./scripts/card-sweep.sh --against COMMIT [card_sweep options]
# runs the same cases (the same cards, the same bytes) through the download
# of COMMIT and of this tree, and lists every case worse here; exits 1 when
# there is one. COMMIT's engine is built in a scratch worktree, removed
# after, with this tree's sweep and card writer copied over it, so that
# both builds run the same tool on the same cards.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${QW_JOBS:-$(nproc)}"
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# build SOURCE BUILD: the tool, optimised, no sanitizers.
build() {
  CCACHE_BASEDIR="$1" cmake -S "$1" -B "$2" -G Ninja ${launcher[@]+"${launcher[@]}"} -DCMAKE_BUILD_TYPE=Release \
    -DQW_SANITIZE=OFF -DQW_TESTS=ON -DQW_PROGRAMS=OFF >/dev/null
  CCACHE_BASEDIR="$1" cmake --build "$2" -j "$jobs" --target card_sweep >/dev/null
}

against=""
if [ "${1:-}" = "--against" ]; then
  [ $# -ge 2 ] || { echo "usage: $0 --against COMMIT [card_sweep options]" >&2; exit 2; }
  against=$(git rev-parse --verify "$2^{commit}")
  shift 2
fi

scratch=""
cleanup() {
  if [ -n "$scratch" ]; then
    git worktree remove --force "$scratch/tree" 2>/dev/null || true
    rm -rf "$scratch"
    git worktree prune
  fi
}
trap cleanup EXIT
if [ -n "$against" ]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/card-sweep-against.XXXXXX")
fi

build "$PWD" build/sweep
# The downloads write hundreds of small files each, synced as every user
# file is: on a RAM-backed folder where there is one.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
if [ -z "$against" ]; then
  exec build/sweep/card_sweep --jobs "$jobs" "$@"
fi

# The older engine with this tree's tool and card writer: the files the
# tool is built from, and its target where the older tree has none.
git worktree add --detach "$scratch/tree" "$against" >/dev/null 2>&1
for f in tests/support/NightsCard.h tests/support/NightsCard.cpp tests/support/tools/card_sweep.cpp \
  tests/cardreader/CardSweep.h tests/cardreader/CardSweep.cpp tests/cardreader/DatedDownload.h \
  tests/cardreader/DatedDownload.cpp tests/cardreader/DownloadBasics.h; do
  mkdir -p "$scratch/tree/$(dirname "$f")"
  cp "$f" "$scratch/tree/$f"
done
if ! grep -q "add_executable(card_sweep" "$scratch/tree/CMakeLists.txt"; then
  cat >>"$scratch/tree/CMakeLists.txt" <<'EOF'
if(QW_TESTS AND TARGET qw_cardreader)
  add_executable(card_sweep tests/support/tools/card_sweep.cpp tests/cardreader/CardSweep.cpp
                            tests/cardreader/DatedDownload.cpp)
  target_include_directories(card_sweep PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(card_sweep PRIVATE qw_test_support qw_cardreader)
  set_target_properties(card_sweep PROPERTIES AUTOMOC OFF)
endif()
EOF
fi
echo "building card_sweep against $against" >&2
build "$scratch/tree" "$scratch/build"
echo "the cases on $against" >&2
"$scratch/build/card_sweep" --jobs "$jobs" "$@" --list 0 --dump "$scratch/older" >"$scratch/older.txt" 2>/dev/null || true
echo "the cases here" >&2
build/sweep/card_sweep --jobs "$jobs" "$@" --list 0 --dump "$scratch/newer" >"$scratch/newer.txt" 2>/dev/null || true
echo "--- $against"
grep -v "^FAIL\|^\.\.\. and" "$scratch/older.txt" || true
echo "--- here"
grep -v "^FAIL\|^\.\.\. and" "$scratch/newer.txt" || true
echo "--- worse here than on $against"
status=0
build/sweep/card_sweep --compare "$scratch/older" "$scratch/newer" "$@" || status=$?
exit "$status"
