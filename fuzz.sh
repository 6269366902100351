#!/usr/bin/env bash
# Builds the fuzz targets (build/fuzz) and fuzzes one or all of them.
#   ./fuzz.sh [target] [seconds]    e.g. ./fuzz.sh zca 600, ./fuzz.sh 30
# target: a name from fuzz/fuzz_<name>.cpp (default: every target, one after
# the other); seconds per target (default 60). Each run starts from the seed
# corpus in fuzz/corpus/<target>/ (never written) and the corpus grown by
# earlier runs in build/fuzz/work/<target>/corpus/. Crash, leak and time-out
# inputs are kept in build/fuzz/artifacts/; replay one with
#   build/fuzz/fuzz_<name> build/fuzz/artifacts/<file>
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

target="" seconds=60
if [ $# -gt 0 ] && ! [[ $1 =~ ^[0-9]+$ ]]; then target=${1#fuzz_}; shift; fi
if [ $# -gt 0 ]; then seconds=$1; shift; fi
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ $# -gt 0 ]; then
  echo "usage: ./fuzz.sh [target] [seconds]" >&2
  exit 2
fi

./scripts/build-fuzz.sh

build=build/fuzz
names=()
for src in fuzz/fuzz_*.cpp; do
  name=$(basename "$src" .cpp)
  if [ -z "$target" ] || [ "$name" = "fuzz_$target" ]; then names+=("$name"); fi
done
if [ ${#names[@]} -eq 0 ]; then
  echo "no fuzz target '$target'; there are:" $(basename -a -s .cpp fuzz/fuzz_*.cpp | sed 's/^fuzz_//') >&2
  exit 2
fi

status=0
for name in "${names[@]}"; do
  echo "== $name ($seconds s)"
  QW_FUZZ_KEEP=1 ./scripts/fuzz-target.sh "$build/$name" "fuzz/$name.cpp" "fuzz/corpus/$name" \
    "$build/work/$name" "$build/artifacts" -max_total_time="$seconds" || status=1
done
exit $status
