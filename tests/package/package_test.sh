#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The release as a distribution and a sysop get it:
# - the source tarball (packaging/source-tarball.sh): the tracked files alone, members sorted,
#   owners and modes normalised, the same bytes from a clone on another file system (tmpfs)
#   under another umask;
# - the project's own Release build of the unpacked tarball, as a machine without GoogleTest
#   makes it: both programs, no tests, hardened (hardening-check);
# - the Debian packages (packaging/debian-build.sh, the tests run at build time), built twice:
#   here under umask 022 and from that clone on tmpfs under umask 002. The .dsc, the tarballs
#   and the .deb files must be the same bytes. lintian --pedantic -I shows no tag on the .dsc,
#   .changes and .deb but those that debian/ documents as accepted (its lintian-overrides);
#   the .deb holds its files with fixed owners and modes, its programs hardened, stripped of
#   .comment and .note, linked to the shared libstdc++;
# - the .deb installed with dpkg into an empty root: --version, --help and a quiet run of each
#   program on a sample board, the manual pages through man, systemd-analyze verify on the
#   installed units;
# - as root: the package's autopkgtest (debian/tests/control) with the null runner, which
#   installs the package on this machine (and is purged after), and tests/package/clean_room.sh:
#   the package built in a minimal root of this release with only its Build-Depends, and
#   piuparts on it.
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
skip() { echo "  skipped: $*"; }

rm -rf --one-file-system "$work"
mkdir -p "$work"
# The second place: another file system where one is at hand (tmpfs), else beside the first.
other_fs=/dev/shm
[ -d "$other_fs" ] && [ -w "$other_fs" ] && [ "$(stat -f -c %T "$other_fs")" != "$(stat -f -c %T "$work")" ] ||
  other_fs=$work
other=$(mktemp -d "$other_fs/tallybox-package.XXXXXX")
trap 'rm -rf --one-file-system "$other"' EXIT
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
upstream=${version%-*}
arch=$(dpkg --print-architecture)

echo "Source tarball ..."
tarball=$(umask 002 && "$root/packaging/source-tarball.sh" "$work/source")
check "source tarball $(basename "$tarball")" test "$(basename "$tarball")" = "tallybox-$upstream.tar.gz"
# The clone: this tree's commit, with the changes not yet committed, checked out under umask 077
# (every file 0600, every folder 0700) on the other file system.
clone=$other/tallybox
(
  umask 077
  git clone -q --no-hardlinks "$root" "$clone"
  git -C "$clone" checkout -q --detach "$(git -C "$root" rev-parse HEAD)"
  git -C "$root" diff --binary HEAD >"$other/work.diff"
  [ -s "$other/work.diff" ] && git -C "$clone" apply --index "$other/work.diff"
  "$clone/packaging/source-tarball.sh" "$other/source" >/dev/null
)
check "the same tarball from a clone on $(stat -f -c %T "$other") under umask 077" \
  cmp "$tarball" "$other/source/$(basename "$tarball")"
members=$(tar tzf "$tarball")
check "tarball members in sorted order" bash -c 'LC_ALL=C sort -c <<<"$1"' _ "$members"
check "tarball members owned by root (0/0), modes 0755 and 0644" bash -c \
  '! tar --numeric-owner -tvzf "$1" | awk "{ print \$1, \$2 }" | grep -Ev "^(drwxr-xr-x|-rwxr-xr-x|-rw-r--r--) 0/0$"' \
  _ "$tarball"
tracked=$(cd "$root" && comm -23 <(git ls-files | LC_ALL=C sort) <(git ls-files --deleted | LC_ALL=C sort))
check "tarball holds the tracked files and nothing else" test \
  "$(grep -v '/$' <<<"$members" | sed "s|^tallybox-$upstream/||" | LC_ALL=C sort)" = "$tracked"
tar xzf "$tarball" -C "$work"
src=$work/tallybox-$upstream

