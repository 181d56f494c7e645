#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Shows a board display file (.ASC or .ANS) in a UTF-8 terminal, as a caller would see it.

Code page 437 becomes UTF-8; colour sequences (SGR, ESC [ ... m) are kept, as are cursor moves
along a line (ESC [ n C and D) and line erases (ESC [ K); a clear screen (ESC [ 2 J, or a form
feed) becomes a blank line, so that every page stays on screen one after another. The pause
byte 0x01 and the board's other control codes are not shown; an end-of-file byte (0x1A) ends
the file. The colours are reset at the end.

    show_ansi.py FILE [FILE...]
    show_ansi.py < FILE
"""
import re
import sys

CSI = re.compile(rb"\x1b\[([0-9;?]*)([@-~])")
KEPT_FINALS = {b"m", b"C", b"D", b"K"}
KEPT_CONTROLS = {0x08, 0x09, 0x0A, 0x0D}  # backspace, tab, line feed, carriage return
PAGE_BREAKS = {0x0C}
END_OF_FILE = 0x1A
# Code page 437 glyphs of 0x80 to 0xFF (Python's codec has them); 0x7F is the house.
HIGH = bytes(range(0x80, 0x100)).decode("cp437")


def to_terminal(data: bytes) -> str:
    out = []
    i, n = 0, len(data)
    while i < n:
        byte = data[i]
        if byte == 0x1B:
            match = CSI.match(data, i)
            if match is None:  # a lone escape: not shown
                i += 1
                continue
            final = match.group(2)
            if final in KEPT_FINALS:
                out.append(match.group(0).decode("ascii"))
            elif final == b"J":
                out.append("\r\n")
            i = match.end()
            continue
        if byte == END_OF_FILE:
            break
        if byte in KEPT_CONTROLS:
            out.append(chr(byte))
        elif byte in PAGE_BREAKS:
            out.append("\r\n")
        elif byte < 0x20:
            pass  # 0x01 is the board's pause; the other codes are the board's own
        elif byte == 0x7F:
            out.append("\u2302")
        elif byte >= 0x80:
            out.append(HIGH[byte - 0x80])
        else:
            out.append(chr(byte))
        i += 1
    out.append("\x1b[0m")
    return "".join(out)


def main(argv):
    sources = argv[1:] or ["-"]
    stdout = sys.stdout.buffer
    for source in sources:
        if source == "-":
            data = sys.stdin.buffer.read()
        else:
            with open(source, "rb") as f:
                data = f.read()
        stdout.write(to_terminal(data).encode("utf-8"))
    stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
