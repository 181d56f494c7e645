#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates the README's pictures, docs/images/*.png, from a real run of the sample board:
#   interactive.png        the interactive run's screen while its three windows are up,
#                          caught in an 80x25 tmux pane (tools/hold_at_text.py holds the copy
#                          of the run's output still at that moment, the run closes them at once)
#   report-callers.png     the three pages of TALLYBOX.ANS as a caller sees them
#   report-inbound.png
#   report-outbound.png
#   web-page.png           tallybox.html of the same run (TALLYBOX_WEB_DIR) in chromium,
#   web-page-phone.png     1024 and 390 pixels wide (tools/page_in_browser.py)
# The screen and the report are drawn by ansilove, the screen after tools/screen_to_ans.py has
# made it a PC .ANS file. Installs what it needs; CI does not run it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${TALLYBOX_BUILD_DIR:-build}
images=docs/images

tools/install-deps.sh pictures
if ! command -v ansilove >/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ansilove" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq ansilove >/dev/null
fi

cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target tallybox make_board >/dev/null

work=$(mktemp -d)
socket="tallybox-pictures-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The sample board, dated today, with DOS paths in its CONFIG.RA reached through drive C.
"$build/tools/make_board" --export "$work/board" >"$work/env"

term=screen-256color
infocmp tmux-256color >/dev/null 2>&1 && term=tmux-256color
mkdir "$work/web"
cat >"$work/run.sh" <<EOF
#!/usr/bin/env bash
. "$work/env"
export TALLYBOX_WEB_DIR="$work/web"
export TERM=$term
cd "$work"
/usr/bin/python3 "$root/tools/hold_at_text.py" 'ASCII / ANSI )' "$work/ready" "$work/go" \\
  -- "$root/$build/tallybox"
echo \$? >"$work/exit"
sleep 60
EOF
chmod +x "$work/run.sh"

wait_for() {  # file, tenths of a second
  for _ in $(seq "$2"); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  echo "make-pictures: timed out waiting for $(basename "$1")" >&2
  return 1
}

tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s pictures "$work/run.sh"
wait_for "$work/ready" 300
sleep 0.2  # let tmux take in the last bytes before the hold
tmux -L "$socket" capture-pane -e -p -t pictures >"$work/screen.txt"
touch "$work/go"
wait_for "$work/exit" 300
code=$(cat "$work/exit")
if [ "$code" != 0 ]; then
  echo "make-pictures: the run ended with exit code $code" >&2
  exit 1
fi

mkdir -p "$images"
if grep -q "Do NOT disturb!" "$work/screen.txt"; then
  /usr/bin/python3 tools/screen_to_ans.py "$work/screen.txt" "$work/screen.ans"
  ansilove -q -o "$images/interactive.png" "$work/screen.ans" >/dev/null
else
  echo "make-pictures: no windows on the screen; interactive.png left as it was" >&2
fi

# The report as the board sends it, page by page: each page starts with a clear-screen
# sequence; the 0x01 that makes the board wait at the prompt is not shown.
report=$(find "$work/board" -iname TALLYBOX.ANS | head -n 1)
/usr/bin/python3 - "$report" "$work" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read().replace(b"\x01", b"")
pages = [page for page in data.split(b"\x1b[2J") if page]
assert len(pages) == 3, f"expected three pages, found {len(pages)}"
for name, page in zip(("callers", "inbound", "outbound"), pages):
    open(f"{sys.argv[2]}/report-{name}.ans", "wb").write(page)
EOF
for page in callers inbound outbound; do
  ansilove -q -o "$images/report-$page.png" "$work/report-$page.ans" >/dev/null
done
/usr/bin/python3 tools/page_in_browser.py "$work/web/tallybox.html" "$images/web-page.png" 1024
/usr/bin/python3 tools/page_in_browser.py "$work/web/tallybox.html" "$images/web-page-phone.png" \
  390
ls -l "$images"
