#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The zip for Windows, tallybox-VERSION-windows.zip, from a build with
# cmake/toolchains/mingw-w64.cmake:
#   packaging/windows-zip.sh BUILD_DIR [OUT_DIR]      (default OUT_DIR: BUILD_DIR; prints the zip)
# It holds the folder Tallybox\ with tallybox.exe and tallybox-286.exe, the Task Scheduler batch
# file tallybox-daily.cmd (which runs C:\Tallybox\tallybox.exe: unpacked into C:\ it needs no
# edit of that path), the guide usage.md, tallybox.schema.json (the JSON Schema of tallybox.json)
# and the licence LICENSE.txt. Members in that order's
# sorted form, each dated debian/changelog's date and with fixed attributes, so that the same
# programs always give the same bytes.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "$1")
out=$(realpath -m "${2:-$build}")
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
timestamp=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Timestamp)
zip=$out/tallybox-${version%-*}-windows.zip
mkdir -p "$out"
python3 - "$zip.part" "$timestamp" \
  "Tallybox/tallybox.exe=$build/tallybox.exe" "Tallybox/tallybox-286.exe=$build/tallybox-286.exe" \
  "Tallybox/tallybox-daily.cmd=$root/contrib/tallybox-daily.cmd" \
  "Tallybox/usage.md=$root/docs/usage.md" \
  "Tallybox/tallybox.schema.json=$root/docs/tallybox.schema.json" \
  "Tallybox/LICENSE.txt=$root/LICENSE" <<'PY'
import sys, time, zipfile
target, timestamp, *members = sys.argv[1:]
date = time.gmtime(int(timestamp))[:6]
with zipfile.ZipFile(target, "w") as archive:
    for name, source in sorted(member.split("=", 1) for member in members):
        info = zipfile.ZipInfo(name, date)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 0  # MS-DOS: no Unix owner or mode in the entry
        info.external_attr = 0x20  # the DOS archive attribute alone
        with open(source, "rb") as f:
            archive.writestr(info, f.read(), compresslevel=9)
PY
mv "$zip.part" "$zip"
echo "$zip"
