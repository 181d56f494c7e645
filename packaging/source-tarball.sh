#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The source tarball, tallybox-VERSION.tar.gz (VERSION the upstream part of debian/changelog's,
# e.g. 0.06~beta), also the Debian source package's orig tarball:
#   packaging/source-tarball.sh [OUT_DIR]      (default build-package; prints the tarball)
# It holds the files that git tracks, as the work tree has them (changes not yet committed
# included, untracked files never: no build folder, no editor or cache file), below the folder
# tallybox-VERSION/. git archive writes them from the object store, not from a directory
# listing: members in git's order (the paths' bytes, sorted), owner and group root (0),
# modes 0755 for folders and programs and 0644 for the rest, every time stamp that of the
# last commit. So the bytes depend on the tree alone: not on the file system, the umask, the
# checkout's path or the clock.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(realpath -m "${1:-$root/build-package}")
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
upstream=${version%-*}
cd "$root"
# Uncommitted changes of tracked files: a commit of the work tree on top of HEAD, made with the
# names and dates of HEAD, so that the same tree always gives the same commit.
revision=HEAD
identity=(GIT_AUTHOR_NAME=tallybox GIT_AUTHOR_EMAIL=tallybox@example.org
          GIT_COMMITTER_NAME=tallybox GIT_COMMITTER_EMAIL=tallybox@example.org)
if work=$(env "${identity[@]}" git stash create) && [ -n "$work" ]; then
  date=$(git log -1 --format=%cI HEAD)
  revision=$(env "${identity[@]}" GIT_AUTHOR_DATE="$date" GIT_COMMITTER_DATE="$date" \
    git commit-tree -p HEAD -m "The work tree" "$work^{tree}")
fi
mkdir -p "$out"
tarball=$out/tallybox-$upstream.tar.gz
git -c tar.umask=0022 archive --format=tar --prefix="tallybox-$upstream/" "$revision" |
  gzip -9n >"$tarball.part"
mv "$tarball.part" "$tarball"
echo "$tarball"
