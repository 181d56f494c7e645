#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Tallybox with warnings as errors and runs the whole test suite in four builds: GCC
# (build), GCC with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan), GCC with
# ThreadSanitizer (build-tsan: the history files are read on several threads) and clang
# (build-clang); then a smoke run of each fuzz target under both sanitizers (build-fuzz); then
# the release (tests/package/package_test.sh, build-package): the source tarball, a hardened
# build of it without GoogleTest, the Debian packages built twice to the same bytes, lintian,
# an install and runs of the installed programs, the autopkgtest, a build with only the
# Build-Depends and piuparts; then the cross builds, the arm64 and armhf packages and the
# Windows zip, and their checks under qemu and wine (tools/cross.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh test
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
developer=(-G Ninja -DTALLYBOX_TESTS=ON -DTALLYBOX_WERROR=ON)
cmake -S . -B build "${developer[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure
cmake -S . -B build-asan "${developer[@]}" -DCMAKE_BUILD_TYPE=Debug -DTALLYBOX_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan -j "$jobs" --output-on-failure
cmake -S . -B build-tsan "${developer[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTALLYBOX_SANITIZE_THREAD=ON >/dev/null
cmake --build build-tsan -j "$jobs"
ctest --test-dir build-tsan -j "$jobs" --output-on-failure
CC=clang CXX=clang++ cmake -S . -B build-clang "${developer[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-clang -j "$jobs"
ctest --test-dir build-clang -j "$jobs" --output-on-failure
# The fuzz targets, under ASan and UBSan, for a short smoke run each (clang only).
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTALLYBOX_FUZZ=ON -DTALLYBOX_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target tallybox_fuzz_targets
ctest --test-dir build-fuzz -j "$jobs" --output-on-failure
JOBS=$jobs tests/package/package_test.sh build-package
# Both editions cross-built for aarch64, armhf and s390x (big-endian), and as the arm64 and armhf
# packages, run under qemu, and for Windows, run under wine from the zip, on the sample boards
# and compared byte for byte with the native build.
tools/install-deps.sh cross
tools/cross.sh