echo "Release build of the tarball without GoogleTest ..."
build=$work/release
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYBOX_WERROR=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/configure.log"
check "configured without GoogleTest, tests left out" \
  grep -q 'GoogleTest not found: the tests are not built' "$work/configure.log"
cmake --build "$build" -j "$jobs" >/dev/null
check "both programs built" test -x "$build/tallybox" -a -x "$build/tallybox-286"
# CET's marking (hardening-check's control-flow check) is left out: this release's C library
# start files carry none, so no program linked here shows it.
hardened() { hardening-check --nocfprotection "$@" >"$work/hardening.log" 2>&1 || { cat "$work/hardening.log" >&2; false; }; }
if command -v hardening-check >/dev/null; then
  check "Release build hardened (hardening-check)" hardened "$build/tallybox" "$build/tallybox-286"
else
  skip "hardening-check (devscripts) is not installed"
fi
check "Release build links the C++ runtime in" \
  bash -c '! readelf -d "$1" | grep -q "libstdc++"' _ "$build/tallybox"
(umask 002 && cmake --install "$build" --prefix "$work/prefix" >/dev/null)
check "cmake --install under umask 002: folders 0755, files 0644, the programs 0755" test -z \
  "$(find "$work/prefix" -mindepth 1 \( -type d ! -perm 0755 \) -o \( -type f ! -perm 0644 \
     ! -path "$work/prefix/bin/*" \) -o \( -path "$work/prefix/bin/*" ! -perm 0755 \))"

echo "Debian packages, built twice ..."
deb_a=$work/debian
deb_b=$other/debian
changes=$(umask 022 && JOBS=$jobs "$root/packaging/debian-build.sh" "$deb_a")
(umask 002 && JOBS=$jobs "$clone/packaging/debian-build.sh" "$deb_b" >/dev/null)
deb=$deb_a/tallybox_${version}_$arch.deb
for file in "tallybox_$version.dsc" "tallybox_$upstream.orig.tar.gz" "tallybox_$version.debian.tar.xz" \
  "tallybox_${version}_$arch.deb" "tallybox-dbgsym_${version}_$arch.deb"; do
  check "$file the same from both builds" cmp "$deb_a/$file" "$deb_b/$file"
done
check "the orig tarball is the source tarball" cmp "$deb_a/tallybox_$upstream.orig.tar.gz" "$tarball"
check "the tests ran at build time" grep -q '^100% tests passed' "$deb_a/build.log"

lintian --pedantic -I --tag-display-limit 0 --fail-on error,warning,info,pedantic "$changes" \
  >"$work/lintian.log" 2>&1 && lintian_rc=0 || lintian_rc=$?
if [ "$lintian_rc" = 0 ] && ! grep -q '^[A-Z]: ' "$work/lintian.log"; then
  pass "lintian --pedantic -I on the .dsc, .changes and .deb files: no tag"
else
  fail "lintian --pedantic -I (exit $lintian_rc):"
  cat "$work/lintian.log" >&2
fi
listing=$(dpkg-deb -c "$deb")
check "package files owned by root, folders 0755, files 0644, the programs 0755" bash -c \
  '! awk "{ print \$1, \$2, \$6 }" <<<"$1" | grep -Ev "^(drwxr-xr-x root/root .*/|-rwxr-xr-x root/root \./usr/bin/tallybox(-286)?|-rw-r--r-- root/root .*|lrwxrwxrwx root/root .*)$"' \
  _ "$listing"
contents=$(awk '{ print $6 $7 $8 }' <<<"$listing")
expected=(./usr/bin/tallybox ./usr/bin/tallybox-286 ./usr/share/man/man1/tallybox.1.gz
  ./usr/share/man/man1/tallybox-286.1.gz-\>tallybox.1.gz ./usr/share/doc/tallybox/copyright
  ./usr/share/doc/tallybox/changelog.Debian.gz ./usr/share/doc/tallybox/usage.md.gz
  ./usr/share/doc/tallybox/tallybox.schema.json
  ./usr/share/doc/tallybox/examples/tallybox.cron ./usr/share/doc/tallybox/examples/tallybox.default
  ./usr/share/doc/tallybox/examples/tallybox.service
  ./usr/share/doc/tallybox/examples/tallybox.timer ./usr/share/doc/tallybox/examples/tallybox.path
  ./usr/share/lintian/overrides/tallybox)
