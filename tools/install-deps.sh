#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages a task needs, when any is missing:
#   tools/install-deps.sh demo       building and the demo: CMake, Ninja, g++, Python
#   tools/install-deps.sh [test]     also the tests (tools/test.sh, CI): GoogleTest, clang and
#                                    its sanitizer run-time, the terminal emulators (pyte,
#                                    tmux), the manual page tools, the package tools (lintian,
#                                    dpkg-shlibdeps, systemd-analyze, debhelper, file,
#                                    hardening-check, autopkgtest, piuparts, debootstrap),
#                                    clang-format, FUSE (fuse3,
#                                    libfuse3) for the failing-disk and shared-folder tests,
#                                    libfaketime and the time-zone database for the tests of
#                                    binkd's local days, and binkd itself for the test that runs
#                                    two binkd nodes on 127.0.0.1; chromium, html5lib and
#                                    jsonschema for the tests of the web page and its JSON
#   tools/install-deps.sh pictures   the demo's, and tmux and chromium for tools/make-pictures.sh
#   tools/install-deps.sh cross      the cross compilers and their runners for tools/cross.sh:
#                                    aarch64, armhf and s390x under qemu, Windows under wine,
#                                    and for the arm64 and armhf packages debhelper and those
#                                    architectures' libstdc++6 (their archives are added to
#                                    dpkg's architectures). One that cannot be installed here is
#                                    reported and left out, and tools/cross.sh skips its target
#                                    with a message.
set -euo pipefail
demo=(cmake ninja-build g++ python3)
case "${1:-test}" in
  demo) packages=("${demo[@]}") ;;
  test)
    packages=("${demo[@]}" libgtest-dev clang libclang-rt-14-dev python3-pyte tmux man-db
              groff-base lintian dpkg-dev systemd clang-format fuse3 libfuse3-dev pkg-config
              faketime tzdata
              binkd
              debhelper
              file
              devscripts
              autopkgtest
              piuparts
              debootstrap
              chromium
              python3-html5lib
              python3-jsonschema)
    ;;
  pictures) packages=("${demo[@]}" tmux chromium) ;;
  cross)
    packages=("${demo[@]}" g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user-static
              g++-mingw-w64-x86-64-posix wine wine64
              g++-arm-linux-gnueabihf
              debhelper
              libstdc++6:arm64
              libstdc++6:armhf)
    ;;
  *) echo "usage: $0 [demo|test|pictures|cross]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# Other builds on the machine may be installing at the same time: wait for the package lock.
install() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq -o DPkg::Lock::Timeout=600 "$@" \
    >/dev/null
}
echo "Installing: ${missing[*]}" >&2
for p in "${missing[@]}"; do
  case $p in
    *:*) dpkg --print-foreign-architectures | grep -qx "${p#*:}" ||
      $sudo dpkg --add-architecture "${p#*:}" ;;
  esac
done
$sudo apt-get update -qq -o DPkg::Lock::Timeout=600
if [ "${1:-test}" != cross ]; then
  # These without their recommendations: devscripts alone would bring keyrings and mail tools.
  lean=" devscripts autopkgtest piuparts debootstrap "
  plain=()
  spare=()
  for p in "${missing[@]}"; do
    if [[ $lean == *" $p "* ]]; then spare+=("$p"); else plain+=("$p"); fi
  done
  [ ${#plain[@]} -eq 0 ] || install "${plain[@]}"
  [ ${#spare[@]} -eq 0 ] || install --no-install-recommends "${spare[@]}"
  exit 0
fi
# Without wine's recommendations (fonts, sound, a desktop): 24 packages instead of about 100.
if ! install --no-install-recommends "${missing[@]}"; then
  for p in "${missing[@]}"; do
    install --no-install-recommends "$p" ||
      echo "install-deps: $p cannot be installed here; tools/cross.sh skips what needs it" >&2
  done
fi
