#!/usr/bin/env bash
# Checks the include lines of every library folder and test folder against
# the layer table in cmake/QwLayers.cmake. Fails on
#   - an include of a folder that runs up the layer order (or closes a cycle),
#   - an include from an engine folder into any ui folder,
#   - an include of a lower folder that the table does not list for the folder
#     (the build links only what is listed), and a listed folder that nothing
#     includes,
#   - a table entry that names a folder listed below it or a ui folder from an
#     engine folder, and a folder with sources that has no entry,
#   - a source or header in a sub-folder that is no library folder (the build
#     compiles only <subsystem> and <subsystem>/ui),
#   - an include that climbs out of its folder ("../x/Y.h"): includes name
#     their header from the source root ("x/Y.h").
# Every C and C++ file (.h, .hxx, .cpp, ...) is read; quoted and <angled>
# includes alike, a quoted one looked up beside its file first, as the
# compiler does; the build's include paths fail such an include too (see
# qw_header_root in cmake/QwTargets.cmake), but a quoted one beside its file
# or through ".." only here. Tests in tests/<folder> may include what
# <folder> uses, directly or not, and the test helpers of those folders
# (tests/<folder>/...).
# Programs on top (bench/, fuzz/, tests/support/, tests/chain/,
# tests/program/) are not checked.
#   scripts/check-layers.sh [source root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"
table=cmake/QwLayers.cmake

# Every subsystem the design names; a folder of these with sources needs an
# entry in the table.
subsystems="platform core formats filtering display app positions zca tools devices cardreader"

files=()
for s in $subsystems; do
  for d in "$s" "tests/$s"; do
    [ -d "$d" ] || continue
    while IFS= read -r f; do
      # A program's entry point (main*.cpp) stands above every layer: it
      # links what the program is made of and is in no library.
      case "$f" in */main*.cpp) continue ;; esac
      files+=("$f")
    done < <(find "$d" -type f \( -name '*.h' -o -name '*.hh' -o -name '*.hpp' -o -name '*.hxx' -o -name '*.h++' \
      -o -name '*.inl' -o -name '*.ipp' -o -name '*.tpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
      -o -name '*.cxx' -o -name '*.c++' \) | LC_ALL=C sort)
  done
done

