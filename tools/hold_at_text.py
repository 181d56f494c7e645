#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs a command on a pseudo-terminal of its own and copies what it draws to our terminal,
holding the copy still at one moment so that a screenshot can be taken there.

    hold_at_text.py TEXT READY GO -- COMMAND [ARG...]

The command's output is mirrored on an 80x25 screen (pyte). When TEXT first shows on that
screen, the copy stops at the next escape sequence: READY is created, and the copy goes on once
GO exists (or after 30 seconds). The command itself runs at full speed until its writes fill the
pseudo-terminal, so what our terminal shows at READY is exactly the program's screen at that
point, before anything after it is drawn. Exits with the command's exit code.

Used by tools/make-pictures.sh to catch the interactive windows, which a run closes again
within milliseconds.
"""
import fcntl
import os
import pty
import struct
import sys
import termios
import time

import pyte

COLUMNS, ROWS = 80, 25


def main():
    if len(sys.argv) < 6 or sys.argv[4] != "--":
        sys.exit(__doc__)
    text, ready, go = sys.argv[1], sys.argv[2], sys.argv[3]
    command = sys.argv[5:]

    pid, master = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))

    screen = pyte.Screen(COLUMNS, ROWS)
    stream = pyte.ByteStream(screen)
    out = sys.stdout.buffer
    held = False

    def hold():
        out.flush()
        with open(ready, "w"):
            pass
        deadline = time.monotonic() + 30
        while not os.path.exists(go) and time.monotonic() < deadline:
            time.sleep(0.02)

    while True:
        try:
            data = os.read(master, 65536)
        except OSError:  # the command has ended and closed its side
            break
        if not data:
            break
        if held:
            out.write(data)
            out.flush()
            continue
        # Piece by piece, each piece starting at an escape sequence.
        pieces = data.split(b"\x1b")
        for index, piece in enumerate(pieces):
            chunk = piece if index == 0 else b"\x1b" + piece
            if not held and chunk.startswith(b"\x1b") and text in "\n".join(screen.display):
                hold()
                held = True
            if not held:
                stream.feed(chunk)
            out.write(chunk)
        out.flush()

    _, status = os.waitpid(pid, 0)
    if not held:  # the text never showed: let the caller go on all the same
        with open(ready, "w"):
            pass
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
