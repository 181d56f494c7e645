#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The package as a distribution's build machine makes it, then piuparts on it:
#   tests/package/clean_room.sh WORK_DIR        (as root; WORK_DIR is emptied first)
# A minimal root of this machine's Debian release (debootstrap --variant=minbase, from the
# first archive of that release in this machine's apt sources) gets build-essential and the
# source package's Build-Depends alone (apt-get build-dep); a user of its own builds the package
# there with dpkg-buildpackage -us -uc from a fresh unpack of the source tarball, the tests run
# at build time. piuparts then installs, removes and purges the package built there in a copy
# of the minimal root (its tarball), and checks that nothing is left behind. What the build
# made stays in WORK_DIR/out, the logs in WORK_DIR; the .changes file's path is printed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(realpath -m "$1")
jobs=${JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' |
  awk -v release="$release" '$2 == release { print $1; exit }')
if [ -z "$mirror" ]; then
  echo "clean_room.sh: no archive of $release in this machine's apt sources" >&2
  exit 1
fi
chroot=$work/root
unmount() {
  umount -R "$chroot/dev" 2>/dev/null || true
  umount "$chroot/proc" 2>/dev/null || true
}
trap unmount EXIT
unmount
rm -rf --one-file-system "$work"
mkdir -p "$work"
log=$work/log
step() { # step WHAT COMMAND...: runs COMMAND with its output in the log
  local what=$1
  shift
  echo "== $what" >>"$log"
  if ! "$@" >>"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "clean_room.sh: $what failed (log: $log)" >&2
    exit 1
  fi
}
step "debootstrap $release" debootstrap --variant=minbase "$release" "$chroot" "$mirror"
step "the tarball for piuparts" tar -C "$chroot" -czf "$work/base.tgz" .

cp /etc/resolv.conf "$chroot/etc/resolv.conf"
# No service that a package brings (binkd's daemon) is started in the root, as on a build daemon.
printf '#!/bin/sh\nexit 101\n' >"$chroot/usr/sbin/policy-rc.d"
chmod 755 "$chroot/usr/sbin/policy-rc.d"
mount -t proc proc "$chroot/proc"
mount --rbind /dev "$chroot/dev"
mount --make-rslave "$chroot/dev"
tarball=$("$root/packaging/source-tarball.sh" "$chroot/build")
name=$(basename "$tarball" .tar.gz)
ln -s "$(basename "$tarball")" "$chroot/build/${name/-/_}.orig.tar.gz"
tar xzf "$tarball" -C "$chroot/build"
in_root() { DEBIAN_FRONTEND=noninteractive chroot "$chroot" "$@"; }
step "apt-get update" in_root apt-get update
step "build-essential" in_root apt-get install -y --no-install-recommends build-essential
step "the Build-Depends" in_root sh -c "cd /build/$name && apt-get build-dep -y --no-install-recommends ./"
step "the builder" in_root useradd --create-home builder
in_root chown -R builder: /build
step "dpkg-buildpackage" chroot --userspec=builder:builder "$chroot" env HOME=/home/builder \
  DEB_BUILD_OPTIONS="parallel=$jobs" sh -c "cd /build/$name && dpkg-buildpackage -us -uc"
unmount

# What the build made, kept in WORK_DIR/out; the root goes.
mkdir -p "$work/out"
find "$chroot/build" -maxdepth 1 -type f -exec cp -t "$work/out" {} +
rm -rf --one-file-system "$chroot"
debs=("$work"/out/tallybox_*.deb)
step piuparts piuparts --basetgz="$work/base.tgz" --distribution="$release" \
  --mirror="$mirror main" --tmpdir="$work" --log-file="$work/piuparts.log" "${debs[@]}"
rm -f "$work/base.tgz"
ls "$work"/out/*.changes
