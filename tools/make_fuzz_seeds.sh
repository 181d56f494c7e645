#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the seed corpus of the fuzz targets (tests/fuzz/seeds/TARGET/) from sample boards of
# the sample-board tool, so that the fuzzers start from well-formed files.
#
#   tools/make_fuzz_seeds.sh [BUILD_DIR]     (default build; its tools/make_board is used)
#
# The seeds are small and committed; run this again only when the layouts of the seeds change.
# Input layouts are those described at the top of each tests/fuzz/fuzz_TARGET.cc.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
make_board=$build/tools/make_board
[ -x "$make_board" ] || { echo "no $make_board: build the project first" >&2; exit 1; }
seeds=tests/fuzz/seeds
# A fixed folder, so that the host paths written into CONFIG.RA are the same on every run.
scratch=/tmp/tallybox-fuzz-seeds
rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT
rm -rf "$seeds"
mkdir -p "$seeds"/{config,callers,history,binkd,reports}

# A 32-bit little-endian length, as the report target reads its pieces.
le32() {
  local n=$1
  printf "\\x$(printf %02x $((n & 255)))\\x$(printf %02x $(((n >> 8) & 255)))"
  printf "\\x$(printf %02x $(((n >> 16) & 255)))\\x$(printf %02x $(((n >> 24) & 255)))"
}

# name | make_board options | ExcludeSysop byte for the callers seed (octal escape)
boards=(
  "small|--callers 3 --history 6 --today 2 --host-paths|\\001"
  "dos|--callers 12 --history 16 --today 5 --dos-paths --exclude-sysop 0|\\000"
  "long-name|--callers 9 --history 12 --today 4 --bbs-name The_Long_Named_Bulletin_Board_System_of_the_Abacus_Software_Club --exclude-sysop 2|\\002"
  "quiet-day|--callers 0 --history 1 --today 0 --host-paths|\\001"
)
for entry in "${boards[@]}"; do
  IFS='|' read -r name options exclude <<<"$entry"
  board=$scratch/$name
  # shellcheck disable=SC2086
  "$make_board" --date 1994-06-01 --seed 7 $options "$board" >/dev/null
  cp "$board/RA/CONFIG.RA" "$seeds/config/$name"
  { printf "$exclude"; cat "$board/RA/LASTCALL.BBS"; } >"$seeds/callers/$name"
  cp "$board/FD/INBOUND.HIS" "$seeds/history/$name-inbound"
  cp "$board/FD/OUTBOUND.HIS" "$seeds/history/$name-outbound"
  # The same calls in binkd's layout, as binkd writes them by default, in the zone the binkd
  # target reads them in.
  # shellcheck disable=SC2086
  TZ=Europe/Berlin "$make_board" --date 1994-06-01 --seed 7 --binkd $options "$board-binkd" >/dev/null
  cp "$board-binkd/FD/INBOUND.HIS" "$seeds/binkd/$name-inbound"
  cp "$board-binkd/FD/OUTBOUND.HIS" "$seeds/binkd/$name-outbound"
  {
    cat "$board/RA/CONFIG.RA"
    le32 "$(stat -c %s "$board/RA/LASTCALL.BBS")"
    cat "$board/RA/LASTCALL.BBS"
    le32 "$(stat -c %s "$board/FD/INBOUND.HIS")"
    cat "$board/FD/INBOUND.HIS"
    cat "$board/FD/OUTBOUND.HIS"
  } >"$seeds/reports/$name"
done
find "$seeds" -type f | sort | xargs ls -l | awk '{print $5, $9}'
