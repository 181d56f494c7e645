#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian packages from a fresh unpack of the source tarball (packaging/source-tarball.sh):
#   packaging/debian-build.sh OUT_DIR              source package and the packages of this
#                                                  machine, the tests run at build time
#   packaging/debian-build.sh OUT_DIR HOST_ARCH    the packages of another architecture (arm64,
#                                                  armhf): cross-built with Debian's cross
#                                                  compilers, the tests left out (nocheck)
# OUT_DIR is emptied first; at the end it holds the tarball, the unpacked tree and what
# dpkg-buildpackage made, and the .changes file's path is printed. The build's log is
# OUT_DIR/build.log.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(realpath -m "$1")
host_arch=${2:-}
jobs=${JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
rm -rf "$out"
mkdir -p "$out"
tarball=$("$root/packaging/source-tarball.sh" "$out")
name=$(basename "$tarball" .tar.gz)
ln -s "$(basename "$tarball")" "$out/${name/-/_}.orig.tar.gz"
tar xzf "$tarball" -C "$out"
options=(-us -uc)
[ -n "$host_arch" ] && options+=(--host-arch "$host_arch" --build-profiles=cross,nocheck -B)
if ! (cd "$out/$name" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage "${options[@]}") >"$out/build.log" 2>&1; then
  tail -40 "$out/build.log" >&2
  echo "debian-build.sh: dpkg-buildpackage ${options[*]} failed (log: $out/build.log)" >&2
  exit 1
fi
ls "$out"/*.changes
