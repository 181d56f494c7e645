#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The web files of the report fuzz target through the JSON Schema and a strict HTML5 parser:
# runs fuzz_reports for a few thousand inputs from its seeds, keeping every fifth input's
# tallybox.html, tallybox.json and TALLYBOX.ASC (TALLYBOX_FUZZ_WEB_KEEP), then checks each kept
# JSON against docs/tallybox.schema.json and the sums and counts of its .ASC, and each page with
# html5lib's strict parser and the rules of a standalone page (tests/web/web_check.py).
#
#   tests/fuzz/web_files.sh FUZZ_REPORTS SOURCE_DIR WORK_DIR
#
# Exits 77 (a skip for ctest) where python3-html5lib or python3-jsonschema is missing.
set -euo pipefail
fuzzer=$1 source_dir=$2 work=$3
if ! /usr/bin/python3 -c 'import html5lib, jsonschema' 2>/dev/null; then
  echo "skipped: python3-html5lib or python3-jsonschema is not installed" \
    "(tools/install-deps.sh installs them)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/kept" "$work/corpus" "$work/scratch"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:abort_on_error=1}
TALLYBOX_FUZZ_TMPDIR=$work/scratch TALLYBOX_FUZZ_WEB_KEEP=$work/kept "$fuzzer" -runs=2500 \
  -seed=1 -max_len=32768 -timeout=10 "$work/corpus" "$source_dir/tests/fuzz/seeds/reports" \
  >"$work/fuzz.log" 2>&1 || { tail -n 30 "$work/fuzz.log" >&2; exit 1; }
/usr/bin/python3 "$source_dir/tests/web/web_check.py" kept "$work/kept" \
  "$source_dir/docs/tallybox.schema.json"
