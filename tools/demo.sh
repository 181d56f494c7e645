#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A first look at Tallybox: installs what the build needs, builds (optimised, with debug
# information, in build/), makes the sample board for today's date in demo/ as a DOSBox board
# would have it (drive C: is demo/, reached through TALLYBOX_DRIVE_C, and CONFIG.RA names
# C:\RA\TXT\ and C:\RA), runs tallybox on it, and shows the two report files: TALLYBOX.ASC as
# text and TALLYBOX.ANS in colour, as a caller would see them.
#
# On a terminal the run is interactive (no parameter: the banner, then the windows while it
# works); otherwise it is quiet (one parameter). Options are passed on to the board maker, for
# example
#   tools/demo.sh --callers 30 --today 20 --exclude-sysop 0
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

tools/install-deps.sh demo
echo "Building Tallybox in build/ ..."
# The build folder that tools/test.sh uses too (it adds the tests and makes warnings fatal).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tallybox make_board

rm -rf demo
env_lines=$(build/tools/make_board --export "$@" demo)
eval "$env_lines"
echo
echo "Sample board for $(date +%F) in demo/:"
echo "$env_lines" | sed 's/^export /  /'
echo

mode=()
if [ -t 0 ] && [ -t 1 ]; then
  echo "Running tallybox (interactive) ..."
else
  echo "Running tallybox quiet ..."
  mode=(quiet)
fi
status=0
build/tallybox "${mode[@]}" || status=$?
if [ "$status" -ne 0 ]; then
  echo "tallybox ended with exit code $status." >&2
  exit "$status"
fi

reports=demo/RA/TXT
echo
echo "================ $reports/TALLYBOX.ASC ================"
python3 tools/show_ansi.py "$reports/TALLYBOX.ASC"
echo
echo "================ $reports/TALLYBOX.ANS ================"
python3 tools/show_ansi.py "$reports/TALLYBOX.ANS"
echo
