#!/usr/bin/env bash
# Tries .ci/run's temporary folder (scripts/ci-tmpdir.sh): a scratch copy of
# .ci/run runs a stand-in for ./test.sh that the test drives line by line.
# Each run gets a private folder of its own, with a path at least as long as
# /tmp/user/<uid>, and removes it, and only it, when it ends; a TMPDIR that
# another user could swap is not used; two runs side by side do not disturb
# each other. ctest runs it (ci_tmpdir.choice).
#   scripts/ci-tmpdir-test.sh [source root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
uid=$(id -u)
want=/tmp/user/$uid
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qwtest-$$-citmp.XXXXXX")
others=
declare -A ctl=() out=()

# A run's control is a fifo the test holds open; closing it ends the
# stand-in, and the end of the run's output says the run is over.
end_all() {
  local id fd
  for id in "${!ctl[@]}"; do
    fd=${ctl[$id]}
    exec {fd}>&-
    fd=${out[$id]}
    cat <&"$fd" >/dev/null || true
    exec {fd}<&-
    unset "ctl[$id]" "out[$id]"
  done
}
trap 'end_all; chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch" ${others:+"$others"}' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

tree=$scratch/tree
mkdir -p "$tree/.ci" "$tree/scripts"
cp "$root/.ci/run" "$tree/.ci/run"
cp "$root/scripts/ci-tmpdir.sh" "$tree/scripts/ci-tmpdir.sh"
cat >"$tree/test.sh" <<'EOF'
#!/usr/bin/env bash
# Stands in for ./test.sh: says its TMPDIR, then does what each line of its
# control says and answers with one line.
set -uo pipefail
echo "tmpdir $TMPDIR"
while read -r word; do
  case $word in
    temp) f=$(mktemp 2>&1) && rm "$f" && echo "temp ok" || echo "temp failed: $f" ;;
    leave) d=$(mktemp -d 2>&1) && echo "left" || echo "leave failed: $d" ;;
    write) echo mine 2>&1 >"$TMPDIR/probe" && echo "wrote" || echo "write failed" ;;
    read) echo "read $(cat "$TMPDIR/probe" 2>&1)" ;;
    end) exit 0 ;;
    fail) exit 3 ;;
  esac
done <"$CI_STANDIN"
exit 4
EOF
chmod +x "$tree/test.sh"

