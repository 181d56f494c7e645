#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Long mail histories at the speed of the disk.
#
# Builds Release (build-bench), makes a sample board whose INBOUND.HIS and OUTBOUND.HIS hold
# 5 million records each (about 1 GB in all), 500 of them today's, and times, alternating, a
# quiet `tallybox x` run on it and `cat` of the two history files to /dev/null (the cost of
# reading the bytes at all), with warm caches. Prints the median of each, their ratio and
# tallybox's peak resident memory; then the same for a board of 10 000 records per file,
# which shows the start-up cost. Each board is timed warm and then cold: before every cold run
# of either command the board's files (not the whole system's cache) are dropped from the page
# cache with posix_fadvise(POSIX_FADV_DONTNEED) (bench_evict). The spread is the range of the
# times and of the ratios of each alternating pair. Each board is made twice: with FrontDoor's
# history files (102-byte records) and with binkd's (116-byte records, TALLYBOX_HISTORY=binkd),
# the same calls.
#
#   bench/run.sh               BENCH_RUNS=15 bench/run.sh
#
# BENCH_RUNS: timed runs of each command per board (default 11).
# BENCH_BOARDS: where the boards are made (default build-bench/boards; about 1 GB).
# BENCH_SIZES: records per history file, one board each (default "5000000 10000").
# BENCH_LAYOUTS: the history layouts, one board each per size (default "frontdoor binkd").
# BENCH_WEB: 1 also times, in each alternating round right after the plain run, the same run
#   with TALLYBOX_WEB_DIR set (a web directory beside the board), and prints its median, its
#   ratio to the plain run's and the range of that ratio over the pairs (default: not timed).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-bench
runs=${BENCH_RUNS:-11}
boards=${BENCH_BOARDS:-$build/boards}
sizes=${BENCH_SIZES:-"5000000 10000"}
layouts=${BENCH_LAYOUTS:-"frontdoor binkd"}
web=${BENCH_WEB:-0}
today_calls=500

echo "Building Release in $build ..." >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTALLYBOX_TESTS=OFF -DTALLYBOX_BENCH=ON >/dev/null
cmake --build "$build" --target tallybox make_board bench_measure bench_evict >/dev/null

tallybox=$build/tallybox
make_board=$build/tools/make_board
measure=$build/bench/bench_measure
evict=$build/bench/bench_evict

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2];
                                       else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
echo "Machine: $(nproc) CPUs, ${cpu:-unknown CPU}, $(uname -sr)"
echo "Runs: $runs of each command per board, alternating, after one warm-up run of each"

