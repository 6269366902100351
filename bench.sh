#!/usr/bin/env bash
# Builds the benchmarks in bench/ (optimised, no sanitizers) and runs them,
# then prints each of our paths side by side with its floor, and times the
# same work as whole processes (bench/tools/zc_scan) against cat of the same
# files. Pass a benchmark name filter as the first argument to run only some
# (the whole-process timings then run only when the filter is "whole", the
# paired rounds only when it is "paired").
# QW_JOBS sets the build's parallelism (default: all processors).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
build=build/bench
# One object per source, as the program is built: batching the sources
# changes what the optimiser inlines (the filter engine ran ~10% slower).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQW_TESTS=OFF -DQW_BENCH=ON -DQW_UNITY=OFF >/dev/null
cmake --build "$build" -j "${QW_JOBS:-$(nproc)}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qw_bench_XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The benchmarks make their inputs in the temporary folder and remove them
# at exit; one stopped early (Ctrl-C, a failed check) cannot, so they make
# them here, where this script's exit removes them.
export TMPDIR="$scratch"

filter=${1:-}
if [ "$filter" != whole ] && [ "$filter" != paired ]; then
  for b in "$build"/bench_*; do
    [ -f "$b" ] && [ -x "$b" ] || continue  # skip the build tools' helper folders
    echo "== $(basename "$b")"
    "$b" ${filter:+--benchmark_filter="$filter"} \
      --benchmark_out="$scratch/$(basename "$b").json" --benchmark_out_format=json
  done

  # One line per path: our benchmark, its floor and the ratio of their real
  # times (or, for memory, of the peak to the file size).
  echo
  echo "== side by side (real time; the machine's load moves both alike)"
  # The JSON reports hold one "key": value per line.
  cat "$scratch"/*.json 2>/dev/null | awk '
    function value(line) { sub(/^[^:]*: */, "", line); sub(/,$/, "", line); gsub(/"/, "", line); return line }
    # Times are taken as numbers (+ 0): compared as text, "10" < "9". A
    # benchmark that skipped itself (a failed check, a missing tool) has
    # no time to compare.
    /"name":/ { name = value($0); sub(/\/.*/, "", name); failed = 0 }
    /"error_occurred": *true/ { failed = 1 }
    /"real_time":/ { if (failed) skipped[name] = 1; else t[name] = value($0) + 0 }
    /"time_unit":/ { u[name] = value($0) }
    /"peak_MiB":/ { peak[name] = value($0) }
    /"file_MiB":/ { file[name] = value($0) }
    /"process_peak_MiB":/ { ppeak[name] = value($0) }
    /"input_MiB":/ { input[name] = value($0) }
    function pair(label, ours, floor) {
      if (ours in skipped || floor in skipped) { printf "%-44s skipped (%s)\n", label, ours in skipped ? ours : floor; return }
      if (!(ours in t) || !(floor in t) || t[floor] <= 0) return
      printf "%-44s %10.3f %-3s %10.3f %-3s %6.2fx\n", label, t[ours], u[ours], t[floor], u[floor], t[ours] / t[floor]
    }
    END {
      printf "%-44s %14s %14s %7s\n", "path (ours vs floor)", "ours", "floor", "ratio"
      pair("ZC load+decode, ViretaFile vs read loop", "BM_LoadAndDecode", "BM_ReadBytesOnly")
      pair("ZC load+decode, AVX2 vs read loop", "BM_LoadAndDecodeAvx2", "BM_ReadBytesOnly")
      pair("ZC load+decode, plain vs read loop", "BM_LoadAndDecodePlain", "BM_ReadBytesOnly")
      pair("ZC load+decode+frequencies vs read loop", "BM_LoadDecodeFrequencies", "BM_ReadBytesOnly")
      pair("ZC view load (in place) vs read loop", "BM_LoadPoints", "BM_ReadBytesOnly")
      pair("ZC load+decode, vyrFile vs read loop", "BM_LoadAndDecodeRings", "BM_ReadBytesOnly")
      pair("filter engine, built-in 3 vs frequencies", "BM_BuiltinFilter", "BM_DotFrequenciesOnly")
      pair("filter engine, built-in 3, dot by dot", "BM_BuiltinFilterDotByDot", "BM_DotFrequenciesOnly")
      pair("filter engine, filter file vs frequencies", "BM_FilterFile", "BM_DotFrequenciesOnly")
      pair("filter engine, file, long calls vs freq.", "BM_FilterFileLongCalls", "BM_DotFrequenciesOnly")
      pair("PaintPass vs QPainter::drawPoints", "BM_PaintPass", "BM_PlainDrawPoints")
      pair("PaintPass vs fill + one store per dot", "BM_PaintPass", "BM_PlainFillAndStores")
      pair("ZCA records vs read() in 64 KB pieces", "BM_ZcaReadRecords", "BM_PlainRead")
      pair("ZCA records in blocks vs read() in 64 KB", "BM_ZcaReadRecordsBulk", "BM_PlainRead")
      pair("ZCA records in blocks vs Record stores alone", "BM_ZcaReadRecordsBulk", "BM_PlainRecordStores")
      pair("ZCA records as columns vs read() in 64 KB", "BM_ZcaReadColumns", "BM_PlainRead")
      pair("ZCA columns vs records located+stored alone", "BM_ZcaReadColumns", "BM_PlainLocateAndStoreColumns")
      pair("read()+column decoder alone vs read()", "BM_PlainReadVectorColumns", "BM_PlainRead")
      pair("records located+stored alone vs read()", "BM_PlainLocateAndStoreColumns", "BM_PlainRead")
      pair("vector column stores alone vs read()", "BM_PlainVectorColumnStores", "BM_PlainRead")
      pair("plain record loop vs read() in 64 KB", "BM_PlainRecordLoop", "BM_PlainRead")
      pair("ZCA records in blocks, plain path vs read() in 64 KB", "BM_ZcaReadRecordsBulkPlain", "BM_PlainRead")
      pair("ZCA records in blocks, AVX2 vs read() in 64 KB", "BM_ZcaReadRecordsBulkAvx2", "BM_PlainRead")
      pair("ZCA columns, AVX2 vs read() in 64 KB", "BM_ZcaReadColumnsAvx2", "BM_PlainRead")
      pair("Record stores alone vs read() in 64 KB", "BM_PlainRecordStores", "BM_PlainRead")
      pair("column stores alone vs read() in 64 KB", "BM_PlainColumnStores", "BM_PlainRead")
      pair("batch scan, built-in 3 vs walk+read()", "BM_ScanBuiltinFilter", "BM_ReadTree")
      pair("batch scan, three steps vs walk+read()", "BM_ScanThreeSteps", "BM_ReadTree")
      pair("batch scan, built-in 3, 4 threads vs read", "BM_ScanBuiltinFilter4", "BM_ReadTree")
      pair("batch scan, built-in 3 vs read+write+sync", "BM_ScanBuiltinFilter", "BM_ReadTreeWriteOutputs")
      pair("batch scan, three steps, 4 threads vs read", "BM_ScanThreeSteps4", "BM_ReadTree")
      pair("WAV tree to ZC vs read() of the WAVs", "BM_WavToZcTree", "BM_WavReadBytes")
      pair("WAV tree to ZC vs cat of the tree", "BM_WavToZcTree", "BM_WavCatTree")
      pair("WAV tree to ZC vs sox decoding it", "BM_WavToZcTree", "BM_WavSoxDecode")
      pair("WAV to ZC, one 128 MiB file vs sox -n stat", "BM_WavToZcOneFile", "BM_WavSoxStat")
      pair("WAV to ZC, 128 MiB, whole process vs sox -n stat", "BM_WavToZcOneFileProcess", "BM_WavSoxStat")
      pair("ZCA first screen vs plain QPainter dots", "BM_ZcaFirstScreen", "BM_PlainQPainterDots")
      pair("activity map (log) vs the column reader", "BM_GenerateMap", "BM_MapPassColumnReaderOnly")
      pair("activity map (linear) vs the column reader", "BM_GenerateMapLinear", "BM_MapPassColumnReaderOnly")
      pair("activity map from 2 kHz vs the column reader", "BM_GenerateMapWide", "BM_MapPassColumnReaderOnly")
      pair("activity map vs the ZCA reader alone", "BM_GenerateMap", "BM_MapPassReaderOnly")
      pair("activity map vs read() in 64 KB pieces", "BM_GenerateMap", "BM_MapPassPlainRead")
      pair("activity map vs the bulk ZCA reader alone", "BM_GenerateMap", "BM_MapPassBulkReaderOnly")
      pair("TDOA export vs the bulk ZCA reader alone", "BM_ExportTdoa", "BM_MapPassBulkReaderOnly")
      pair("TDOA export vs the ZCA reader alone", "BM_ExportTdoa", "BM_MapPassReaderOnly")
      pair("ZCA join vs copy of the same bytes", "BM_ZcaJoin", "BM_ZcaJoinPlainCopy")
      pair("ZC folder to ZCA vs copy into one file", "BM_ZcToZca", "BM_ZcToZcaPlainCopy")
      pair("ZCA to ZC folder vs copy of the ZC files", "BM_ZcaToZc", "BM_ZcaToZcPlainCopy")
      pair("ZCA integrity test vs read() in 64 KB", "BM_ZcaIntegrityTest", "BM_ZcaIntegrityPlainRead")
      pair("dispersal copies vs read()+write()", "BM_DisperseByCopy", "BM_DisperseFloorReadWrite")
      pair("Sorted.vnl list vs read() of each file twice", "BM_SortedList", "BM_SortedListFloorRead")
      pair("card decode vs read() in 1 MiB (dd bs=1M)", "BM_CardDecode", "BM_CardReadFloor")
      pair("live link, a minute at 115200 vs read()", "BM_LiveLinkMinute", "BM_LiveReadFloor")
      pair("live link, a second idle vs poll() 1 ms", "BM_LiveLinkIdleSecond", "BM_IdlePollFloor")
      pair("download card copy vs cp of the image", "BM_DownloadCopy", "BM_DownloadCpFloor")
      pair("download both passes vs read() (dd bs=1M)", "BM_DownloadPasses", "BM_DownloadReadFloor")
      pair("whole download vs cp of the image", "BM_DownloadWhole", "BM_DownloadCpFloor")
      pair("whole download vs cp + sync of the image", "BM_DownloadWhole", "BM_DownloadCpSyncFloor")
      pair("card of nights, both passes vs read()", "BM_DownloadPassesNights", "BM_DownloadReadFloorNights")
      pair("card of nights, both passes, AVX2 vs read()", "BM_DownloadPassesNightsAvx2", "BM_DownloadReadFloorNights")
      pair("card of nights, passes without status vs read()", "BM_DownloadPassesNightsNoStatus", "BM_DownloadReadFloorNights")
      pair("card of nights, whole download vs cp", "BM_DownloadWholeNights", "BM_DownloadCpFloorNights")
      pair("download both passes vs dd process", "BM_DownloadPasses", "BM_DownloadDdFloor")
      pair("card of nights, both passes vs dd process", "BM_DownloadPassesNights", "BM_DownloadDdFloorNights")
      pair("mixed card, both passes vs read()", "BM_DownloadPassesMixed", "BM_DownloadReadFloorMixed")
      pair("mixed card, both passes vs dd process", "BM_DownloadPassesMixed", "BM_DownloadDdFloorMixed")
      pair("mixed card, both passes, AVX2 vs dd process", "BM_DownloadPassesMixedAvx2", "BM_DownloadDdFloorMixed")
      pair("mixed card, whole download vs cp", "BM_DownloadWholeMixed", "BM_DownloadCpFloorMixed")
      pair("mixed card, recordings vs their files made again", "BM_DownloadRecordingsMixed", "BM_DownloadTreeFloorMixed")
      pair("mixed card, every output vs the files made again", "BM_DownloadEverythingMixed", "BM_DownloadTreeFloorMixed")
      pair("wave bursts card, user download vs the files made again", "BM_DownloadUserBursts", "BM_DownloadTreeFloorBursts")
      pair("SD card download vs read() of its files", "BM_DownloadCard", "BM_ReadCardOnly")
      pair("horseshoe scan vs walk+read() of the tree", "BM_HorseshoeScan", "BM_HorseshoeReadTree")
      pair("download ZC and ZCA recordings vs read()", "BM_DownloadRecordings", "BM_DownloadReadFloor")
      for (n in peak)
        printf "%-44s %10.1f MiB %10.1f MiB %6.2fx\n", "peak memory showing a file near 2^25 bytes", peak[n], file[n], peak[n] / file[n]
      for (n in ppeak)
        printf "%-44s %10.1f MiB %10.1f MiB %6.3fx\n", "peak memory, " n " (vs its WAV)", ppeak[n], input[n], ppeak[n] / input[n]
    }'
fi

if [ -z "$filter" ] || [ "$filter" = paired ]; then
  # Paths whose ratio moves from run to run: ours and its floor run by turns
  # in random order, $QW_ROUNDS rounds (default 5), and each line gives the
  # ratio of every round's pair, min / median / max, beside the median times.
  paired() {  # benchmark program; "label|ours|floor" lines on stdin
    local program=$1 lines names out="$scratch/paired_$1.json"
    lines=$(cat)
    names=$(echo "$lines" | awk -F'|' '{ print $2; print $3 }' | sort -u | paste -sd'|')
    "$build/$program" --benchmark_filter="^($names)(/|\$)" --benchmark_repetitions="${QW_ROUNDS:-5}" \
      --benchmark_enable_random_interleaving=true --benchmark_out="$out" --benchmark_out_format=json \
      >/dev/null 2>"$out.log" || cat "$out.log" >&2
    echo "$lines" | awk -F'|' -v json="$out" '
      function value(line) { sub(/^[^:]*: */, "", line); sub(/,$/, "", line); gsub(/"/, "", line); return line }
      function sorted(a, n,   i, j, x) { for (i = 2; i <= n; ++i) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; --j) a[j + 1] = a[j]; a[j + 1] = x } }
      BEGIN {
        while ((getline line < json) > 0) {
          if (line ~ /"name":/) { name = value(line); sub(/\/.*/, "", name); failed = 0 }
          if (line ~ /"error_occurred": *true/) failed = 1
          if (line ~ /"run_type":/) kind = value(line)
          if (line ~ /"repetition_index":/) round = value(line) + 0
          if (line ~ /"time_unit":/) u[name] = value(line)
          if (line ~ /"real_time":/ && kind == "iteration") { if (!failed) t[name, round] = value(line) + 0; if (round + 1 > rounds[name]) rounds[name] = round + 1 }
        }
      }
      {
        n = 0
        for (i = 0; i < rounds[$2] && i < rounds[$3]; ++i)
          if (t[$2, i] > 0 && t[$3, i] > 0) { ++n; r[n] = t[$2, i] / t[$3, i]; a[n] = t[$2, i]; b[n] = t[$3, i] }
        # No round in which both ran (one skipped itself): no ratio.
        if (n == 0) { printf "%-50s skipped\n", $1; next }
        sorted(r, n); sorted(a, n); sorted(b, n)
        m = int((n + 1) / 2)
        printf "%-50s %9.3f %-2s %9.3f %-2s %6.2fx %6.2fx %6.2fx\n", $1, a[m], u[$2], b[m], u[$3], r[1], r[m], r[n]
      }'
  }
  echo
  echo "== paired rounds (ours and floor by turns; median times, ratio min / median / max)"
  printf "%-50s %12s %12s %7s %7s %7s\n" "path (ours vs floor)" "ours" "floor" "min" "median" "max"
  paired bench_zc_load <<'LINES'
ZC load+decode, best level vs read loop|BM_LoadAndDecode|BM_ReadBytesOnly
ZC load+decode, AVX2 vs read loop|BM_LoadAndDecodeAvx2|BM_ReadBytesOnly
ZC view load (in place) vs read loop|BM_LoadPoints|BM_ReadBytesOnly
LINES
  paired bench_filter_engine <<'LINES'
filter engine, built-in 3 vs frequencies|BM_BuiltinFilter|BM_DotFrequenciesOnly
filter engine, built-in 3, dot by dot|BM_BuiltinFilterDotByDot|BM_DotFrequenciesOnly
filter engine, filter file vs frequencies|BM_FilterFile|BM_DotFrequenciesOnly
filter engine, file, long calls vs freq.|BM_FilterFileLongCalls|BM_DotFrequenciesOnly
LINES
  paired bench_paint_vr <<'LINES'
PaintPass vs QPainter::drawPoints|BM_PaintPass|BM_PlainDrawPoints
PaintPass vs fill + one store per dot|BM_PaintPass|BM_PlainFillAndStores
QPainter::drawPoints vs fill + one store per dot|BM_PlainDrawPoints|BM_PlainFillAndStores
LINES
  paired bench_zca_read <<'LINES'
ZCA records in blocks, best level vs read() 64 KB|BM_ZcaReadRecordsBulk|BM_PlainRead
ZCA records in blocks, AVX2 vs read() in 64 KB|BM_ZcaReadRecordsBulkAvx2|BM_PlainRead
ZCA records in blocks, plain vs read() in 64 KB|BM_ZcaReadRecordsBulkPlain|BM_PlainRead
ZCA columns, best level vs read() in 64 KB|BM_ZcaReadColumns|BM_PlainRead
ZCA columns, AVX2 vs read() in 64 KB|BM_ZcaReadColumnsAvx2|BM_PlainRead
ZCA columns, plain vs read() in 64 KB|BM_ZcaReadColumnsPlain|BM_PlainRead
read() + AVX2 column decoder alone vs read()|BM_PlainReadVectorColumnsAvx2|BM_PlainRead
ZCA columns, AVX2 vs records located+stored|BM_ZcaReadColumnsAvx2|BM_PlainLocateAndStoreColumns
LINES
  paired bench_zca_map <<'LINES'
activity map (log scale) vs the column reader|BM_GenerateMap|BM_MapPassColumnReaderOnly
activity map (linear scale) vs the column reader|BM_GenerateMapLinear|BM_MapPassColumnReaderOnly
activity map, AVX2 vs the column reader, AVX2|BM_GenerateMapAvx2|BM_MapPassColumnReaderAvx2
activity map from 2 kHz vs the column reader|BM_GenerateMapWide|BM_MapPassColumnReaderOnly
activity map from 2 kHz, AVX2 vs the column reader, AVX2|BM_GenerateMapWideAvx2|BM_MapPassColumnReaderAvx2
LINES
  # sox comes with scripts/install-deps.sh (the WAV tests compare with it);
  # without it these pairs have no floor.
  command -v sox >/dev/null || echo "(sox is not installed: the WAV-to-ZC pairs against sox -n stat are left out)"
  paired bench_wav_to_zc <<'LINES'
WAV to ZC, one 128 MiB file vs sox -n stat|BM_WavToZcOneFile|BM_WavSoxStat
WAV to ZC, 128 MiB, whole process vs sox -n stat|BM_WavToZcOneFileProcess|BM_WavSoxStat
LINES
  paired bench_batch_scan <<'LINES'
batch scan, 10,000 files, built-in 3, one thread vs read+write+sync|BM_ScanBuiltinFilter|BM_ReadTreeWriteOutputs
batch scan, 10,000 files, built-in 3, one thread, AVX2 vs the same|BM_ScanBuiltinFilterAvx2|BM_ReadTreeWriteOutputs
LINES
  # The same at a season's count of files, where a cost that grows faster
  # than the files would show.
  QW_BENCH_SCAN_FILES=40000 paired bench_batch_scan <<'LINES'
batch scan, 40,000 files, built-in 3, one thread vs read+write+sync|BM_ScanBuiltinFilter|BM_ReadTreeWriteOutputs
batch scan, 40,000 files, built-in 3, one thread, AVX2 vs the same|BM_ScanBuiltinFilterAvx2|BM_ReadTreeWriteOutputs
LINES
  paired bench_card_download <<'LINES'
download both passes vs read() (dd bs=1M)|BM_DownloadPasses|BM_DownloadReadFloor
whole download vs cp of the image|BM_DownloadWhole|BM_DownloadCpFloor
whole download vs cp + sync of the image|BM_DownloadWhole|BM_DownloadCpSyncFloor
download card copy vs cp + sync of the image|BM_DownloadCopy|BM_DownloadCpSyncFloor
card of nights, both passes vs read() (dd bs=1M)|BM_DownloadPassesNights|BM_DownloadReadFloorNights
card of nights, both passes, AVX2 vs read()|BM_DownloadPassesNightsAvx2|BM_DownloadReadFloorNights
card of nights, passes without status file vs read()|BM_DownloadPassesNightsNoStatus|BM_DownloadReadFloorNights
card of nights, whole download vs cp of the image|BM_DownloadWholeNights|BM_DownloadCpFloorNights
card of nights, whole download, AVX2 vs cp|BM_DownloadWholeNightsAvx2|BM_DownloadCpFloorNights
download both passes vs dd as a process|BM_DownloadPasses|BM_DownloadDdFloor
card of nights, both passes vs dd as a process|BM_DownloadPassesNights|BM_DownloadDdFloorNights
card of nights, both passes, AVX2 vs dd as a process|BM_DownloadPassesNightsAvx2|BM_DownloadDdFloorNights
mixed card, both passes vs read() (dd bs=1M)|BM_DownloadPassesMixed|BM_DownloadReadFloorMixed
mixed card, both passes, AVX2 vs read()|BM_DownloadPassesMixedAvx2|BM_DownloadReadFloorMixed
mixed card, both passes vs dd as a process|BM_DownloadPassesMixed|BM_DownloadDdFloorMixed
mixed card, both passes, AVX2 vs dd as a process|BM_DownloadPassesMixedAvx2|BM_DownloadDdFloorMixed
mixed card, whole download vs cp of the image|BM_DownloadWholeMixed|BM_DownloadCpFloorMixed
mixed card, whole download, AVX2 vs cp|BM_DownloadWholeMixedAvx2|BM_DownloadCpFloorMixed
mixed card, whole download vs cp + sync of the image|BM_DownloadWholeMixed|BM_DownloadCpSyncFloorMixed
LINES
  # The recordings make a file a bat pass (about 190,000 on the 256 MB
  # card, minutes a round to make and remove): their rounds take a 32 MB
  # card of the same mix.
  QW_DOWNLOAD_BENCH_MB=32 paired bench_card_download <<'LINES'
mixed card of 32 MB, the recordings vs their files made again|BM_DownloadRecordingsMixed|BM_DownloadTreeFloorMixed
mixed card of 32 MB, every output vs the same files made again|BM_DownloadEverythingMixed|BM_DownloadTreeFloorMixed
mixed card of 32 MB, every output vs cp of the card|BM_DownloadEverythingMixed|BM_DownloadCpFloorMixed
card of wave bursts, 32 MB, user download vs the same files made again|BM_DownloadUserBursts|BM_DownloadTreeFloorBursts
LINES
fi

if [ -z "$filter" ] || [ "$filter" = whole ]; then
  # Whole processes: the median of three runs each, warm cache.
  ms() {
    for _ in 1 2 3; do
      local start end
      start=$(date +%s%N)
      "$@" >/dev/null
      end=$(date +%s%N)
      echo $(((end - start) / 1000000))
    done | sort -n | sed -n 2p
  }
  side() {  # label, ours (ms), floor label, floor (ms)
    awk -v l="$1" -v a="$2" -v fl="$3" -v b="$4" \
      'BEGIN { printf "%-44s %7d ms  %-22s %7d ms %6.2fx\n", l, a, fl, b, (b > 0 ? a / b : 0) }'
  }
  scan="$build/zc_scan"
  echo
  echo "== whole processes (median of 3; cat reads in 128 KB pieces)"
  mkdir "$scratch/zc"
  "$scan" make "$scratch/zc" 10000 >"$scratch/list.txt"
  printf 'smooth= 64\r\nuseFmax= 1\r\nminFmax= 70000000\r\n' >"$scratch/high.vrf"
  "$scan" make-zca "$scratch/big.zca" 500
  cat_ms=$(ms sh -c "xargs cat <'$scratch/list.txt'")
  read_ms=$(ms "$scan" read "$scratch/list.txt")
  side "zc_scan read, 10,000 ZC files" "$read_ms" "cat" "$cat_ms"
  side "zc_scan load (ViretaFile)" "$(ms "$scan" load "$scratch/list.txt")" "zc_scan read" "$read_ms"
  side "zc_scan vyr (vyrFile)" "$(ms "$scan" vyr "$scratch/list.txt")" "zc_scan read" "$read_ms"
  head -2000 "$scratch/list.txt" >"$scratch/list2k.txt"
  read2k_ms=$(ms "$scan" read "$scratch/list2k.txt")
  side "zc_scan filter Builtin 3, 2,000 files" "$(ms "$scan" filter "Builtin 3" "$scratch/list2k.txt")" \
    "zc_scan read" "$read2k_ms"
  side "zc_scan filter high.vrf, 2,000 files" "$(ms "$scan" filter "$scratch/high.vrf" "$scratch/list2k.txt")" \
    "zc_scan read" "$read2k_ms"
  side "zc_scan zca, 500 MB" "$(ms "$scan" zca "$scratch/big.zca")" "cat" "$(ms cat "$scratch/big.zca")"
fi
