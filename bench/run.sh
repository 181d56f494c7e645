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
# BENCH_VARIANTS: boards beside each board, timed in each round right after its plain run, with
#   their ratio to it as for BENCH_WEB: "callers=N" (N callers today in LASTCALL.BBS instead of
#   12), "today=N" (N of today's calls in each history file instead of 500); several are
#   separated by blanks, such as "callers=100000 today=10000" (default: none).
# BENCH_FLOOR: 1 also times, in each alternating round right after the plain run, bench_floor:
#   the least a run must do on the disk (the board's four input files read through, and report
#   files of the sizes of this run's committed in a folder beside the board with the syncs,
#   links, renames and removals of the run's commit), with its ratio to the plain run and to
#   `cat` (default: not timed). With BENCH_WEB=1 as well, also the same with the web files: a
#   second folder with files of the sizes of tallybox.html and tallybox.json, with its ratio to
#   the plain floor (the least that the web files add). With BENCH_VARIANTS, the same for each
#   variant board (its inputs, its report files' sizes), with its ratio to the plain run.
# BENCH_CPUS: the CPU cases each board is timed in, both commands alike: "all" (as started),
#   N (pinned by taskset to the first N CPUs the script may use), qN (in a control group of its
#   own whose CPU quota is N CPUs: cgroup v2's cpu.max, else v1's cfs quota; needs root, and is
#   left out with a message where no group can be made); default "all", such as "all 2 1 q1".
#
# Before each board's warm runs the script tells how the page cache holds its history files
# (bench_folios: the share of the sampled pages in large folios, as /proc/kpageflags tells it to
# root): `cat` itself reads a file of 4 KiB pages markedly slower than one of large folios, so a
# warm ratio means little without it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-bench
runs=${BENCH_RUNS:-11}
boards=${BENCH_BOARDS:-$build/boards}
sizes=${BENCH_SIZES:-"5000000 10000"}
layouts=${BENCH_LAYOUTS:-"frontdoor binkd"}
web=${BENCH_WEB:-0}
floor=${BENCH_FLOOR:-0}
variants=${BENCH_VARIANTS:-}
cpu_cases=${BENCH_CPUS:-all}
today_calls=500

echo "Building Release in $build ..." >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTALLYBOX_TESTS=OFF -DTALLYBOX_BENCH=ON >/dev/null
cmake --build "$build" --target tallybox make_board bench_measure bench_evict bench_folios \
  bench_floor >/dev/null

tallybox=$build/tallybox
make_board=$build/tools/make_board
measure=$build/bench/bench_measure
evict=$build/bench/bench_evict
folios=$build/bench/bench_folios
floor_tool=$build/bench/bench_floor

# The CPUs the script may use, one per line, for the pinned cases.
allowed_cpus=$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ if (NF == 2) for (c = $1; c <= $2; ++c) print c; else print $1 }')
# A control group with a CPU quota of N CPUs, for the qN cases; its directory, or nothing.
cgroup_dirs=()
cleanup() { for dir in "${cgroup_dirs[@]}"; do rmdir "$dir" 2>/dev/null || true; done; }
trap cleanup EXIT
make_cgroup() {
  local cpus=$1 dir
  if [ -f /sys/fs/cgroup/cgroup.controllers ] && grep -qw cpu /sys/fs/cgroup/cgroup.controllers; then
    dir=/sys/fs/cgroup/tallybox-bench-$$-q$cpus
    [ -d "$dir" ] && { echo "$dir"; return 0; }
    mkdir "$dir" 2>/dev/null && echo "$((cpus * 100000)) 100000" >"$dir/cpu.max" 2>/dev/null ||
      { rmdir "$dir" 2>/dev/null; return 0; }
  elif [ -d /sys/fs/cgroup/cpu ]; then
    dir=/sys/fs/cgroup/cpu/tallybox-bench-$$-q$cpus
    [ -d "$dir" ] && { echo "$dir"; return 0; }
    mkdir "$dir" 2>/dev/null && echo 100000 >"$dir/cpu.cfs_period_us" &&
      echo "$((cpus * 100000))" >"$dir/cpu.cfs_quota_us" 2>/dev/null ||
      { rmdir "$dir" 2>/dev/null; return 0; }
  else
    return 0
  fi
  echo "$dir"
}
# The command that starts the timer in the CPU case: pinned, in the group, or as it is.
in_case=()
set_case() {
  case $1 in
    all) in_case=() ;;
    q*)
      local dir
      dir=$(make_cgroup "${1#q}")
      [ -n "$dir" ] || return 1
      cgroup_dirs+=("$dir")
      in_case=(sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$dir") ;;
    *) in_case=(taskset -c "$(head -n "$1" <<<"$allowed_cpus" | paste -sd, -)") ;;
  esac
}