for records in $sizes; do
for layout in $layouts; do
  board=$boards/$records-$layout
  rm -rf "$board"
  mkdir -p "$boards"
  echo "Making a board of $records records per history file ($layout) in $board ..." >&2
  layout_option=()
  [ "$layout" = binkd ] && layout_option=(--binkd)
  # The board is made for today: the date tallybox reads from the host, in the host's zone.
  env_lines=$("$make_board" --date "$(date +%F)" --history "$records" --today "$today_calls" \
    --host-paths "${layout_option[@]}" "$board")
  sync
  ra=$(sed -n 's/^RA=//p' <<<"$env_lines")
  tallysys=$(sed -n 's/^TALLYSYS=//p' <<<"$env_lines")
  inbound=$board/FD/INBOUND.HIS
  outbound=$board/FD/OUTBOUND.HIS
  bytes=$(($(stat -c %s "$inbound") + $(stat -c %s "$outbound")))

  run_tallybox() {
    env -i PATH=/usr/bin:/bin RA="$ra" TALLYSYS="$tallysys" TALLYBOX_HISTORY="$layout" \
      "$measure" "$tallybox" x
  }
  web_dir=$board/www
  run_tallybox_web() {
    env -i PATH=/usr/bin:/bin RA="$ra" TALLYSYS="$tallysys" TALLYBOX_HISTORY="$layout" \
      TALLYBOX_WEB_DIR="$web_dir" "$measure" "$tallybox" x
  }
  if [ "$web" = 1 ]; then
    mkdir -p "$web_dir"
    read -r _ _ code < <(run_tallybox_web)
    [ "$code" -eq 0 ] && [ -s "$web_dir/tallybox.html" ] ||
      { echo "tallybox with TALLYBOX_WEB_DIR ended with exit code $code" >&2; exit 1; }
  fi
  run_cat() { "$measure" cat "$inbound" "$outbound"; }

  # Warm-up, and a check that the run is a complete one that lists today's calls.
  read -r _ _ code < <(run_tallybox)
  if [ "$code" -ne 0 ]; then
    echo "tallybox ended with exit code $code on $board:" >&2
    env -i PATH=/usr/bin:/bin RA="$ra" TALLYSYS="$tallysys" TALLYBOX_HISTORY="$layout" \
      "$tallybox" x </dev/null || true
    exit 1
  fi
  [ -s "$board/RA/TXT/TALLYBOX.ASC" ] || { echo "tallybox wrote no report" >&2; exit 1; }
  run_cat >/dev/null

  board_files=$(find "$board" -type f)
  for cache in warm cold; do
    tallybox_times=() cat_times=() ratios=() peak_kib=0 cat_peak_kib=0 web_times=() web_ratios=()
    for ((i = 0; i < runs; i++)); do
      [ "$cache" = cold ] && "$evict" $board_files
      read -r t_seconds kib code < <(run_tallybox)
      [ "$code" -eq 0 ] || { echo "tallybox ended with exit code $code" >&2; exit 1; }
      tallybox_times+=("$t_seconds")
      ((kib > peak_kib)) && peak_kib=$kib
      if [ "$web" = 1 ]; then
        [ "$cache" = cold ] && "$evict" $board_files
        read -r w_seconds _ code < <(run_tallybox_web)
        [ "$code" -eq 0 ] || { echo "tallybox (web) ended with exit code $code" >&2; exit 1; }
        web_times+=("$w_seconds")
        web_ratios+=("$(awk -v w="$w_seconds" -v t="$t_seconds" 'BEGIN { printf "%.3f", w / t }')")
      fi
      [ "$cache" = cold ] && "$evict" $board_files
      read -r c_seconds kib code < <(run_cat)
      [ "$code" -eq 0 ] || { echo "cat ended with exit code $code" >&2; exit 1; }
      cat_times+=("$c_seconds")
      ((kib > cat_peak_kib)) && cat_peak_kib=$kib
      ratios+=("$(awk -v t="$t_seconds" -v c="$c_seconds" 'BEGIN { printf "%.3f", t / c }')")
    done
    tallybox_median=$(printf '%s\n' "${tallybox_times[@]}" | median)
    cat_median=$(printf '%s\n' "${cat_times[@]}" | median)
    range() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'; }

    echo
    echo "Board: $records records per history file ($layout), $today_calls of them today's;" \
      "$bytes bytes of history ($(awk -v b="$bytes" 'BEGIN { printf "%.1f MiB", b / 1048576 }')), $cache cache"
    awk -v t="$tallybox_median" -v c="$cat_median" -v m="$peak_kib" -v cm="$cat_peak_kib" \
        -v b="$bytes" 'BEGIN {
      printf "  tallybox x : median %8.4f s  (%6.0f MiB/s)  peak RSS %.1f MiB\n", t, b / 1048576 / t, m / 1024
      printf "  cat        : median %8.4f s  (%6.0f MiB/s)  peak RSS %.1f MiB\n", c, b / 1048576 / c, cm / 1024
      printf "  ratio of the medians tallybox / cat: %.3f\n", t / c
    }'
    echo "  ratio of each pair: median $(printf '%s\n' "${ratios[@]}" | median), range $(printf '%s\n' "${ratios[@]}" | range)"
    echo "  tallybox runs: ${tallybox_times[*]}"
    if [ "$web" = 1 ]; then
      web_median=$(printf '%s\n' "${web_times[@]}" | median)
      awk -v w="$web_median" -v t="$tallybox_median" 'BEGIN {
        printf "  tallybox x with TALLYBOX_WEB_DIR: median %8.4f s, %.3f times the plain run\n", w, w / t }'
      echo "  ratio of each web/plain pair: median $(printf '%s\n' "${web_ratios[@]}" | median), range $(printf '%s\n' "${web_ratios[@]}" | range)"
      echo "  web runs:      ${web_times[*]}"
    fi
    echo "  cat runs:      ${cat_times[*]}"
  done
done
done
