#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Tallybox twice (plain, and with AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs the whole test suite in both builds; then, when clang is there, a smoke run of each fuzz
# target under both sanitizers (build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALLYBOX_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan -j "$jobs" --output-on-failure
# The fuzz targets, under ASan and UBSan, for a short smoke run each (clang only).
if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTALLYBOX_FUZZ=ON -DTALLYBOX_TESTS=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs" --target tallybox_fuzz_targets
  ctest --test-dir build-fuzz -j "$jobs" --output-on-failure
fi
