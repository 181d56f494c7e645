#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Turns a terminal screen captured by `tmux capture-pane -e -p` (UTF-8 text, SGR colours) into
an .ANS file of the PC kind that ansilove renders: code page 437, the eight colours with bold
for the bright ones, every row placed by a cursor position so that full rows never wrap.

    screen_to_ans.py CAPTURE OUTPUT [ROWS]
"""
import re
import sys

SGR = re.compile(r"\x1b\[([0-9;:]*)m")
OTHER_ESCAPE = re.compile(r"\x1b\[[0-9;?]*[A-Za-ln-z]")


class Attr:
    def __init__(self):
        self.fg, self.bg, self.bold, self.blink = 7, 0, False, False

    def key(self):
        return (self.fg, self.bg, self.bold, self.blink)

    def apply(self, params):
        codes = [int(p) if p else 0 for p in re.split("[;:]", params)] if params else [0]
        i = 0
        while i < len(codes):
            c = codes[i]
            if c == 0:
                self.__init__()
            elif c == 1:
                self.bold = True
            elif c == 22:
                self.bold = False
            elif c == 5:
                self.blink = True
            elif c == 25:
                self.blink = False
            elif 30 <= c <= 37:
                self.fg, self.bold = c - 30, self.bold
            elif 90 <= c <= 97:
                self.fg, self.bold = c - 90, True
            elif c == 39:
                self.fg = 7
            elif 40 <= c <= 47:
                self.bg = c - 40
            elif 100 <= c <= 107:
                self.bg = c - 100
            elif c == 49:
                self.bg = 0
            elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                n = codes[i + 2]
                if n < 16:
                    if c == 38:
                        self.fg, self.bold = n % 8, n >= 8 or self.bold
                    else:
                        self.bg = n % 8
                i += 2
            i += 1

    def sgr(self):
        parts = ["0"]
        if self.bold:
            parts.append("1")
        if self.blink:
            parts.append("5")
        parts += [str(30 + self.fg), str(40 + self.bg)]
        return "\x1b[" + ";".join(parts) + "m"


def main():
    capture, output = sys.argv[1], sys.argv[2]
    rows = int(sys.argv[3]) if len(sys.argv) > 3 else 25
    lines = open(capture, encoding="utf-8").read().split("\n")[:rows]
    lines += [""] * (rows - len(lines))
    out = bytearray()
    attr = Attr()
    for number, line in enumerate(lines, start=1):
        out += f"\x1b[{number};1H".encode()
        written = None
        column = 0
        pos = 0
        line = OTHER_ESCAPE.sub("", line)
        while pos < len(line):
            m = SGR.match(line, pos)
            if m:
                attr.apply(m.group(1))
                pos = m.end()
                continue
            if written != attr.key():
                out += attr.sgr().encode()
                written = attr.key()
            out += line[pos].encode("cp437", errors="replace")
            column += 1
            pos += 1
        # Blank to the end of the row (one short on the last row, so nothing wraps past it).
        blank = Attr()
        if written != blank.key():
            out += blank.sgr().encode()
        out += b" " * max(0, (80 if number < rows else 79) - column)
    open(output, "wb").write(bytes(out))


if __name__ == "__main__":
    main()
