#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages a task needs, when any is missing:
#   tools/install-deps.sh demo       building and the demo: CMake, Ninja, g++, Python
#   tools/install-deps.sh [test]     also the tests (tools/test.sh, CI): GoogleTest, clang and
#                                    its sanitizer run-time, the terminal emulators (pyte,
#                                    tmux), the manual page tools, the package tools (lintian,
#                                    dpkg-shlibdeps, systemd-analyze), clang-format, FUSE (fuse3,
#                                    libfuse3) for the failing-disk and shared-folder tests,
#                                    libfaketime and the time-zone database for the tests of
#                                    binkd's local days
#   tools/install-deps.sh pictures   the demo's, and tmux for tools/make-pictures.sh
set -euo pipefail
demo=(cmake ninja-build g++ python3)
case "${1:-test}" in
  demo) packages=("${demo[@]}") ;;
  test)
    packages=("${demo[@]}" libgtest-dev clang libclang-rt-14-dev python3-pyte tmux man-db
              groff-base lintian dpkg-dev systemd clang-format fuse3 libfuse3-dev pkg-config
              faketime tzdata)
    ;;
  pictures) packages=("${demo[@]}" tmux) ;;
  *) echo "usage: $0 [demo|test|pictures]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
