#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross builds of both editions (tallybox, tallybox-286) and end-to-end checks of each against
# the native build:
#   aarch64     cmake/toolchains/aarch64-linux-gnu.cmake, run under qemu-aarch64-static
#   armhf       cmake/toolchains/arm-linux-gnueabihf.cmake, run under qemu-arm-static
#   s390x       cmake/toolchains/s390x-linux-gnu.cmake (big-endian), run under qemu-s390x-static
#   windows     cmake/toolchains/mingw-w64.cmake, the programs and the batch file as the zip
#               of packaging/windows-zip.sh holds them, run under wine with Windows paths on Z:
#   deb-arm64   the programs of the Debian packages for arm64 and armhf, cross-built by
#   deb-armhf   packaging/debian-build.sh, run under qemu with the architecture's C and C++
#               run-times (libstdc++6:arm64, libstdc++6:armhf) that the packages depend on;
#               hardening-check and lintian --pedantic -I on the packages
#   installed   the programs that the installed package put in /usr/bin (the package's own
#               test, debian/tests/control, runs this one)
#
#   tools/cross.sh [TARGET...]      (default: aarch64 armhf s390x windows deb-arm64 deb-armhf)
#
# Each sample board of tools/make_board (built natively) is run quiet by both editions, first
# natively, then by the cross build, each time over yesterday's pair spelled in another case.
# The exit code, standard output, the console stream (standard error), the report files' bytes
# and the names left in the display directory must be the same; the only difference allowed is
# the probe line, which says "CPU: Unknown" off x86. The boards: found through RA and TALLYSYS,
# through PATH alone and through the program's own directory; folder names outside code page
# 437; side files of ended runs; damaged boards that end the run early. Then on every target
# six runs at once on one board, a run that writes the web files too (the same bytes as the
# native run's but for the moment made), and LASTCALL.BBS held by another program (flock; on Windows
# LockFileEx and an exclusive open): exit 250 and the native console stream. Windows only: a
# report held open by a reader (all through the run, and for a moment), the display folder's
# lock file held by another program (the bounded wait, then 032), the interactive run on
# wine's console, contrib/tallybox-daily.cmd, and a short input soak (tools/soak_inputs.sh: a
# mailer packing the history files, RemoteAccess appending callers and writing CONFIG.RA anew).
#
# A target whose compiler or runner is missing is skipped with a message naming the Debian
# package (tools/install-deps.sh cross installs them). TALLYBOX_CROSS_KEEP=1 keeps the folder
# of the runs for a look; TALLYBOX_CROSS_NATIVE=DIR builds the native programs in DIR (default
# build/).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(aarch64 armhf s390x windows deb-arm64 deb-armhf)

native=${TALLYBOX_CROSS_NATIVE:-build}
cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$native" -j "$jobs" --target tallybox tallybox-286 make_board mailer_sim ra_sim \
  >/dev/null
native_bin=$(realpath "$native")
make_board=$native_bin/tools/make_board

