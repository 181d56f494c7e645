#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the libFuzzer targets of tests/fuzz, each for a given time, and prints what each did.
#
#   tools/fuzz.sh [-t SECONDS] [-b BUILD_DIR] [-w WORK_DIR] [-p] [-n] [TARGET...]
#
#   -t SECONDS   time per target (default 60)
#   -b BUILD_DIR a build configured with CC=clang CXX=clang++ -DTALLYBOX_FUZZ=ON
#                (default build-fuzz; configured here when it is missing, and the targets
#                brought up to date)
#   -w WORK_DIR  where the growing corpora, logs and crash inputs go (default BUILD_DIR/fuzz-work)
#   -p           run the targets at the same time instead of one after the other
#   -n           build nothing: run the targets as they are (the smoke tests, run by ctest)
#   TARGET       config, callers, history, binkd, reports (default: all five)
#
# Each target starts from the committed seeds in tests/fuzz/seeds/TARGET and keeps what it
# finds in WORK_DIR/corpus/TARGET. A crash, leak or sanitizer report leaves its input as
# WORK_DIR/TARGET-crash-... and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
seconds=60
build=build-fuzz
work=
parallel=0
build_first=1
while getopts "t:b:w:pn" option; do
  case $option in
    t) seconds=$OPTARG ;;
    b) build=$OPTARG ;;
    w) work=$OPTARG ;;
    p) parallel=1 ;;
    n) build_first=0 ;;
    *) sed -n '2,18p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(config callers history binkd reports)
work=${work:-$build/fuzz-work}

if [ $build_first -eq 1 ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTALLYBOX_FUZZ=ON -DTALLYBOX_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" --target tallybox_fuzz_targets
fi
mkdir -p "$work"
# The targets write their inputs as files on every run: shared memory when there is some.
scratch_base=/dev/shm
[ -d "$scratch_base" ] && [ -w "$scratch_base" ] || scratch_base=$work
scratch=$(mktemp -d "$scratch_base/tallybox-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# halt_on_error and abort_on_error make every sanitizer report a crash that libFuzzer keeps.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:abort_on_error=1}

run_one() {
  local name=$1
  local binary=$build/tests/fuzz/fuzz_$name
  local corpus=$work/corpus/$name
  local log=$work/$name.log
  mkdir -p "$corpus"
  local seeds=()
  [ -d "$source_dir/tests/fuzz/seeds/$name" ] && seeds=("$source_dir/tests/fuzz/seeds/$name")
  # Room for a few dozen records; the report target's input holds a whole board.
  local max_len=8192
  [ "$name" = reports ] && max_len=32768
  local start end status=0
  start=$(date +%s)
  TALLYBOX_FUZZ_TMPDIR=$scratch "$binary" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 \
    -max_len="$max_len" -artifact_prefix="$work/$name-" "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  end=$(date +%s)
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  printf '%-8s %s: %s executions in %s s, corpus %s files\n' "$name" \
    "$([ $status -eq 0 ] && echo ok || echo "FAILED (exit $status, see $log)")" \
    "${runs:-?}" "$((end - start))" "$(find "$corpus" -type f | wc -l)"
  if [ $status -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|check failed|Test unit written' "$log" | head -n 20 >&2 || true
  fi
  return $status
}

failed=0
if [ $parallel -eq 1 ]; then
  pids=()
  for name in "${targets[@]}"; do
    run_one "$name" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
else
  for name in "${targets[@]}"; do run_one "$name" || failed=1; done
fi
exit $failed
