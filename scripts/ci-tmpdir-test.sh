#!/usr/bin/env bash
# Tries .ci/run's choice of temporary folder (scripts/ci-tmpdir.sh) on a
# scratch base: a missing folder is made private, the user's own private
# folder is used, a folder of another owner, one open to others and a link
# in its place are not, and runs that start together all pass. ctest runs
# it (ci_tmpdir.choice).
#   scripts/ci-tmpdir-test.sh [source root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
. "$root/scripts/ci-tmpdir.sh"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qwtest-$$-citmp.XXXXXX")
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
# The private folders a refused base leaves go into the scratch folder too.
export TMPDIR=$scratch
uid=$(id -u)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect_private CASE BASE: the base's folder is refused; the private folder
# is the user's own with mode 700, and the only folder made.
expect_private() {
  ci_tmpdir "$2"
  if [ "$CI_TMP" = "$2/$uid" ] || [ "$(stat -c '%u %a' "$CI_TMP")" != "$uid 700" ]; then
    fail "$1: took $CI_TMP"
  elif [ "${CI_MADE[*]}" != "$CI_TMP" ]; then
    fail "$1: made ${CI_MADE[*]}"
  fi
  rmdir "$CI_TMP"
}

n=0
next_base() {
  n=$((n + 1))
  base="$scratch/base$n"
  mkdir "$base"
}

# Missing: both folders are made, the user's private.
next_base
ci_tmpdir "$base/user"
[ "$CI_TMP" = "$base/user/$uid" ] || fail "missing: took $CI_TMP"
[ "$(stat -c '%a' "$base/user")" = 711 ] || fail "missing: base mode $(stat -c '%a' "$base/user")"
[ "$(stat -c '%u %a' "$CI_TMP")" = "$uid 700" ] || fail "missing: folder $(stat -c '%u %a' "$CI_TMP")"
[ "${CI_MADE[*]}" = "$base/user/$uid $base/user" ] || fail "missing: made ${CI_MADE[*]}"

# The user's own private folder is used and left.
next_base
mkdir -p -m 700 "$base/$uid"
ci_tmpdir "$base"
[ "$CI_TMP" = "$base/$uid" ] || fail "own: took $CI_TMP"
[ ${#CI_MADE[@]} -eq 0 ] || fail "own: made ${CI_MADE[*]}"

# Open to others.
for mode in 755 711 770 777 1777; do
  next_base
  mkdir -p "$base/$uid"
  chmod "$mode" "$base/$uid"
  expect_private "mode $mode" "$base"
done

# A link in its place, even to a private folder of the user's own.
next_base
mkdir -p -m 700 "$base/real"
ln -s "$base/real" "$base/$uid"
expect_private "link" "$base"

# A file in its place.
next_base
mkdir -p "$base"
: >"$base/$uid"
expect_private "file" "$base"

# Another owner's folder (only root can make one here).
if [ "$uid" -eq 0 ]; then
  next_base
  mkdir -p -m 700 "$base/$uid"
  chown 65534 "$base/$uid"
  expect_private "another owner" "$base"
else
  echo "skipped: another owner's folder (needs root)"
fi

# Runs that start together: every one passes and takes the same folder.
for round in 1 2 3 4 5 6 7 8; do
  next_base
  pids=()
  for k in 1 2 3 4 5 6; do
    (
      set -e
      ci_tmpdir "$base/user"
      echo "$CI_TMP" >"$base.$k"
    ) &
    pids+=($!)
  done
  for k in "${!pids[@]}"; do
    wait "${pids[$k]}" || fail "together, round $round: run $((k + 1)) failed"
    [ "$(cat "$base.$((k + 1))")" = "$base/user/$uid" ] || fail "together, round $round: run $((k + 1)) took $(cat "$base.$((k + 1))")"
  done
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "ci_tmpdir: every case passed"
