#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Soak runs of the input readers beside the board and the mailer changing their files: quiet
# `tallybox x` runs, one after another, while another process packs a history file, appends
# callers or writes CONFIG.RA anew. Each run is checked for its time, its exit code, its reports
# and what it left in the display directory.
#
#   tools/soak_inputs.sh BUILD_DIR [SCENARIO...]
#
# Scenarios (default: all four), each with its number of runs (default 300), overridable:
#   repack-delete  the mailer packs both history files by writing a copy, deleting the file and
#                  renaming the copy in its place (tools/mailer_sim repack-delete), each time a
#                  run lists the mailer's directory: between the run's start-up checks and its
#                  reading, mostly                                   (SOAK_REPACK_DELETE)
#   repack-away    the same, renaming both history files away and back (repack-away)
#                                                                    (SOAK_REPACK_AWAY)
#   callers        RemoteAccess appends callers to LASTCALL.BBS, each in two writes 1 ms apart
#                  (tools/ra_sim callers)                            (SOAK_CALLERS)
#   config         RemoteAccess writes CONFIG.RA anew, cut to nothing then written, in turn
#                  from two versions that differ in the board's name (tools/ra_sim config)
#                                                                    (SOAK_CONFIG)
# A history file is away for up to 40 ms at a time (then back for 60 to 100 ms), a caller or
# CONFIG.RA half written for up to 2 ms (then whole for 60 ms at least): within the readers'
# looks (three, 50 ms apart). A run that took 50 ms or more has looked again ("looked again"). Before
# each run the display directory holds a pair of that run's own; after it, exactly TALLYBOX.ASC
# and TALLYBOX.ANS (and the folder's lock file), which are the right reports byte for byte (the packs change no record; the
# callers page lists Caller 1 to N in order, each row's fields agreeing, N never fewer than the
# run before; the CONFIG.RA runs give the reports of one of the two versions), or, for a run that
# fails, still that run's own pair. Only a pack may fail a run, and only as the program says it
# does: a history file away at the start-up check and its three looks (245, 246) or at every
# later look (run-time error 2). Any other end, a run that takes longer than SOAK_MAX_SECONDS
# (default 10: a hang), leaves anything else beside the pair, or reports what no version of the files holds fails the soak;
# so does a sanitizer report. SOAK_RUNNER runs the binary through a program (wine, with
# SOAK_TALLYBOX naming the Windows build's tallybox.exe).
set -euo pipefail
build=$(cd "${1:?usage: soak_inputs.sh BUILD_DIR [SCENARIO...]}" && pwd)
shift
scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=(repack-delete repack-away callers config)
tallybox=${SOAK_TALLYBOX:-$build/tallybox}
runner=${SOAK_RUNNER:-}
# What wine needs of the environment: its prefix and a home; no debug lines, no .NET dialog.
runner_env=()
[ -n "$runner" ] && runner_env=(HOME="$HOME" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  ${WINEPREFIX:+WINEPREFIX="$WINEPREFIX"})
make_board=$build/tools/make_board
mailer=$build/tools/mailer_sim
ra=$build/tools/ra_sim
max_seconds=${SOAK_MAX_SECONDS:-10}
work=$(mktemp -d)
sims=()
cleanup() {
  local pid
  for pid in "${sims[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# One quiet run on the board of $env_file; its exit code in $code, its time in $ms.
run() {
  local -a env_lines
  mapfile -t env_lines <"$env_file"
  local start
  start=$(date +%s%N)
  set +e
  (cd "$work" && env -i PATH=/usr/bin:/bin "${env_lines[@]}" "${runner_env[@]}" \
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    timeout -k 2 "$max_seconds" $runner "$tallybox" x >"$work/out" 2>"$work/err" </dev/null)
  code=$?
  set -e
  ms=$((($(date +%s%N) - start) / 1000000))
}

# The run's own pair, which a failed run must leave as it is.
own_pair() {
  printf 'pair of run %s\r\n' "$1" >"$txt/TALLYBOX.ASC"
  printf '\033[2Jpair of run %s\r\n' "$1" >"$txt/TALLYBOX.ANS"
}

# True when the callers page of the .ASC lists Caller 1 to N in order, N at least $2, each row's
# name, calls and city agreeing; N is printed.
callers_in_order() {
  LC_ALL=C awk -v least="$2" '
    /^Caller [0-9]+ / {
      n = $2 + 0
      if (n != count + 1 || $7 != substr(n, 1, 4) || $8 != "City" || $9 + 0 != n) bad = 1
      count = n
    }
    /^Total of [0-9]+ call\(s\) today/ && !total { total = $3 + 0 }
    END {
      print count
      exit (bad || total != count || count < least)
    }' "$1"
}

failed=0
for scenario in "${scenarios[@]}"; do
  case $scenario in
    repack-delete) runs=${SOAK_REPACK_DELETE:-300} ;;
    repack-away) runs=${SOAK_REPACK_AWAY:-300} ;;
    callers) runs=${SOAK_CALLERS:-300} ;;
    config) runs=${SOAK_CONFIG:-300} ;;
    *) echo "unknown scenario $scenario" >&2; exit 2 ;;
  esac
  board=$work/$scenario
  callers_option=()
  [ "$scenario" = callers ] && callers_option=(--callers 0)
  env_file=$work/$scenario.env
  make=("$make_board" --date "$(date +%F)" --history 5000 --today 40 --host-paths \
    "${callers_option[@]}")
  "${make[@]}" "$board" >"$env_file"
  txt=$board/RA/TXT
  # The right reports: of the board as made, and of the second CONFIG.RA.
  declare -a expected=()
  if [ "$scenario" = config ]; then
    "${make[@]}" --force --bbs-name "The Rewritten BBS" "$board" >/dev/null
    cp "$board/RA/CONFIG.RA" "$work/config.b"
    "${make[@]}" --force "$board" >/dev/null
    cp "$board/RA/CONFIG.RA" "$work/config.a"
  fi
  for version in a b; do
    [ "$version" = b ] && [ "$scenario" != config ] && continue
    [ "$scenario" = config ] && cp "$work/config.$version" "$board/RA/CONFIG.RA"
    run
    if [ "$code" -ne 0 ]; then
      echo "$scenario: the run before the soak ended with $code: $(cat "$work/out")" >&2
      exit 1
    fi
    cp "$txt/TALLYBOX.ASC" "$work/expected.$version.asc"
    cp "$txt/TALLYBOX.ANS" "$work/expected.$version.ans"
    expected+=("$version")
  done
  case $scenario in
    repack-delete | repack-away)
      for file in INBOUND.HIS OUTBOUND.HIS; do
        "$mailer" "$scenario" --when-listed "$board/FD/$file" >>"$work/sims.log" 2>&1 &
        sims+=($!)
      done
      ;;
    callers)
      "$ra" callers "$board/RA/LASTCALL.BBS" >>"$work/sims.log" 2>&1 &
      sims+=($!)
      ;;
    config)
      "$ra" config "$board/RA/CONFIG.RA" "$work/config.a" "$work/config.b" >>"$work/sims.log" 2>&1 &
      sims+=($!)
      ;;
  esac
  sleep 0.1
  declare -A ends=()
  slowest=0 bad=0 least=0 looked=0 times=()
  for ((i = 0; i < runs; i++)); do
    own_pair "$i"
    run
    ((ms > slowest)) && slowest=$ms
    ((ms >= 50)) && looked=$((looked + 1))
    times+=("$ms")
    ends[$code]=$((${ends[$code]:-0} + 1))
    # Beside the pair, only the folder's lock file, which the first run to make its files there
    # leaves for all.
    left=$(cd "$txt" && ls -A | grep -vx TALLYBOX.LCK | tr '\n' ' ')
    problem=""
    if grep -qE 'Sanitizer|runtime error:' "$work/err"; then
      problem="a sanitizer report: $(head -30 "$work/err" || true)"
    elif [ "$code" -eq 124 ] || [ "$code" -eq 137 ]; then
      problem="no end within $max_seconds s"
    elif [ "$left" != "TALLYBOX.ANS TALLYBOX.ASC " ]; then
      problem="exit $code, the display directory holds: $left"
    elif [ "$code" -ne 0 ]; then
      if ! grep -qx "pair of run $i"$'\r' "$txt/TALLYBOX.ASC" ||
        ! grep -q "pair of run $i"$'\r' "$txt/TALLYBOX.ANS"; then
        problem="exit $code: $(cat "$work/out"); the run's own pair was not kept"
      elif [[ $scenario != repack-* ]] || [[ " 2 245 246 " != *" $code "* ]]; then
        problem="exit $code: $(cat "$work/out")"
      fi
    elif [ "$scenario" = callers ]; then
      if ! least=$(callers_in_order "$txt/TALLYBOX.ASC" "$least"); then
        problem="a callers page that no version of LASTCALL.BBS holds (callers to $least):"
        problem+=$'\n'"$(grep -E '^Caller|^Total' "$txt/TALLYBOX.ASC" | head -20 || true)"
      fi
    else
      right=""
      for version in "${expected[@]}"; do
        cmp -s "$txt/TALLYBOX.ASC" "$work/expected.$version.asc" &&
          cmp -s "$txt/TALLYBOX.ANS" "$work/expected.$version.ans" && right=$version
      done
      [ -n "$right" ] || problem="exit 0 with reports that are not the board's:"$'\n'"$(
        diff "$work/expected.a.asc" "$txt/TALLYBOX.ASC" | head -20 || true)"
    fi
    if [ -n "$problem" ]; then
      echo "$scenario run $i: $problem" >&2
      bad=$((bad + 1))
    fi
  done
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  sims=()
  summary=""
  for code in "${!ends[@]}"; do summary+=" exit $code: ${ends[$code]},"; done
  spread=$(printf '%s\n' "${times[@]}" | sort -n |
    awk '{ v[NR] = $1 } END { printf "median %d ms, 95th percentile %d ms", v[int((NR + 1) / 2)], v[int(NR * 0.95 + 0.5)] }')
  extra=""
  [ "$scenario" = callers ] && extra=" (up to $least callers)"
  echo "$scenario: $runs runs,${summary%,}$extra; looked again $looked; $spread," \
    "slowest ${slowest} ms; failures $bad"
  ((bad == 0)) || failed=1
  unset ends expected
done
exit $failed