# start ID DIR starts a run with TMPDIR=DIR, unset when DIR is "-".
start() {
  local id=$1 fd
  mkfifo "$scratch/$id.ctl"
  exec {fd}<>"$scratch/$id.ctl"
  ctl[$id]=$fd
  exec {fd}< <(
    set +e
    exec </dev/null
    for fd in "${ctl[@]}"; do exec {fd}>&-; done
    if [ "$2" = - ]; then unset TMPDIR; else export TMPDIR=$2; fi
    CI_STANDIN=$scratch/$id.ctl "$tree/.ci/run" 2>&1
    echo "exit $?"
  )
  out[$id]=$fd
}
say() { echo "$2" >&"${ctl[$1]}"; }
hear() { IFS= read -r line <&"${out[$1]}" || line="(no more output)"; }
# ask ROW ID WORD ANSWER
ask() {
  say "$2" "$3"
  hear "$2"
  [ "$line" = "$4" ] || fail "$1: $3 answered \"$line\""
}
# finish ROW ID WORD STATUS: ends the run; its folder is gone after.
finish() {
  local fd
  ask "$1" "$2" "$3" "exit $4"
  fd=${ctl[$2]}
  exec {fd}>&-
  fd=${out[$2]}
  cat <&"$fd" >/dev/null || true
  exec {fd}<&-
  unset "ctl[$2]" "out[$2]"
  rm "$scratch/$2.ctl"
}
# folder ROW ID: sets dir to the run's folder, which is the user's own, mode
# 700, and at least as long as /tmp/user/<uid>.
folder() {
  hear "$2"
  dir=${line#tmpdir }
  if [ "$dir" = "$line" ] || [ ! -d "$dir" ]; then
    fail "$1: no folder ($line)"
    dir=$scratch/none
    return
  fi
  [ "$(stat -c '%u %a' "$dir")" = "$uid 700" ] || fail "$1: $dir is $(stat -c '%u %a' "$dir")"
  [ ${#dir} -ge ${#want} ] || fail "$1: $dir is shorter than $want"
}
gone() { [ ! -e "$dir" ] && [ ! -L "$dir" ] || fail "$1: $dir is left"; }
listing() { ls -A "$1" 2>/dev/null || true; }

# Where the folder goes, by TMPDIR: into it when no one else can swap it,
# else into /tmp. The run makes temporary files there and leaves some; they
# go with the folder, and nothing is left in TMPDIR.
mkdir -m 700 "$scratch/own" "$scratch/open" "$scratch/group"
mkdir -m 1777 "$scratch/sticky"
chmod 777 "$scratch/open"
chmod 770 "$scratch/group"
mkdir -m 700 "$scratch/open/own"
ln -s "$scratch/own" "$scratch/link"
: >"$scratch/file"
own=$(realpath "$scratch/own")
while read -r row tmpdir parent; do
  before=$(listing "$tmpdir")
  start place "$tmpdir"
  folder "$row" place
  [ "$(dirname "$dir")" = "$parent" ] || fail "$row: took $dir"
  ask "$row" place temp "temp ok"
  ask "$row" place leave "left"
  finish "$row" place end 0
  gone "$row"
  [ "$(listing "$tmpdir")" = "$before" ] || fail "$row: left $(listing "$tmpdir") in $tmpdir"
done <<EOF
own-private      $scratch/own        $own
own-sticky       $scratch/sticky     $(realpath "$scratch/sticky")
link-resolved    $scratch/link       $own
unset            -                   /tmp
missing          $scratch/missing    /tmp
a-file           $scratch/file       /tmp
open-to-others   $scratch/open       /tmp
open-to-group    $scratch/group      /tmp
below-open       $scratch/open/own   /tmp
EOF
start empty ""
folder "empty TMPDIR" empty
[ "$(dirname "$dir")" = /tmp ] || fail "empty TMPDIR: took $dir"
finish "empty TMPDIR" empty end 0
gone "empty TMPDIR"

# A failing test.sh: its status is the run's, and the folder still goes.
start failing "$scratch/own"
folder "failing" failing
ask "failing" failing leave "left"
finish "failing" failing fail 3
gone "failing"

# Another user's TMPDIR, and a link to it: that user may have planted
# anything there and tries to swap the run's folder, or the one above it,
# for a folder of theirs. Neither is in their reach, and the run reads back
# what it wrote.
as_other=()
if [ "$uid" -eq 0 ] && getent passwd nobody >/dev/null; then
  if command -v setpriv >/dev/null; then
    as_other=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --)
  elif command -v runuser >/dev/null; then
    as_other=(runuser -u nobody --)
  fi
fi
if [ ${#as_other[@]} -eq 0 ] || ! "${as_other[@]}" true 2>/dev/null; then
  echo "skipped: another user's TMPDIR (needs root and a way to run as nobody)"
else
  # In /tmp: the test's own TMPDIR may be closed to others.
  others=$("${as_other[@]}" mktemp -d /tmp/qwtest-$$-other.XXXXXX)
  "${as_other[@]}" sh -c 'mkdir "$1/planted" && echo "planted by nobody" >"$1/planted/probe" && chmod 777 "$1"' - "$others"
  ln -s "$others" "$scratch/to-other"
  for row in "other's:$others" "link to other's:$scratch/to-other"; do
    tmpdir=${row#*:} row=${row%%:*}
    before=$(listing "$others")
    start other "$tmpdir"
    folder "$row" other
    case $(realpath -m "$dir")/ in "$(realpath "$others")"/*) fail "$row: took $dir" ;; esac
    ask "$row" other write "wrote"
    swapped=0
    k=0
    for target in "$dir" "$(dirname "$dir")"; do
      k=$((k + 1))
      if "${as_other[@]}" mv -T "$target" "$others/away$k" 2>/dev/null; then
        fail "$row: the other user moved $target away"
        swapped=1
        fake=$others/fake$k
        [ "$target" = "$dir" ] || fake=$fake/$(basename "$dir")
        "${as_other[@]}" sh -c 'mkdir -p "$1" && cp "$2" "$1/probe" && ln -s "$3" "$4"' - \
          "$fake" "$others/planted/probe" "$others/fake$k" "$target"
      fi
    done
    ask "$row" other read "read mine"
    finish "$row" other end 0
    [ "$swapped" = 1 ] || gone "$row"
    [ "$swapped" = 1 ] || [ "$(listing "$others")" = "$before" ] || fail "$row: left $(listing "$others") in $others"
  done
fi

# Two runs side by side on one TMPDIR: the shorter ends while the longer
# still makes temporary files, each way round. Each has its own folder and
# removes only that.
mkdir -m 700 "$scratch/shared"
for order in "a b" "b a"; do
  read -r first second <<<"$order"
  row="together, $first ends first"
  start a "$scratch/shared"
  start b "$scratch/shared"
  folder "$row" a
  dir_a=$dir
  folder "$row" b
  dir_b=$dir
  [ "$dir_a" != "$dir_b" ] || fail "$row: both took $dir_a"
  ask "$row" a temp "temp ok"
  ask "$row" b temp "temp ok"
  finish "$row" "$first" end 0
  [ "$first" = a ] && dir=$dir_a || dir=$dir_b
  gone "$row"
  [ "$second" = a ] && dir=$dir_a || dir=$dir_b
  [ -d "$dir" ] || fail "$row: $second's folder went with $first"
  ask "$row" "$second" temp "temp ok"
  ask "$row" "$second" leave "left"
  finish "$row" "$second" end 0
  gone "$row"
  [ -z "$(listing "$scratch/shared")" ] || fail "$row: left $(listing "$scratch/shared")"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "ci_tmpdir: every case passed"
