#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The release as a sysop gets it. Makes the source tarball (cpack, in build-package/source);
# builds Release from the unpacked tarball as a machine without GoogleTest would (both programs,
# no tests); makes the .deb there with cpack and checks it: its name, lintian (no error), its
# files (stripped programs, both manual pages, copyright, changelog, examples); then installs
# it with dpkg into an empty root and runs the installed programs: --version, --help and a
# quiet run of each on a sample board, the manual pages through man, and systemd-analyze
# verify on the installed units.
#   tests/package/package_test.sh [BUILD_DIR]      (default build-package)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(realpath -m "${1:-$root/build-package}")
jobs=${JOBS:-8}
failures=0
pass() { echo "  ok: $*"; }
fail() { echo "  FAILED: $*" >&2; failures=$((failures + 1)); }
check() { # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

rm -rf "$work"
mkdir -p "$work"
echo "Source tarball ..."
cmake -S "$root" -B "$work/source-config" -G Ninja -DTALLYBOX_TESTS=OFF >/dev/null
(cd "$work/source-config" && cpack -G TGZ --config CPackSourceConfig.cmake >/dev/null)
tarball=$work/source-config/tallybox-0.06~beta.tar.gz
check "source tarball $(basename "$tarball")" test -s "$tarball"
listing=$(tar tzf "$tarball")
check "source tarball holds the tree" grep -qx 'tallybox-0.06~beta/LICENSE' <<<"$listing"
check "source tarball holds no build folder or git data" \
  bash -c '! grep -Eq "^tallybox-0.06~beta/(build[^/]*|demo|\.git)(/|$)" <<<"$1"' _ "$listing"
tar xzf "$tarball" -C "$work"
src=$work/tallybox-0.06~beta

echo "Release build of the tarball without GoogleTest ..."
build=$work/release
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYBOX_WERROR=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/configure.log"
check "configured without GoogleTest, tests left out" \
  grep -q 'GoogleTest not found: the tests are not built' "$work/configure.log"
cmake --build "$build" -j "$jobs" >/dev/null
check "both programs built" test -x "$build/tallybox" -a -x "$build/tallybox-286"

echo "Debian package ..."
arch=$(dpkg --print-architecture)
(cd "$build" && cpack -G DEB >/dev/null)
deb=$build/tallybox_0.06~beta-1_${arch}.deb
check "package $(basename "$deb")" test -s "$deb"
if command -v lintian >/dev/null 2>&1; then
  lintian --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 || true
  if grep -q '^E:' "$work/lintian.log"; then
    fail "lintian reports errors:"
    grep '^E:' "$work/lintian.log" >&2
  else
    pass "lintian: no error ($(grep -c '^[WIN]:' "$work/lintian.log" || true) other lines)"
  fi
else
  echo "  skipped: lintian is not installed"
fi
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 $7 $8 }')
for path in ./usr/bin/tallybox ./usr/bin/tallybox-286 ./usr/share/man/man1/tallybox.1.gz \
  ./usr/share/man/man1/tallybox-286.1.gz-\>tallybox.1.gz ./usr/share/doc/tallybox/copyright \
  ./usr/share/doc/tallybox/changelog.Debian.gz ./usr/share/doc/tallybox/usage.md \
  ./usr/share/doc/tallybox/tallybox.schema.json \
  ./usr/share/doc/tallybox/examples/tallybox.cron \
  ./usr/share/doc/tallybox/examples/tallybox.default \
  ./usr/share/doc/tallybox/examples/tallybox.service \
  ./usr/share/doc/tallybox/examples/tallybox.timer \
  ./usr/share/doc/tallybox/examples/tallybox.path; do
  check "package holds $path" grep -qxF -- "$path" <<<"$contents"
done
check "package holds nothing else" \
  test "$(grep -vc '/$' <<<"$contents")" -eq 13

echo "dpkg -i into an empty root ..."
dest=$work/root
mkdir -p "$dest/var/lib/dpkg/updates" "$dest/var/lib/dpkg/info"
touch "$dest/var/lib/dpkg/status"
# The root has no libc6 of its own to satisfy Depends: the programs run with the host's.
dpkg --root="$dest" --force-depends --force-not-root -i "$deb" >"$work/dpkg.log" 2>&1
check "dpkg -i" grep -q '^Setting up tallybox (0.06~beta-1)' "$work/dpkg.log"
for program in tallybox tallybox-286; do
  check "$program is stripped" bash -c '! readelf -S "$1" | grep -q "\.symtab"' _ \
    "$dest/usr/bin/$program"
done
check "tallybox --version" test "$("$dest/usr/bin/tallybox" --version)" = "Tallybox 0.06ß"
check "tallybox-286 -V" test "$("$dest/usr/bin/tallybox-286" -V)" = "Tallybox/286 0.06ß"
check "tallybox --help" bash -c '"$1" --help | grep -q "^Usage: tallybox "' _ \
  "$dest/usr/bin/tallybox"
for program in tallybox tallybox-286; do
  board=$work/board-$program
  env_lines=$("$build/tools/make_board" --host-paths "$board")
  run() {
    env -i PATH=/usr/bin:/bin $env_lines "$dest/usr/bin/$program" quiet 2>"$work/$program.err"
  }
  check "$program: a quiet run on a sample board" run
  check "$program: both reports written" \
    test -s "$board/RA/TXT/TALLYBOX.ASC" -a -s "$board/RA/TXT/TALLYBOX.ANS"
done
check "the 80286 report heading" grep -qa '(286)' "$work/board-tallybox-286/RA/TXT/TALLYBOX.ASC"
for page in tallybox tallybox-286; do
  check "man $page formats" bash -c \
    'MANPATH="$1" MANWIDTH=80 man "$2" 2>&1 | grep -q "tallybox, tallybox-286 - "' _ \
    "$dest/usr/share/man" "$page"
done
examples=$dest/usr/share/doc/tallybox/examples
check "the examples name the installed program" \
  grep -q 'ExecStart=/usr/bin/tallybox quiet' "$examples/tallybox.service"
check "the crontab example names the installed program" \
  grep -q ' /usr/bin/tallybox quiet' "$examples/tallybox.cron"
if command -v systemd-analyze >/dev/null 2>&1; then
  # The units as installed, with the program where this root holds it.
  units=$work/units
  mkdir -p "$units"
  sed "s|/usr/bin/tallybox|$dest/usr/bin/tallybox|" "$examples/tallybox.service" \
    >"$units/tallybox.service"
  cp "$examples/tallybox.timer" "$units/"
  if out=$(MANPATH="$dest/usr/share/man" systemd-analyze verify "$units/tallybox.service" \
    "$units/tallybox.timer" 2>&1) && [ -z "$out" ]; then
    pass "systemd-analyze verify"
  else
    fail "systemd-analyze verify: $out"
  fi
else
  echo "  skipped: systemd-analyze is not installed"
fi

if [ "$failures" -ne 0 ]; then
  echo "Package test: $failures check(s) failed." >&2
  exit 1
fi
echo "Package test: all checks passed."