awk -v subsystems="$subsystems" -v table="$table" '
function fail(msg) { print msg; failures++ }
function isui(f) { return f ~ /\/ui$/ }
function dirof(p) { if (p !~ /\//) return ""; sub(/\/[^\/]*$/, "", p); return p }
function exists(p,    line, r) { r = (getline line < p); close(p); return r >= 0 }
# "a/b/../c/./d.h" -> "a/c/d.h"; a path that leaves the root keeps its "..".
function normal(p,    n, part, i, out, k) {
  n = split(p, part, "/")
  k = 0
  for (i = 1; i <= n; i++) {
    if (part[i] == "" || part[i] == ".") continue
    if (part[i] == ".." && k > 0 && out[k] != "..") { k--; continue }
    out[++k] = part[i]
  }
  p = ""
  for (i = 1; i <= k; i++) p = p (i > 1 ? "/" : "") out[i]
  return p
}
# Folders reachable from a through the table, a itself included.
function closure(a,    stack, n, x, i, k, seen) {
  if (a in closed) return
  n = 0; stack[++n] = a; seen[a] = 1
  while (n > 0) {
    x = stack[n--]
    reach[a, x] = 1
    for (i = 1; i <= nuses[x]; i++) {
      k = use[x, i]
      if (!(k in seen)) { seen[k] = 1; stack[++n] = k }
    }
  }
  closed[a] = 1
}
# A path a -> ... -> b through the table, or "" when there is none.
function pathto(a, b, seen,    i, p) {
  if (a == b) return b
  if (a in seen) return ""
  seen[a] = 1
  for (i = 1; i <= nuses[a]; i++) {
    p = pathto(use[a, i], b, seen)
    if (p != "") return a " -> " p
  }
  return ""
}
function upward_text(from, to,    p, seen) {
  p = pathto(to, from, seen)
  if (p != "") return "runs up the layer order and closes a cycle: " from " -> " p
  return "runs up the layer order (" to " comes after " from " in " table ")"
}
BEGIN {
  n = split(subsystems, s, " ")
  for (i = 1; i <= n; i++) known[s[i]] = 1
  # The table: one qw_library(...) per line, in layer order.
  while ((getline line < table) > 0) {
    ln++
    sub(/#.*/, "", line)
    if (line !~ /^[ \t]*qw_library[ \t]*\(/) continue
    sub(/^[ \t]*qw_library[ \t]*\(/, "", line)
    if (line !~ /\)[ \t]*$/) { fail(table ":" ln ": qw_library(...) must stay on one line"); continue }
    sub(/\)[ \t]*$/, "", line)
    m = split(line, w, /[ \t]+/)
    k = 0
    for (i = 1; i <= m; i++) if (w[i] != "") v[++k] = w[i]
    f = v[1]
    if (f in rank) { fail(table ":" ln ": " f " is listed twice"); continue }
    top = f; sub(/\/.*/, "", top)
    if (!(top in known) || (f != top && f != top "/ui"))
      fail(table ":" ln ": " f " is not a library folder (<subsystem> or <subsystem>/ui)")
    rank[f] = ++nlib; lib[nlib] = f; tableline[f] = ln
    nuses[f] = 0
    for (i = 2; i <= k; i++) {
      u = v[i]
      if (!(u in rank)) {
        fail(table ":" ln ": " f " uses " u ", which is not on an earlier line (a library uses only the layers below it)")
        continue
      }
      if (!isui(f) && isui(u)) fail(table ":" ln ": engine library " f " uses the ui library " u)
      use[f, ++nuses[f]] = u
      uses[f, u] = 1
    }
  }
  close(table)
  # The design fixes the order of the main layers.
  split("platform core formats filtering display app", order, " ")
  last = ""
  for (i = 1; i <= 6; i++) {
    if (!(order[i] in rank)) continue
    if (last != "" && rank[order[i]] < rank[last])
      fail(table ":" tableline[order[i]] ": " order[i] " must come after " last " (platform, core, formats, filtering, display, app)")
    last = order[i]
  }
}
FNR == 1 {
  folder = dirof(FILENAME)
  test = (folder ~ /^tests\//)
  subject = test ? substr(folder, 7) : folder
  top = subject; sub(/\/.*/, "", top)
  if (subject != top && subject != top "/ui") {
    if (!(folder in reported))
      fail(FILENAME ": " folder " is no library folder: the build compiles only <subsystem> and <subsystem>/ui (move it into " top " or " top "/ui)")
    reported[folder] = 1
    subject = ""
  } else if (!(subject in rank)) {
    if (!(subject in reported)) fail(FILENAME ": " subject " has sources but no qw_library line in " table)
    reported[subject] = 1
  } else if (test) {
    closure(subject)
  }
  if (!test && subject != "") hassources[folder] = 1
}
/^[ \t]*#[ \t]*include[ \t]*["<]/ {
  if (!(subject in rank)) next
  inc = $0
  sub(/^[ \t]*#[ \t]*include[ \t]*/, "", inc)
  angled = (substr(inc, 1, 1) == "<")
  inc = substr(inc, 2)
  sub(angled ? ">.*" : "\".*", "", inc)
  where = FILENAME ":" FNR ": "
  # The header the compiler takes: a quoted include beside its file first,
  # then from the source root.
  path = normal(inc)
  if (!angled) {
    beside = normal(folder "/" inc)
    if (inc ~ /(^|\/)\.\.?\// || exists(beside)) path = beside
  }
  if (inc ~ /(^|\/)\.\.\//) {
    fail(where "includes \"" inc "\": name the header from the source root (\"" path "\")")
    next
  }
  to = dirof(path)
  top = to; sub(/\/.*/, "", top)
  if (top == "tests") {
    # A test helper: tests/support is above every layer; tests/<folder>
    # goes with <folder>.
    if (!test) { fail(where "library folder " subject " includes the test header \"" path "\""); next }
    to = substr(to, 7)
    if (to == "support" || to ~ /^support\//) next
    top = to; sub(/\/.*/, "", top)
  }
  if (!(top in known)) next   # generated and outside headers
  if (!(to in rank)) { fail(where "includes \"" inc "\": " to " is not a library folder in " table); next }
  if (to == subject) next
  if (!isui(subject) && isui(to)) { fail(where "engine folder " subject " includes the ui folder " to " (\"" inc "\")"); next }
  if (test) {
    if (!((subject, to) in reach)) {
      if (rank[to] > rank[subject]) fail(where "test of " subject " includes \"" inc "\", which " upward_text(subject, to))
      else fail(where "test of " subject " includes \"" inc "\", which " subject " does not use (its test links only " subject " and what it uses)")
    }
    next
  }
  if ((subject, to) in uses) { included[subject, to] = 1; next }
  if (rank[to] > rank[subject]) fail(where "includes \"" inc "\", which " upward_text(subject, to))
  else fail(where "includes \"" inc "\", but " table " does not list " to " for " subject " (add it to the line of " subject ")")
}
END {
  for (i = 1; i <= nlib; i++) {
    f = lib[i]
    if (!(f in hassources)) continue
    for (j = 1; j <= nuses[f]; j++)
      if (!((f, use[f, j]) in included))
        fail(table ":" tableline[f] ": " f " lists " use[f, j] " but none of its files includes it")
  }
  if (failures) {
    print "layer check: " failures " problem(s)"
    exit 1
  }
  print "layer check: " nlib " libraries, includes follow the layers"
}
' "${files[@]}"
