#!/usr/bin/env bash
# Runs a scratch copy of run.sh without a display, with stand-ins for the
# install and the build and for the two programs, then runs the command it
# prints in the caller's folder through a stand-in xvfb-run that gives it a
# display: that starts the same program with the same arguments, blanks and
# quotes included. ctest runs it (run_sh.display_hint).
#   scripts/run-test.sh [source root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qwtest-$$-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

tree=$scratch/tree
mkdir -p "$tree/scripts" "$tree/build/release" "$scratch/bin" "$scratch/caller"
cp "$root/run.sh" "$tree/"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/install-deps.sh"
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/cmake"
# xvfb-run's screen switch is dropped; the rest starts with a display.
printf '#!/bin/sh\nshift 2\nDISPLAY=:99 exec "$@"\n' >"$scratch/bin/xvfb-run"
# Each program says its name, its arguments (quoted) and its folder.
for program in QuenfelW pontrix; do
  printf '#!/usr/bin/env bash\nprintf %%s %s\nfor a in "$@"; do printf " %%q" "$a"; done\necho " in $PWD"\n' "$program" \
    >"$tree/build/release/$program"
done
chmod +x "$tree/run.sh" "$tree/scripts/install-deps.sh" "$scratch/bin/"* "$tree/build/release/"*

failures=0
# The arguments, each quoted after a blank (none for none).
quoted() { local a; for a in "$@"; do printf ' %q' "$a"; done; }
# Runs a command in the caller's folder, with no display and the stand-ins.
bare() { (cd "$scratch/caller" && bare_here "$@"); }
bare_here() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$scratch/bin:$PATH" "$@"; }
# check [--as COMMAND...] PROGRAM [ARGUMENT...]: run.sh [pontrix]
# ARGUMENT... started from the caller's folder, as ../tree/run.sh or as the
# words after --as up to PROGRAM (run in the tree's folder when they name
# run.sh without one, as "bash run.sh" there is).
check() {
  local as=() in=. hint got want status=0
  if [ "$1" = --as ]; then
    shift
    while [ "$1" != QuenfelW ] && [ "$1" != pontrix ]; do as+=("$1"); shift; done
    in=../tree
  else
    as=(../tree/run.sh)
  fi
  local program=$1
  shift
  want="$program$(quoted "$@") in $scratch/caller"
  [ "$program" = QuenfelW ] || set -- "$program" "$@"
  hint=$( (cd "$scratch/caller/$in" && bare_here "${as[@]}" "$@") 2>&1 >/dev/null) || status=$?
  hint=$(tail -n 1 <<<"$hint")
  if [ "$status" -ne 1 ] || [ "${hint#  xvfb-run }" = "$hint" ]; then
    echo "FAIL: ./run.sh$(quoted "$@") without a display ended $status with: $hint"
    failures=$((failures + 1))
    return
  fi
  got=$(bare bash -c "$hint" 2>&1) || true
  if [ "$got" != "$want" ]; then
    echo "FAIL: the printed command: ${hint#  }"
    echo "  started: $got"
    echo "  not:     $want"
    failures=$((failures + 1))
  fi
}

check QuenfelW
check QuenfelW "calls/night 1.zc" -multi pontrix
check pontrix
check pontrix -logging -d1.5
check pontrix "card one/DATA.DAT" "it's" '"quoted"' '$HOME' ''
# Started as "bash run.sh" in its own folder: the printed command names the
# script by a path that runs from the caller's folder too.
check --as bash run.sh pontrix -logging
check --as bash ./run.sh QuenfelW

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "run.sh: every printed command starts what was asked"