# One timed run of a command (a run_* function and its arguments), the board's files dropped from
# the page cache first in the cold case: sets run_seconds and run_kib, and ends the script with a
# message when the command fails.
timed() {
  local what=$1 code
  shift
  if [ "$cache" = cold ]; then "$evict" $board_files; fi
  read -r run_seconds run_kib code < <("$@")
  [ "$code" -eq 0 ] || { echo "$what ended with exit code $code" >&2; exit 1; }
}
# a / b to three places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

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
  ra=$(sed -n 's/^RA=//p' <<<"$env_lines")
  tallysys=$(sed -n 's/^TALLYSYS=//p' <<<"$env_lines")
  # Each variant: a board of its own, made alike but for the variant's number.
  variant_ra=() variant_tallysys=() variant_boards=() board_variants=()
  for variant in $variants; do
    if [[ $variant == today=* ]] && ((${variant#today=} >= records)); then
      echo "Variant $variant left out on the board of $records records per file" >&2
      continue
    fi
    board_variants+=("$variant")
    variant_board=$board-$variant
    variant_boards+=("$variant_board")
    rm -rf "$variant_board"
    case $variant in
      callers=*) variant_option=(--callers "${variant#callers=}" --today "$today_calls") ;;
      today=*) variant_option=(--today "${variant#today=}") ;;
      *) echo "unknown variant $variant" >&2; exit 1 ;;
    esac
    variant_lines=$("$make_board" --date "$(date +%F)" --history "$records" \
      "${variant_option[@]}" --host-paths "${layout_option[@]}" "$variant_board")
    variant_ra+=("$(sed -n 's/^RA=//p' <<<"$variant_lines")")
    variant_tallysys+=("$(sed -n 's/^TALLYSYS=//p' <<<"$variant_lines")")
  done
  sync
  inbound=$board/FD/INBOUND.HIS
  outbound=$board/FD/OUTBOUND.HIS
  bytes=$(($(stat -c %s "$inbound") + $(stat -c %s "$outbound")))

  run_tallybox() {
    env -i PATH=/usr/bin:/bin RA="$ra" TALLYSYS="$tallysys" TALLYBOX_HISTORY="$layout" \
      "${in_case[@]}" "$measure" "$tallybox" x
  }
  web_dir=$board/www
  run_tallybox_web() {
    env -i PATH=/usr/bin:/bin RA="$ra" TALLYSYS="$tallysys" TALLYBOX_HISTORY="$layout" \
      TALLYBOX_WEB_DIR="$web_dir" "${in_case[@]}" "$measure" "$tallybox" x
  }
  run_variant() {
    env -i PATH=/usr/bin:/bin RA="${variant_ra[$1]}" TALLYSYS="${variant_tallysys[$1]}" \
      TALLYBOX_HISTORY="$layout" "${in_case[@]}" "$measure" "$tallybox" x
  }
  if [ "$web" = 1 ]; then
    mkdir -p "$web_dir"
    read -r _ _ code < <(run_tallybox_web)
    [ "$code" -eq 0 ] && [ -s "$web_dir/tallybox.html" ] ||
      { echo "tallybox with TALLYBOX_WEB_DIR ended with exit code $code" >&2; exit 1; }
  fi
  run_cat() { "${in_case[@]}" "$measure" cat "$inbound" "$outbound"; }
  floor_dir=$board/floor
  run_floor() {
    "${in_case[@]}" "$measure" "$floor_tool" "$floor_dir" "${floor_files[@]}" -- \
      "$ra/CONFIG.RA" "$ra/LASTCALL.BBS" "$inbound" "$outbound"
  }
  run_variant_floor() {
    local variant_board=${variant_boards[$1]} files
    read -ra files <<<"${variant_floor_files[$1]}"
    "${in_case[@]}" "$measure" "$floor_tool" "$variant_board/floor" "${files[@]}" -- \
      "${variant_ra[$1]}/CONFIG.RA" "${variant_ra[$1]}/LASTCALL.BBS" \
      "${variant_tallysys[$1]}/INBOUND.HIS" "${variant_tallysys[$1]}/OUTBOUND.HIS"
  }
  run_floor_web() {
    "${in_case[@]}" "$measure" "$floor_tool" "$floor_dir" "${floor_files[@]}" \
      "$floor_dir/www" "${floor_web_files[@]}" -- \
      "$ra/CONFIG.RA" "$ra/LASTCALL.BBS" "$inbound" "$outbound"
  }

  # Warm-up, and a check that the run is a complete one that lists today's calls.
  read -r _ _ code < <(run_tallybox)
  if [ "$code" -ne 0 ]; then
    echo "tallybox ended with exit code $code on $board:" >&2
    env -i PATH=/usr/bin:/bin RA="$ra" TALLYSYS="$tallysys" TALLYBOX_HISTORY="$layout" \
      "$tallybox" x </dev/null || true
    exit 1
  fi
  [ -s "$board/RA/TXT/TALLYBOX.ASC" ] || { echo "tallybox wrote no report" >&2; exit 1; }
  if [ "$floor" = 1 ]; then
    mkdir -p "$floor_dir"
    floor_files=()
    for report in "$board"/RA/TXT/TALLYBOX.ASC "$board"/RA/TXT/TALLYBOX.ANS; do
      floor_files+=("$(basename "$report")=$(stat -c %s "$report")")
    done
    read -r _ _ code < <(run_floor)
    [ "$code" -eq 0 ] || { echo "bench_floor ended with exit code $code" >&2; exit 1; }
    if [ "$web" = 1 ]; then
      mkdir -p "$floor_dir/www"
      floor_web_files=()
      for report in "$web_dir"/tallybox.html "$web_dir"/tallybox.json; do
        floor_web_files+=("$(basename "$report")=$(stat -c %s "$report")")
      done
      read -r _ _ code < <(run_floor_web)
      [ "$code" -eq 0 ] || { echo "bench_floor ended with exit code $code" >&2; exit 1; }
    fi
  fi
  variant_floor_files=()
  for v in "${!variant_ra[@]}"; do
    read -r _ _ code < <(run_variant "$v")
    [ "$code" -eq 0 ] || { echo "tallybox ended with exit code $code on a variant" >&2; exit 1; }
    if [ "$floor" = 1 ]; then
      mkdir -p "${variant_boards[v]}/floor"
      variant_floor_files[v]=""
      for report in "${variant_ra[v]}"/TXT/TALLYBOX.ASC "${variant_ra[v]}"/TXT/TALLYBOX.ANS; do
        variant_floor_files[v]+="$(basename "$report")=$(stat -c %s "$report") "
      done
      read -r _ _ code < <(run_variant_floor "$v")
      [ "$code" -eq 0 ] || { echo "bench_floor ended with exit code $code on a variant" >&2; exit 1; }
    fi
  done
  run_cat >/dev/null

  board_files=$(find "$board" "${variant_boards[@]}" -type f)
  for cpu_case in $cpu_cases; do
  if ! set_case "$cpu_case"; then
    echo
    echo "CPU case $cpu_case left out: no control group with a CPU quota could be made"
    continue
  fi
  for cache in warm cold; do
    [ "$cache" = warm ] && "$folios" "$inbound" "$outbound" | sed 's/^/  page cache: /'
    tallybox_times=() cat_times=() ratios=() peak_kib=0 cat_peak_kib=0 web_times=() web_ratios=()
    floor_times=() floor_ratios=() floor_cat_ratios=() floor_web_times=() floor_web_ratios=()
    variant_times=() variant_ratios=()
    variant_floor_ratios=()
    for v in "${!variant_ra[@]}"; do
      variant_times[v]="" variant_ratios[v]="" variant_floor_ratios[v]=""
    done
    for ((i = 0; i < runs; i++)); do
      timed tallybox run_tallybox
      t_seconds=$run_seconds
      tallybox_times+=("$t_seconds")
      ((run_kib > peak_kib)) && peak_kib=$run_kib
      if [ "$web" = 1 ]; then
        timed "tallybox (web)" run_tallybox_web
        web_times+=("$run_seconds")
        web_ratios+=("$(ratio "$run_seconds" "$t_seconds")")
      fi
      if [ "$floor" = 1 ]; then
        timed bench_floor run_floor
        f_seconds=$run_seconds
        floor_times+=("$f_seconds")
        floor_ratios+=("$(ratio "$t_seconds" "$f_seconds")")
        if [ "$web" = 1 ]; then
          timed bench_floor run_floor_web
          floor_web_times+=("$run_seconds")
          floor_web_ratios+=("$(ratio "$run_seconds" "$f_seconds")")
        fi
      fi
      for v in "${!variant_ra[@]}"; do
        timed "tallybox (variant)" run_variant "$v"
        variant_times[v]+="$run_seconds "
        variant_ratios[v]+="$(ratio "$run_seconds" "$t_seconds") "
        if [ "$floor" = 1 ]; then
          timed "bench_floor (variant)" run_variant_floor "$v"
          variant_floor_ratios[v]+="$(ratio "$run_seconds" "$t_seconds") "
        fi
      done
      timed cat run_cat
      cat_times+=("$run_seconds")
      ((run_kib > cat_peak_kib)) && cat_peak_kib=$run_kib
      ratios+=("$(ratio "$t_seconds" "$run_seconds")")
      [ "$floor" = 1 ] && floor_cat_ratios+=("$(ratio "$f_seconds" "$run_seconds")")
    done
    tallybox_median=$(printf '%s\n' "${tallybox_times[@]}" | median)
    cat_median=$(printf '%s\n' "${cat_times[@]}" | median)
    range() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'; }

    echo
    echo "Board: $records records per history file ($layout), $today_calls of them today's;" \
      "$bytes bytes of history ($(awk -v b="$bytes" 'BEGIN { printf "%.1f MiB", b / 1048576 }')), $cache cache," \
      "CPUs: $cpu_case; load average $(cut -d' ' -f1-3 /proc/loadavg)"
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
    if [ "$floor" = 1 ]; then
      floor_median=$(printf '%s\n' "${floor_times[@]}" | median)
      awk -v f="$floor_median" -v t="$tallybox_median" -v c="$cat_median" 'BEGIN {
        printf "  bench_floor (the disk work a run cannot save): median %8.4f s, %.3f times cat;" \
          " tallybox x %.3f times it\n", f, f / c, t / f }'
      echo "  ratio of each floor/cat pair: median $(printf '%s\n' "${floor_cat_ratios[@]}" | median), range $(printf '%s\n' "${floor_cat_ratios[@]}" | range)"
      echo "  ratio of each plain/floor pair: median $(printf '%s\n' "${floor_ratios[@]}" | median), range $(printf '%s\n' "${floor_ratios[@]}" | range)"
      echo "  floor runs:    ${floor_times[*]}"
      if [ "$web" = 1 ]; then
        floor_web_median=$(printf '%s\n' "${floor_web_times[@]}" | median)
        awk -v w="$floor_web_median" -v f="$floor_median" 'BEGIN {
          printf "  bench_floor with the web files: median %8.4f s, %.3f times the plain floor\n", w, w / f }'
        echo "  ratio of each web floor/floor pair: median $(printf '%s\n' "${floor_web_ratios[@]}" | median), range $(printf '%s\n' "${floor_web_ratios[@]}" | range)"
        echo "  web floor runs: ${floor_web_times[*]}"
      fi
    fi
    v=0
    for variant in "${board_variants[@]}"; do
      variant_median=$(tr ' ' '\n' <<<"${variant_times[v]}" | grep . | median)
      awk -v w="$variant_median" -v t="$tallybox_median" -v name="$variant" 'BEGIN {
        printf "  tallybox x on the board of %s: median %8.4f s, %.3f times the plain run\n", name, w, w / t }'
      echo "  ratio of each $variant/plain pair: median $(tr ' ' '\n' <<<"${variant_ratios[v]}" | grep . | median)," \
        "range $(tr ' ' '\n' <<<"${variant_ratios[v]}" | grep . | range)"
      if [ "$floor" = 1 ]; then
        echo "  ratio of each $variant floor/plain run pair (the least the variant's run costs):" \
          "median $(tr ' ' '\n' <<<"${variant_floor_ratios[v]}" | grep . | median)," \
          "range $(tr ' ' '\n' <<<"${variant_floor_ratios[v]}" | grep . | range)"
      fi
      v=$((v + 1))
    done
    echo "  cat runs:      ${cat_times[*]}"
  done
  done
done
done
