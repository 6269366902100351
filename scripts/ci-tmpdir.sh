#!/usr/bin/env bash
# Sourced by .ci/run (and its test, scripts/ci-tmpdir-test.sh).
#
# ci_tmpdir BASE chooses the temporary folder of a run as a machine with
# libpam-tmpdir gives it: BASE/<uid>, made when missing, but used only when
# it is this user's own folder with mode 700; one of another owner, open to
# others or a link in its place is not used, and the run gets a private
# folder of its own instead (mktemp -d below ${TMPDIR:-/tmp}). Two runs that
# start together may both try to make the folders: a mkdir that finds one
# made meanwhile is no failure, as each folder is judged afterwards.
# Sets CI_TMP to the folder, and CI_MADE to the folders this call made,
# innermost first, for the run to remove (rmdir) when it ends.
ci_tmpdir() {
  local base=$1 uid
  uid=$(id -u)
  CI_TMP=$base/$uid
  CI_MADE=()
  if mkdir -m 711 "$base" 2>/dev/null; then CI_MADE=("$base"); fi
  if mkdir -m 700 "$CI_TMP" 2>/dev/null; then CI_MADE=("$CI_TMP" ${CI_MADE[@]+"${CI_MADE[@]}"}); fi
  if [ -L "$CI_TMP" ] || [ ! -d "$CI_TMP" ] || [ "$(stat -c '%u %a' "$CI_TMP")" != "$uid 700" ]; then
    CI_TMP=$(mktemp -d "${TMPDIR:-/tmp}/qwci.XXXXXX")
    CI_MADE=("$CI_TMP" ${CI_MADE[@]+"${CI_MADE[@]}"})
  fi
}