check "package holds its files and nothing else" test \
  "$(grep -v '/$' <<<"$contents" | LC_ALL=C sort)" = "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)"
check "package depends on libstdc++6" bash -c 'dpkg-deb -f "$1" Depends | grep -q "libstdc++6"' _ "$deb"

echo "dpkg -i into an empty root ..."
dest=$work/root
mkdir -p "$dest/var/lib/dpkg/updates" "$dest/var/lib/dpkg/info"
touch "$dest/var/lib/dpkg/status"
# The root has no libc6 of its own to satisfy Depends: the programs run with the host's.
dpkg --root="$dest" --force-depends --force-not-root -i "$deb" >"$work/dpkg.log" 2>&1
check "dpkg -i" grep -q "^Setting up tallybox ($version)" "$work/dpkg.log"
for program in tallybox tallybox-286; do
  binary=$dest/usr/bin/$program
  check "$program is stripped, with no .comment or .note section" bash -c \
    '! readelf -SW "$1" | grep -Eq "\] \.(symtab|comment|note) "' _ "$binary"
  check "$program links the shared libstdc++" bash -c \
    'readelf -d "$1" | grep -q "NEEDED.*\[libstdc++\.so\.6\]"' _ "$binary"
done
if command -v hardening-check >/dev/null; then
  check "packaged programs hardened (hardening-check)" hardened "$dest/usr/bin/tallybox" \
    "$dest/usr/bin/tallybox-286"
fi
check "tallybox --version" test "$("$dest/usr/bin/tallybox" --version)" = "Tallybox 0.06ß"
check "tallybox-286 -V" test "$("$dest/usr/bin/tallybox-286" -V)" = "Tallybox/286 0.06ß"
check "tallybox --help" bash -c '"$1" --help | grep -q "^Usage: tallybox "' _ \
  "$dest/usr/bin/tallybox"
cmake --build "$build" -j "$jobs" --target make_board >/dev/null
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
  skip "systemd-analyze is not installed"
fi

echo "autopkgtest, clean-room build and piuparts ..."
if [ "$(id -u)" -ne 0 ]; then
  skip "autopkgtest with the null runner installs the package here, and the clean-room build needs chroot: run as root"
else
  # One package test at a time installs tallybox on this machine.
  exec {lock}>/run/lock/tallybox-package-test.lock
  flock "$lock"
  if dpkg -s tallybox >/dev/null 2>&1; then
    skip "autopkgtest: tallybox is installed on this machine already, and is left as it is"
  else
    if autopkgtest -q -o "$work/autopkgtest" "$deb_a/tallybox_$version.dsc" "$deb" -- null \
      >"$work/autopkgtest.log" 2>&1; then
      pass "autopkgtest (null runner): $(grep -E '^cross.sh: [0-9]+ passed' "$work/autopkgtest.log")"
    else
      fail "autopkgtest (null runner):"
      tail -30 "$work/autopkgtest.log" >&2
    fi
    dpkg --purge tallybox >/dev/null 2>&1 || true
  fi
  flock -u "$lock"
  if JOBS=$jobs "$root/tests/package/clean_room.sh" "$work/clean-room" >/dev/null; then
    pass "built in a minimal root with only the Build-Depends, tests at build time passed"
    pass "piuparts: $(grep -o 'PASS: All tests\.' "$work/clean-room/piuparts.log")"
  else
    fail "the clean-room build or piuparts (logs in $work/clean-room)"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "Package test: $failures check(s) failed." >&2
  exit 1
fi
echo "Package test: all checks passed."