work=$(mktemp -d "${TMPDIR:-/tmp}/tallybox-cross.XXXXXX")
holder_pid=
wine_started=
cleanup() {
  [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null
  [ -n "$wine_started" ] && wineserver -k 2>/dev/null
  [ -n "${TALLYBOX_CROSS_KEEP:-}" ] && echo "cross.sh: kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

failures=0
checks=0
# No run may hang the checks: each ends after two minutes at the most (exit 124).
limit="timeout -k 5 120"
fail() {
  echo "cross.sh: FAIL: $*" >&2
}

# Writes yesterday's pair, spelled as a board of another program might have left it.
old_pair() {
  local txt=$1
  rm -rf "$txt" && mkdir -p "$txt"
  printf 'yesterday\r\n%.0s' {1..400} >"$txt/tallybox.asc"
  printf 'yesterday\r\n%.0s' {1..300} >"$txt/TALLYBOX.ANS"
}

# Saves what a run left: exit code, the two streams, the listing and bytes of the reports.
save_run() {
  local out=$1 txt=$2 rc=$3
  mkdir -p "$out"
  echo "$rc" >"$out/rc"
  (cd "$txt" 2>/dev/null && ls -A) >"$out/listing" || true
  cp -p "$txt"/* "$out/" 2>/dev/null || true
}

# A host path as Windows under wine sees it: /a/b is Z:\a\b (drive Z: is the Unix root).
windows_path() {
  local path=$1
  echo "Z:${path//\//\\}"
}

# The environment of a run on the target, from NAME=VALUE lines for the native run. Under wine
# the Windows PATH is WINEPATH's entries before wine's own.
target_env() {
  local target=$1 line name value entry
  local -a entries
  while IFS= read -r line; do
    name=${line%%=*}
    value=${line#*=}
    if [ "$target" = windows ] && [ "$name" = PATH ]; then
      IFS=: read -r -a entries <<<"$value"
      value=
      for entry in "${entries[@]}"; do value+="${value:+;}$(windows_path "$entry")"; done
      name=WINEPATH
    elif [ "$target" = windows ] && [ "${value:0:1}" = / ]; then
      value=$(windows_path "$value")
    fi
    printf '%s=%s\n' "$name" "$value"
  done
}

# run_one RUNNER BINARY ENVFILE OUT TXT [HOLD]: a quiet run with the console not a terminal.
run_one() {
  local runner=$1 binary=$2 envfile=$3 out=$4 txt=$5 hold=${6:-}
  local -a env_args=()
  mapfile -t env_args <"$envfile"
  mkdir -p "$out"
  local rc=0
  (
    cd "$work"
    if [ -n "$hold" ]; then
      exec env -u TERM "${env_args[@]}" flock -x "$hold" $limit $runner "$binary" quiet
    else
      exec env -u TERM "${env_args[@]}" $limit $runner "$binary" quiet
    fi
  ) </dev/null >"$out/stdout" 2>"$out/stderr" || rc=$?
  save_run "$out" "$txt" "$rc"
}

# attempt TARGET WHAT SETUP RUN...: runs SETUP then RUN, and compares the result with the native
# one. Every run counts: the runs under qemu that once now and then counted no calls of a
# history file were a race of the program's own (two threads' lookups through one directory
# listing), which qemu's timing showed and a native run all but never did.
attempt() {
  local what=$2 setup=$3 expect=$4 got=$5 cpu=$6
  shift 6
  eval "$setup"
  "$@"
  compare "$what" "$expect" "$got" "$cpu"
}

# A console without the diagnostic line that ends a failed run: on Windows it names the host
# paths of Windows, so only its presence is compared there.
console_body() {
  if tail -n 1 "$1" | grep -q '^tallybox: '; then sed '$d' "$1"; else cat "$1"; fi
}
ends_in_diagnostic() {
  tail -n 1 "$1" | grep -c '^tallybox: ' || true
}

compare() {
  local what=$1 expect=$2 got=$3 cpu=$4
  checks=$((checks + 1))
  local f bad=0
  for f in rc stdout listing $(cat "$expect/listing"); do
    if ! cmp -s "$expect/$f" "$got/$f"; then
      fail "$what: $f differs from the native run"
      diff <(od -c "$expect/$f" | head -40) <(od -c "$got/$f" 2>/dev/null | head -40) >&2 || true
      bad=1
    fi
  done
  local expect_console=$expect/stderr got_console=$got/stderr
  if [[ $what == windows* ]]; then
    expect_console=$got/stderr.native-body
    got_console=$got/stderr.body
    console_body "$expect/stderr" >"$expect_console"
    console_body "$got/stderr" >"$got_console"
    [ "$(ends_in_diagnostic "$expect/stderr")" = "$(ends_in_diagnostic "$got/stderr")" ] ||
      got_console=/dev/null
  fi
  if ! cmp -s <(sed "s/^CPU: 80486/CPU: $cpu/" "$expect_console") "$got_console"; then
    fail "$what: the console stream differs from the native run"
    diff <(sed "s/^CPU: 80486/CPU: $cpu/" "$expect/stderr") "$got/stderr" >&2 || true
    bad=1
  fi
  failures=$((failures + bad))
}

# The sample boards: name, how the run finds the board, make_board options. The run finds it
# through RA and TALLYSYS (env), through PATH alone (path: on Windows ";" between the entries),
# or CONFIG.RA in the program's own directory and TALLYSYS for the mailer (own).
boards=(
  "dos-paths|env|"
  "host-paths|env|--host-paths"
  "large|env|--callers 300 --today 40 --history 3000 --seed 7"
  "quiet-day|env|--callers 0 --today 0 --history 20 --seed 5"
  "cp437-names|env|--host-paths --exclude-sysop 0 --seed 3 --bbs-name Ärger▒Ünd▒Söhne --sysop-name Zoë▓Bürger"
  "path-search|path|--seed 11"
  "own-dir|own|--seed 12"
  "folder-日本-∆|env|--seed 19"
  "path-日本-∆|path|--seed 20"
  "binkd|env|--binkd --seed 21"
)
# Boards that end the run early, and how each is damaged (in its folder, before every run).
damaged_boards=(
  "short-lastcall|env|--seed 13|truncate -s 404 RA/LASTCALL.BBS"
  "short-inbound|env|--seed 14|truncate -s 517 FD/INBOUND.HIS"
  "no-display-dir|env|--seed 15|rm -rf RA/TXT"
  "no-config|env|--seed 16|rm -f RA/CONFIG.RA"
  "unmapped-drive|drop-drive|--seed 17|"
)
# Side files of ended runs in the display directory, which a run removes before it writes.
boards+=("debris|env|--seed 18|printf x >RA/TXT/TALLYBOX.ASC.4000000.tmp; printf y >RA/TXT/tallybox.ans.4000001-2.old")
editions=(tallybox tallybox-286)
today=$(date +%F)

declare -A runner cpu bin
ready=()
# needs TARGET COMMAND PACKAGE: whether COMMAND is here, or a message naming its Debian package.
needs() {
  command -v "$2" >/dev/null && return
  echo "cross.sh: SKIP $1: $2 not found (Debian package $3)" >&2
  return 1
}
for target in "${targets[@]}"; do
  dir=build-cross-$target
  case $target in
    aarch64 | armhf | s390x)
      triplet=$target-linux-gnu runner[$target]=qemu-$target-static cpu[$target]=Unknown
      [ "$target" = armhf ] && triplet=arm-linux-gnueabihf runner[$target]=qemu-arm-static
      needs "$target" "$triplet-g++" "g++-$triplet" &&
        needs "$target" "${runner[$target]}" qemu-user-static || continue
      toolchain=cmake/toolchains/$triplet.cmake
      bin[$target]=$root/$dir
      ;;
    windows)
      runner[$target]=wine cpu[$target]=80486
      needs "$target" x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix &&
        needs "$target" wine wine || continue
      toolchain=cmake/toolchains/mingw-w64.cmake
      bin[$target]=$work/windows-zip/Tallybox
      ;;
    deb-arm64 | deb-armhf)
      arch=${target#deb-}
      triplet=aarch64-linux-gnu runner[$target]=qemu-aarch64-static cpu[$target]=Unknown
      [ "$arch" = armhf ] && triplet=arm-linux-gnueabihf runner[$target]=qemu-arm-static
      needs "$target" "$triplet-g++" "g++-$triplet" &&
        needs "$target" "${runner[$target]}" qemu-user-static &&
        needs "$target" dh debhelper || continue
      if ! dpkg -s "libstdc++6:$arch" >/dev/null 2>&1; then
        echo "cross.sh: SKIP $target: no libstdc++6:$arch (Debian package of that architecture)" >&2
        continue
      fi
      if ! packaging/debian-build.sh "$dir" "$arch" >/dev/null; then
        echo "cross.sh: FAIL: the $target package build failed" >&2
        exit 1
      fi
      dpkg-deb -x "$dir"/tallybox_*_"$arch".deb "$dir/root"
      bin[$target]=$root/$dir/root/usr/bin
      # The package as the native one is checked: hardened programs (CET's marking aside, which
      # hardening-check looks for on x86 alone), and lintian's word on the .changes, the .deb
      # files and the overrides of debian/.
      if command -v hardening-check >/dev/null; then
        checks=$((checks + 1))
        if ! hardening-check --nocfprotection "${bin[$target]}/tallybox" "${bin[$target]}/tallybox-286" \
          >"$dir/hardening.log" 2>&1; then
          fail "$target: hardening-check: $(grep -E ': no' "$dir/hardening.log" | tr '\n' ' ')"
          failures=$((failures + 1))
        fi
      fi
      if command -v lintian >/dev/null; then
        checks=$((checks + 1))
        if ! lintian --pedantic -I --tag-display-limit 0 --fail-on error,warning,info,pedantic \
          "$dir"/*.changes >"$dir/lintian.log" 2>&1 || grep -q '^[A-Z]: ' "$dir/lintian.log"; then
          fail "$target: lintian --pedantic -I: $(tr '\n' ' ' <"$dir/lintian.log")"
          failures=$((failures + 1))
        fi
      fi
      echo "cross.sh: built $target in $dir/"
      ready+=("$target")
      continue
      ;;
    installed)
      runner[$target]="" cpu[$target]=80486
      if ! dpkg -s tallybox >/dev/null 2>&1; then
        echo "cross.sh: FAIL: the package tallybox is not installed" >&2
        exit 1
      fi
      bin[$target]=/usr/bin
      ready+=("$target")
      continue
      ;;
    *)
      echo "cross.sh: unknown target $target (aarch64, armhf, s390x, windows, deb-arm64, deb-armhf, installed)" >&2
      exit 2
      ;;
  esac
  cmake --no-warn-unused-cli -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYBOX_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DTALLYBOX_TESTS=OFF >/dev/null
  if ! log=$(cmake --build "$dir" -j "$jobs" --target tallybox tallybox-286 2>&1); then
    echo "$log" >&2
    echo "cross.sh: FAIL: the $target build failed" >&2
    exit 1
  fi
  echo "cross.sh: built $target in $dir/"
  ready+=("$target")
done

if [[ " ${ready[*]} " == *" windows "* ]]; then
  # The programs and the batch file as a sysop unpacks them from the zip, which holds them, the
  # guide, the JSON Schema and the licence, and nothing else.
  zip=$(packaging/windows-zip.sh build-cross-windows)
  python3 -m zipfile -e "$zip" "$work/windows-zip"
  checks=$((checks + 1))
  listing=$(python3 -m zipfile -l "$zip" | awk 'NR > 1 { print $1 }' | tr '\n' ' ')
  if [ "$listing" != "Tallybox/LICENSE.txt Tallybox/tallybox-286.exe Tallybox/tallybox-daily.cmd Tallybox/tallybox.exe Tallybox/tallybox.schema.json Tallybox/usage.md " ]; then
    fail "windows zip: holds $listing"
    failures=$((failures + 1))
  fi
  # A prefix of our own, made once; no dialogs for the .NET and HTML engines nobody needs.
  export WINEPREFIX=$root/build-cross-windows/wine-prefix WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  wine_started=1
  $limit wineboot -i >/dev/null 2>&1 || true
fi

binary_of() {
  local target=$1 edition=$2
  if [ "$target" = windows ]; then
    echo "${bin[$target]}/$edition.exe"
  else
    echo "${bin[$target]}/$edition"
  fi
}

# The program as the board runs it: in place, or copied into the board's RA directory.
program() {
  local locate=$1 binary=$2 folder=$3
  if [ "$locate" = own ]; then
    cp "$binary" "$folder/RA/" && echo "$folder/RA/$(basename "$binary")"
  else
    echo "$binary"
  fi
}

for entry in "${boards[@]}" "${damaged_boards[@]}"; do
  IFS='|' read -r board locate option_text damage <<<"$entry"
  read -r -a options <<<"$option_text"
  folder=$work/$board
  "$make_board" --date "$today" "${options[@]}" "$folder" >"$work/$board.made"
  case $locate in
    env) cp "$work/$board.made" "$work/$board.env" ;;
    path) { grep -v -e '^RA=' -e '^TALLYSYS=' "$work/$board.made"
            echo "PATH=/usr/bin:/bin:$folder/RA:$folder/FD"; } >"$work/$board.env" ;;
    own) grep -v '^RA=' "$work/$board.made" >"$work/$board.env" ;;
    drop-drive) grep -v '^TALLYBOX_DRIVE_C=' "$work/$board.made" >"$work/$board.env" ;;
  esac
  txt=$folder/RA/TXT
  for edition in "${editions[@]}"; do
    old_pair "$txt"
    (cd "$folder" && eval "$damage")
    run_one "" "$(program "$locate" "$native_bin/$edition" "$folder")" "$work/$board.env" \
      "$work/expect/$board/$edition" "$txt"
    complete=$([ "$board" = debris ] || { [ -z "$damage" ] && [ "$locate" != drop-drive ]; } &&
      echo 0 || echo early)
    rc=$(cat "$work/expect/$board/$edition/rc")
    if { [ "$complete" = 0 ] && [ "$rc" != 0 ]; } || { [ "$complete" = early ] && [ "$rc" = 0 ]; }; then
      fail "$board: the native $edition ended with $rc"
      failures=$((failures + 1))
    fi
    for target in "${ready[@]}"; do
      target_env "$target" <"$work/$board.env" >"$work/$board.$target.env"
      attempt "$target" "$target $board $edition" 'old_pair "$txt"; (cd "$folder" && eval "$damage")' \
        "$work/expect/$board/$edition" "$work/got/$target/$board/$edition" "${cpu[$target]}" \
        run_one "${runner[$target]}" "$(program "$locate" "$(binary_of "$target" "$edition")" "$folder")" \
        "$work/$board.$target.env" "$work/got/$target/$board/$edition" "$txt"
    done
  done
done

# Runs that overlap on one board (several nodes, a scheduler and the sysop): each one completes,
# and the pair left is whole, one run's, with no side file beside it.
board=dos-paths
txt=$work/$board/RA/TXT
overlap() {
  local target=$1 n pid bad=0
  local -a pids=()
  old_pair "$txt"
  for n in 1 2 3 4 5 6; do
    run_one "${runner[$target]}" "$(binary_of "$target" tallybox)" "$work/$board.$target.env" \
      "$work/got/$target/overlap/$n" "$txt" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || bad=1; done
  for n in 1 2 3 4 5 6; do
    [ "$(cat "$work/got/$target/overlap/$n/rc")" = 0 ] || bad=1
  done
  (cd "$txt" && ls -A) >"$work/got/$target/overlap/listing"
  cmp -s "$work/got/$target/overlap/listing" "$work/expect/$board/tallybox/listing" || bad=1
  for f in TALLYBOX.ANS tallybox.asc; do
    cmp -s "$txt/$f" "$work/expect/$board/tallybox/$f" || bad=1
  done
  return "$bad"
}
for target in "${ready[@]}"; do
  checks=$((checks + 1))
  if ! overlap "$target"; then
    fail "$target: six overlapping runs: $(cat "$work"/got/"$target"/overlap/[1-6]/rc | tr '\n' ' ')exit codes, left $(tr '\n' ' ' <"$work/got/$target/overlap/listing")"
    failures=$((failures + 1))
  fi
done

# The web files beside the display files (TALLYBOX_WEB_DIR): each target writes the page and the
# JSON of the native run, byte for byte but for the moment each run was made, the calls' starts
# with the same offsets from UTC.
board=binkd
txt=$work/$board/RA/TXT
web=$work/$board/www
{ cat "$work/$board.env"; echo "TALLYBOX_WEB_DIR=$web"; } >"$work/$board.web.env"
# web_run RUNNER BINARY ENVFILE OUT: a run of the board with its web directory, whose files are
# kept in OUT with the made moment left out.
web_run() {
  local out=$4
  old_pair "$txt"
  rm -rf "$web" && mkdir -p "$web"
  run_one "$1" "$2" "$3" "$out" "$txt"
  sed -E 's/<time datetime="[^"]*">[^<]*<\/time>/<time>/' "$web/tallybox.html" >"$out/web.html" 2>/dev/null
  sed -E 's/^  "generated": "[^"]*",$/  "generated",/' "$web/tallybox.json" >"$out/web.json" 2>/dev/null
  (cd "$web" && ls -A) >"$out/web.listing" 2>/dev/null || true
}
for edition in "${editions[@]}"; do
  web_run "" "$native_bin/$edition" "$work/$board.web.env" "$work/expect/web/$edition"
  if [ "$(cat "$work/expect/web/$edition/rc")" != 0 ] ||
    ! grep -q '"start":"[0-9T:-]*[+-][0-9][0-9]:[0-9][0-9]"' "$work/expect/web/$edition/web.json"; then
    fail "web: the native $edition ended with $(cat "$work/expect/web/$edition/rc") or wrote no call"
    failures=$((failures + 1))
  fi
  for target in "${ready[@]}"; do
    target_env "$target" <"$work/$board.web.env" >"$work/$board.$target.web.env"
    got=$work/got/$target/web/$edition
    attempt "$target" "$target web $edition" : "$work/expect/web/$edition" "$got" \
      "${cpu[$target]}" web_run "${runner[$target]}" "$(binary_of "$target" "$edition")" \
      "$work/$board.$target.web.env" "$got"
    checks=$((checks + 1))
    for f in web.html web.json web.listing; do
      if ! cmp -s "$work/expect/web/$edition/$f" "$got/$f"; then
        fail "$target web $edition: $f differs from the native run"
        diff "$work/expect/web/$edition/$f" "$got/$f" | head -10 >&2 || true
        failures=$((failures + 1))
        break
      fi
    done
  done
done

# LASTCALL.BBS held by another program: three attempts, then fatal 250, yesterday's pair kept.
board=dos-paths
txt=$work/$board/RA/TXT
held=$work/$board/RA/LASTCALL.BBS
for edition in "${editions[@]}"; do
  old_pair "$txt"
  run_one "" "$native_bin/$edition" "$work/$board.env" "$work/expect/held/$edition" "$txt" "$held"
  if [ "$(cat "$work/expect/held/$edition/rc")" != 250 ]; then
    fail "held: the native $edition ended with $(cat "$work/expect/held/$edition/rc"), not 250"
    failures=$((failures + 1))
  fi
  for target in "${ready[@]}"; do
    [ "$target" = windows ] && continue
    attempt "$target" "$target held $edition" 'old_pair "$txt"' "$work/expect/held/$edition" \
      "$work/got/$target/held/$edition" "${cpu[$target]}" \
      run_one "${runner[$target]}" "$(binary_of "$target" "$edition")" "$work/$board.$target.env" \
      "$work/got/$target/held/$edition" "$txt" "$held"
  done
done

# Windows: the inputs held by another Windows program (a lock, an exclusive open) end as a held
# file does on POSIX; a report held open without delete-sharing is waited for a moment, then
# the run fails with the DOS error and the pair of the day before stays, with no temporary; the
# display folder's lock file held is waited for the bound, then the same.
start_holder() {
  coproc HOLDER { wine "$root/build-cross-windows/hold_file.exe" "$1" "$(windows_path "$2")" ${3:+"$3"}; }
  holder_pid=$HOLDER_PID
  local line=""
  IFS= read -r -t 60 line <&"${HOLDER[0]}" || true
  [ "${line%$'\r'}" = held ] || fail "hold_file $1 $2 did not hold the file: '$line'"
}
stop_holder() {
  exec {HOLDER[1]}>&-
  wait "$holder_pid" || true
  holder_pid=
}
# Yesterday's pair as old_pair writes it, to compare a kept pair with.
old_pair "$work/yesterday"
# One check of a run that ended with the sharing violation at the place: exit 32, the error
# line, and yesterday's pair beside the folder's lock file, nothing else. Counts the failures
# found so far in `bad` too.
expect_sharing_violation() {
  local what=$1 got=$2 place=$3
  checks=$((checks + 1))
  [ "$(cat "$got/rc")" = 32 ] || { fail "$what: exit $(cat "$got/rc"), not 32"; bad=1; }
  [ "$(cat "$got/stdout")" = "Runtime error 032 at $place." ] ||
    { fail "$what: standard output '$(cat "$got/stdout")'"; bad=1; }
  cmp -s "$got/listing" <(printf 'TALLYBOX.ANS\ntallybox.asc\nTALLYBOX.LCK\n' | LC_ALL=C sort) ||
    { fail "$what: left $(tr '\n' ' ' <"$got/listing")"; bad=1; }
  for f in TALLYBOX.ANS tallybox.asc; do
    cmp -s "$got/$f" "$work/yesterday/$f" || { fail "$what: $f is not yesterday's"; bad=1; }
  done
  failures=$((failures + bad))
}
if [[ " ${ready[*]} " == *" windows "* ]]; then
  cmake --build build-cross-windows -j "$jobs" --target hold_file >/dev/null
  for edition in "${editions[@]}"; do
    exe=$(binary_of windows "$edition")
    for mode in lock deny; do
      old_pair "$txt"
      start_holder "$mode" "$held"
      run_one wine "$exe" "$work/$board.windows.env" "$work/got/windows/held-$mode/$edition" "$txt"
      stop_holder
      compare "windows held ($mode) $edition" "$work/expect/held/$edition" \
        "$work/got/windows/held-$mode/$edition" 80486
    done

    # The history files open in the mailer, which writes them and lets others only read: the
    # run reads them all the same.
    start_holder write "$work/$board/FD/INBOUND.HIS"
    attempt windows "windows history open in the mailer $edition" 'old_pair "$txt"' \
      "$work/expect/$board/$edition" "$work/got/windows/history-open/$edition" 80486 \
      run_one wine "$exe" "$work/$board.windows.env" "$work/got/windows/history-open/$edition" "$txt"
    stop_holder

    # TALLYBOX.ANS shown by the board all through the run.
    got=$work/got/windows/report-held/$edition
    old_pair "$txt"
    start_holder view "$txt/TALLYBOX.ANS"
    run_one wine "$exe" "$work/$board.windows.env" "$got" "$txt"
    stop_holder
    bad=0
    # The native console stream up to its closing line; the error line ends the run there, and
    # the diagnostic line follows the console's line, ended.
    cmp -s <(sed '$d' "$got/stderr") <(sed '$d' "$work/expect/$board/$edition/stderr") &&
      tail -n 1 "$got/stderr" | grep -q '^tallybox: putting the new TALLYBOX.ANS in place' ||
      { fail "windows report held $edition: the console stream is not the native one up to the end"; bad=1; }
    expect_sharing_violation "windows report held $edition" "$got" 0005:0160

    # The display folder's lock file held by another program all through the run (one edition:
    # the wait is the whole bound): the run waits 30 s, then fails with the sharing violation
    # before it made its files, and the pair of the day before stays.
    if [ "$edition" = tallybox ]; then
      got=$work/got/windows/lock-held/$edition
      old_pair "$txt"
      : >"$txt/TALLYBOX.LCK"
      start_holder deny "$txt/TALLYBOX.LCK"
      started=$SECONDS
      run_one wine "$exe" "$work/$board.windows.env" "$got" "$txt"
      waited=$((SECONDS - started))
      stop_holder
      bad=0
      [ "$waited" -ge 29 ] && [ "$waited" -le 60 ] ||
        { fail "windows lock held: the run ended after $waited s, not the bound of 30 s"; bad=1; }
      expect_sharing_violation "windows lock held" "$got" 0005:0010
    fi

    # TALLYBOX.ANS shown a moment longer while the run comes to replace it.
    old_pair "$txt"
    start_holder view "$txt/TALLYBOX.ANS" --until-temporary
    run_one wine "$exe" "$work/$board.windows.env" "$work/got/windows/report-moment/$edition" "$txt"
    stop_holder
    compare "windows report held a moment $edition" "$work/expect/$board/$edition" \
      "$work/got/windows/report-moment/$edition" 80486
  done

  # The interactive run on a console (wine's, on a pseudo-terminal from script(1)): the VT
  # console, the windows drawn, the same reports as the native run, the console put back.
  for edition in "${editions[@]}"; do
    got=$work/got/windows/console/$edition
    mkdir -p "$got"
    old_pair "$txt"
    mapfile -t env_args <"$work/$board.windows.env"
    rc=0
    (cd "$work" && env TERM=xterm "${env_args[@]}" script -qec "$limit wine $(binary_of windows "$edition")" \
      "$got/typescript") </dev/null >/dev/null 2>&1 || rc=$?
    save_run "$got" "$txt" "$rc"
    checks=$((checks + 1))
    if [ "$rc" != 0 ] || ! grep -q 'Do NOT disturb' "$got/typescript" ||
      ! grep -q $'\e\[' "$got/typescript" ||
      ! cmp -s "$got/TALLYBOX.ANS" "$work/expect/$board/$edition/TALLYBOX.ANS" ||
      ! cmp -s "$got/tallybox.asc" "$work/expect/$board/$edition/tallybox.asc"; then
      fail "windows console $edition: exit $rc, no windows drawn, or other reports than native"
      failures=$((failures + 1))
    fi
  done

  # contrib/tallybox-daily.cmd, the Task Scheduler batch file, as shipped but for the board's
  # place, the program's and the log's: a complete run with the console in the log, and a failed
  # one whose exit code reaches the scheduler.
  for case in complete no-config; do
    folder=$work/daily-$case
    "$make_board" --date "$today" "$folder" >/dev/null
    [ "$case" = no-config ] && rm "$folder/RA/CONFIG.RA"
    python3 - "${bin[windows]}/tallybox-daily.cmd" "$folder/daily.cmd" "$(windows_path "$folder")" \
      "$(windows_path "$(binary_of windows tallybox)")" \
      "$(windows_path "$folder/tallybox.log")" <<'PY'
import sys
source, target, board, program, log = sys.argv[1:]
text = open(source, newline="").read()
for shipped, here in (("C:\\DOSBox\\c", board), ("C:\\Tallybox\\tallybox.exe", program),
                      ("%USERPROFILE%\\tallybox.log", log)):
    assert shipped in text, shipped
    text = text.replace(shipped, here)
open(target, "w", newline="").write(text)
PY
    rc=0
    (cd "$work" && env -u TERM $limit wine cmd /c "$(windows_path "$folder/daily.cmd")") </dev/null \
      >"$folder/stdout" 2>&1 || rc=$?
    checks=$((checks + 1))
    if [ "$case" = complete ]; then
      want=$work/expect/dos-paths/tallybox
      # The log: a date line, the console as the native run wrote it, the exit code.
      { head -n 1 "$folder/tallybox.log" | grep -q "[0-9]" &&
        sed '1d;$d' "$folder/tallybox.log" | cmp -s - "$want/stderr" &&
        [ "$(tail -n 1 "$folder/tallybox.log" | tr -d '\r ')" = exitcode0 ]; } || rc=log
      if [ "$rc" != 0 ] ||
        ! cmp -s "$folder/RA/TXT/TALLYBOX.ANS" "$want/TALLYBOX.ANS"; then
        fail "windows tallybox-daily.cmd: exit $rc, log or reports not those of the native run"
        failures=$((failures + 1))
      fi
    elif [ "$rc" != 247 ] || ! grep -q 'Aborting! (247)' "$folder/tallybox.log" ||
      ! grep -q '^tallybox: CONFIG.RA not found: ' "$folder/tallybox.log" ||
      [ "$(tail -n 1 "$folder/tallybox.log" | tr -d '\r ')" != exitcode247 ]; then
      fail "windows tallybox-daily.cmd without CONFIG.RA: exit $rc, not 247 with the message logged"
      failures=$((failures + 1))
    fi
  done
fi

# Windows: the input soak, the runs under wine beside a mailer packing its history files and
# RemoteAccess writing its files (native processes on the same folders).
if [[ " ${ready[*]} " == *" windows "* ]]; then
  checks=$((checks + 1))
  if ! SOAK_RUNNER=wine SOAK_TALLYBOX="$(binary_of windows tallybox)" SOAK_MAX_SECONDS=60 \
    SOAK_REPACK_DELETE=20 SOAK_REPACK_AWAY=20 SOAK_CALLERS=20 SOAK_CONFIG=20 \
    tools/soak_inputs.sh "$native_bin" >"$work/inputs-soak.log" 2>&1; then
    fail "windows input soak: $(tail -20 "$work/inputs-soak.log")"
    failures=$((failures + 1))
  fi
fi

if [ "$(date +%F)" != "$today" ] && [ "$failures" -ne 0 ]; then
  echo "cross.sh: the date changed during the checks; run again" >&2
fi
echo "cross.sh: $((checks - failures)) passed, $failures failed (${ready[*]:-no target})"
[ "$failures" -eq 0 ]
