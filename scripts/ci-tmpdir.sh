#!/usr/bin/env bash
# Sourced by .ci/run (and its test, scripts/ci-tmpdir-test.sh).
#
# ci_tmpdir BASE makes the run's temporary folder: a private folder of its
# own (mktemp -d: this user's, mode 700), which only this run uses and the
# run removes when it ends. Two runs side by side each have their own.
#
# BASE is the user's TMPDIR. It holds the folder only when it is an
# absolute path to a folder that no other user can swap: the folder and
# every one above it (links resolved) belong to root or this user and are
# writable by no one else, or are sticky as /tmp is. Otherwise, or when it
# is missing, empty or the folder cannot be made there, the folder goes
# into /tmp.
#
# Its path is at least as long as a machine with libpam-tmpdir gives, i.e.
# /tmp/user/<uid>, so that the tests' longer paths (local sockets among
# them) are tried; and not much longer, since a socket's path has room for
# 107 bytes. Sets CI_TMP to the folder.
ci_tmpdir() {
  local base=${1:-} uid want template folder
  uid=$(id -u)
  want=/tmp/user/$uid
  if [ -n "$base" ] && base=$(ci_tmpdir_safe "$base" "$uid"); then
    template=$(ci_tmpdir_template "${base%/}/qwci." ${#want})
    if folder=$(mktemp -d "$template" 2>/dev/null); then
      CI_TMP=$folder
      return 0
    fi
  fi
  template=$(ci_tmpdir_template /tmp/qwci. ${#want})
  CI_TMP=$(mktemp -d "$template")
}

# ci_tmpdir_safe DIR UID prints DIR with its links resolved when no user but
# root and UID can rename, remove or replace it or a folder above it.
ci_tmpdir_safe() {
  local dir owner mode
  case $1 in /*) ;; *) return 1 ;; esac
  dir=$(realpath -e -- "$1" 2>/dev/null) || return 1
  [ -d "$dir" ] || return 1
  local d=$dir
  while :; do
    read -r owner mode < <(stat -c '%u %a' -- "$d") || return 1
    [ "$owner" = 0 ] || [ "$owner" = "$2" ] || return 1
    (((8#$mode & 8#022) == 0 || (8#$mode & 8#1000) != 0)) || return 1
    [ "$d" != / ] || break
    d=$(dirname -- "$d")
  done
  printf '%s\n' "$dir"
}

# ci_tmpdir_template PREFIX LENGTH prints PREFIX and at least six X's, as
# many as make the path LENGTH long.
ci_tmpdir_template() {
  local t=$1XXXXXX
  while [ ${#t} -lt "$2" ]; do t+=X; done
  printf '%s\n' "$t"
}
