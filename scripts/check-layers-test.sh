#!/usr/bin/env bash
# Plants, one at a time, an include of each form that breaks the layers into
# a scratch copy of the source folders and sees scripts/check-layers.sh fail
# on it and name the planted file; the copy passes before the first plant
# and after the last one is removed. ctest runs it (check_layers.plants).
#   scripts/check-layers-test.sh [source root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
copy=$(mktemp -d "${TMPDIR:-/tmp}/qwtest-$$-layers.XXXXXX")
trap 'rm -rf "$copy"' EXIT

mkdir -p "$copy/cmake" "$copy/scripts" "$copy/tests"
cp "$root/cmake/QwLayers.cmake" "$copy/cmake/"
cp "$root/scripts/check-layers.sh" "$copy/scripts/"
for s in platform core formats filtering display app positions zca tools devices cardreader; do
  [ -d "$root/$s" ] && cp -R "$root/$s" "$copy/"
  [ -d "$root/tests/$s" ] && cp -R "$root/tests/$s" "$copy/tests/"
done

# A header of each folder the plants name.
first_header() { local h; h=$(cd "$copy/$1" && ls -- *.h | head -n 1); echo "$1/$h"; }
app=$(first_header app)
core_ui=$(first_header core/ui)
display=$(first_header display)
tests_app=$(first_header tests/app)

check() { "$copy/scripts/check-layers.sh" "$copy" 2>&1; }

failures=0
out=$(check) || { echo "the unchanged copy fails the layer check:"; echo "$out"; exit 1; }

# plant <file below the copy> <include line> <what the form is>
plant() {
  local file=$1 line=$2 form=$3 out status=0 dir made=""
  dir=$(dirname "$copy/$file")
  [ -d "$dir" ] || { mkdir "$dir"; made=$dir; }
  printf '#pragma once\n%s\n' "$line" > "$copy/$file"
  out=$(check) || status=$?
  rm -f "$copy/$file"
  [ -z "$made" ] || rmdir "$made"
  if [ "$status" -eq 0 ] || ! grep -q -- "^$file:2: \|^$file: " <<<"$out"; then
    echo "FAIL: $form ($file: $line) passes the layer check:"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok: $form: $(grep -- "^$file:" <<<"$out" | head -n 1)"
  fi
}

plant display/Planted.cpp "#include \"$app\"" "a quoted include from the root"
plant display/Planted.cpp "#include \"../$app\"" "a quoted include through .."
plant display/Planted.cpp "#include <$app>" "an angled include"
plant formats/detail/Planted.h "#include \"$display\"" "a header in a sub-folder"
plant formats/Planted.hxx "#include \"$display\"" "a .hxx header"
plant core/Planted.cpp "#include \"ui/${core_ui#core/ui/}\"" "an engine file's quoted include of its ui sub-folder"
plant tests/core/Planted.h "#include \"$tests_app\"" "a test helper of a folder above"
plant core/Planted.cpp "#include \"tests/support/ScratchDir.h\"" "a library's include of test support"

out=$(check) || { echo "the copy fails the layer check after the plants are removed:"; echo "$out"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || { echo "$failures planted include(s) not seen"; exit 1; }
echo "every planted include fails the layer check"
