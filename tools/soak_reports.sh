#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Soak runs of the report files in a shared display folder, with the counts of the field
# reports: the end-to-end tests of tests/report/shared_folder_e2e_test.cc run once with
#   100 rounds of 20 overlapping runs           (TB_SOAK_ROUNDS, default 100)
#   1000 runs killed at random moments, each
#   followed by the next                        (TB_SOAK_KILLS, default 1000)
#   200 runs in a folder without hard links,
#   read all the while by a polling board       (TB_SOAK_NOLINK_RUNS, default 200)
#   250 rounds of 4 runs beside a link of the
#   display folder swapped all the time         (TB_SOAK_SWAP_ROUNDS, default 250)
# Each test prints its tally ("[ overlap  ]", "[ no links ]", "[ swapped  ]"); any failure fails
# the soak.
#
#   tools/soak_reports.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export TB_SOAK_ROUNDS=${TB_SOAK_ROUNDS:-100}
export TB_SOAK_KILLS=${TB_SOAK_KILLS:-1000}
export TB_SOAK_NOLINK_RUNS=${TB_SOAK_NOLINK_RUNS:-200}
export TB_SOAK_SWAP_ROUNDS=${TB_SOAK_SWAP_ROUNDS:-250}
exec "$build/tests/tallybox_tests" \
  --gtest_filter='SharedFolderE2E.OverlappingRunsCommitWholePairs:SharedFolderE2E.RandomlyKilledRunsLeaveNothingBehind:SharedFolderE2E/FolderWithoutHardLinks.ANameIsNeverMissingWhileRunsReplaceIt/*:SharedFolderE2E.RunsBesideALinkSwappedAllTheTime'
