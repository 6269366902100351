#!/usr/bin/env bash
# Runs one libFuzzer target over its seed corpus.
#   fuzz-target.sh <binary> <source.cpp> <seed folder> <work folder> <artifact folder> [libFuzzer options]
# The seed folder is only read: what the run finds goes into <work folder>/corpus.
# Options come in this order: ours (time-out), the target's own from a
# "// fuzz-options:" line of its source (e.g. -max_len), then the caller's.
# The work folder is removed afterwards unless QW_FUZZ_KEEP=1 (fuzz.sh keeps
# the grown corpus there for the next run). Crash files go to the artifact
# folder as <target>-crash-<hash> and the like.
set -euo pipefail
binary=$1 source=$2 seeds=$3 work=$4 artifacts=$5
shift 5
name=$(basename "$binary")
own=$(sed -n 's|^// fuzz-options:||p' "$source" | head -n 1)

mkdir -p "$work/corpus" "$artifacts"
if [ "${QW_FUZZ_KEEP:-0}" != 1 ]; then
  trap 'rm -rf "$work"' EXIT
fi
# shellcheck disable=SC2086  # the options line is a list of words
"$binary" -timeout=10 -print_final_stats=1 $own "$@" \
  -artifact_prefix="$artifacts/$name-" "$work/corpus" "$seeds"
