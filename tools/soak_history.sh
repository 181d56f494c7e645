#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Soak runs of the history reader beside a mailer that writes the history file meanwhile
# (tools/mailer_sim): quiet `tallybox x` runs, one after another, each checked for its exit code,
# its time and, in a sanitizer build, any sanitizer report.
#
#   tools/soak_history.sh BUILD_DIR [SCENARIO...]
#
# Scenarios (default: all three), each NAME:RUNS, RUNS overridable as below:
#   mixed    the mailer appends, packs and rewrites records    (SOAK_MIXED, default 300)
#   append   the mailer appends whole records as fast as it can (SOAK_APPEND, default 200)
#   halves   the mailer writes each record in two halves, up to 200 us apart
#                                                               (SOAK_HALVES, default 200)
# In `mixed` a run may also end with error 100 (a pack cut the file inside a record under the
# reader's last block is a damaged file); every other end but 0 fails the soak, as does any
# sanitizer report, a run that takes longer than SOAK_MAX_SECONDS (default 10), and a report
# row mixed from two versions of a record. SOAK_LAYOUT=binkd soaks binkd's history files
# (TALLYBOX_HISTORY=binkd) instead of FrontDoor's.
set -euo pipefail
build=${1:?usage: soak_history.sh BUILD_DIR [SCENARIO...]}
shift
scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=(mixed append halves)
tallybox=$build/tallybox
make_board=$build/tools/make_board
mailer=$build/tools/mailer_sim
max_seconds=${SOAK_MAX_SECONDS:-10}
layout=${SOAK_LAYOUT:-frontdoor}
layout_option=()
[ "$layout" = binkd ] && layout_option=(--binkd)
work=$(mktemp -d)
mailer_pid=""
cleanup() {
  [ -n "$mailer_pid" ] && kill "$mailer_pid" 2>/dev/null && wait "$mailer_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The mailer's records spell their serial number in the name ("Call N") and write it as the
# node number (modulo 65536) and both amounts: a row whose fields disagree was read from two
# versions of the record. True when every such row of the report agrees.
torn_rows() {
  LC_ALL=C awk -v show="${2:-}" '
    match($0, / Call [0-9]+ /) {
      n = substr($0, RSTART + 6, RLENGTH - 7) + 0
      split($2, address, "/")
      if ($(NF - 1) + 0 != n || $NF + 0 != n || address[2] + 0 != n % 65536) {
        bad = 1
        if (show) print
      }
    }
    END { exit bad }' "$1"
}

failed=0
for scenario in "${scenarios[@]}"; do
  case $scenario in
    mixed) runs=${SOAK_MIXED:-300} ;;
    append) runs=${SOAK_APPEND:-200} ;;
    halves) runs=${SOAK_HALVES:-200} ;;
    *) echo "unknown scenario $scenario" >&2; exit 2 ;;
  esac
  board=$work/$scenario
  env_lines=$("$make_board" --date "$(date +%F)" --history 50000 --today 50 --host-paths \
    "${layout_option[@]}" "$board")
  ra=$(sed -n 's/^RA=//p' <<<"$env_lines")
  tallysys=$(sed -n 's/^TALLYSYS=//p' <<<"$env_lines")
  "$mailer" "${layout_option[@]}" "$scenario" "$board/FD/INBOUND.HIS" &
  mailer_pid=$!
  sleep 0.2
  declare -A ends=()
  slowest=0 bad=0 times=()
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    set +e
    env -i PATH=/usr/bin:/bin RA="$ra" TALLYSYS="$tallysys" TALLYBOX_HISTORY="$layout" \
      ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
      timeout "$max_seconds" "$tallybox" x >"$work/out" 2>"$work/err" </dev/null
    code=$?
    set -e
    ms=$((($(date +%s%N) - start) / 1000000))
    ((ms > slowest)) && slowest=$ms
    times+=("$ms")
    ends[$code]=$((${ends[$code]:-0} + 1))
    if grep -qE 'Sanitizer|runtime error:' "$work/err"; then
      echo "run $i: sanitizer report:" >&2
      head -30 "$work/err" >&2
      bad=$((bad + 1))
    elif [ "$code" -ne 0 ] && ! { [ "$scenario" = mixed ] && [ "$code" -eq 100 ]; }; then
      echo "run $i: exit $code: $(cat "$work/out")" >&2
      bad=$((bad + 1))
    elif [ "$code" -eq 0 ] && ! torn_rows "$ra/TXT/TALLYBOX.ASC"; then
      echo "run $i: a row mixed from two versions of a record:" >&2
      torn_rows "$ra/TXT/TALLYBOX.ASC" show >&2 || true
      bad=$((bad + 1))
    fi
  done
  kill "$mailer_pid" 2>/dev/null || true
  wait "$mailer_pid" 2>/dev/null || true
  mailer_pid=""
  summary=""
  for code in "${!ends[@]}"; do summary+=" exit $code: ${ends[$code]},"; done
  spread=$(printf '%s\n' "${times[@]}" | sort -n |
    awk '{ v[NR] = $1 } END { printf "median %d ms, 95th percentile %d ms", v[int((NR + 1) / 2)], v[int(NR * 0.95 + 0.5)] }')
  echo "$scenario ($layout): $runs runs,${summary%,}; $spread, slowest ${slowest} ms; failures $bad"
  ((bad == 0)) || failed=1
  unset ends
done
exit $failed
