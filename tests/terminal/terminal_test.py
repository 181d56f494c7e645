# SPDX-License-Identifier: GPL-3.0-or-later
"""The real binary on a pseudo-terminal, seen through a terminal emulator (pyte).

Every byte the program writes is fed to a pyte screen, and the checks look at what that screen
shows: characters, colours, the cursor. pyte 0.8 has no alternate screen and no blink, so the
emulator below adds both: ESC[?1049h/l swap in a cleared screen and back (the cursor's
visibility stays one setting for both, as in xterm), and SGR 5/25 are kept in the cell's
strikethrough flag, which the program never uses.

Usage: terminal_test.py TALLYBOX_BINARY REPORT_FAULT_SHIM [unittest arguments]
"""

import copy
import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import pyte
from pyte import modes

BINARY = None
FAULT_SHIM = None

# PC colour number -> (pyte colour name, bright). SGR 90-97 show in pyte as bold.
PC_COLOURS = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]


def pc_colour(number):
    return (PC_COLOURS[number & 7], number >= 8)


class Terminal(pyte.Screen):
    """A pyte screen with the alternate screen and blink.

    windows_picture is the last picture, on either screen, in which all three window frames
    were whole."""

    def __init__(self, columns, lines):
        self.alternate = False
        self.times_entered = 0
        self.saved_normal = None
        self.changed = False
        self.windows_picture = None
        # The alternate screen as it was when the program left it.
        self.last_alternate_picture = None
        super().__init__(columns, lines)

    def picture(self):
        return {y: dict(line) for y, line in self.buffer.items()}

    def set_mode(self, *args, **kwargs):
        if kwargs.get("private") and 1049 in args:
            self._enter_alternate()
            args = tuple(a for a in args if a != 1049)
        super().set_mode(*args, **kwargs)

    def reset_mode(self, *args, **kwargs):
        if kwargs.get("private") and 1049 in args:
            self._leave_alternate()
            args = tuple(a for a in args if a != 1049)
        super().reset_mode(*args, **kwargs)

    def _enter_alternate(self):
        if self.alternate:
            return
        self.times_entered += 1
        self.saved_normal = (self.picture(), copy.copy(self.cursor))
        self.alternate = True
        self.buffer.clear()

    def _leave_alternate(self):
        if not self.alternate:
            return
        self._take_picture()
        self.last_alternate_picture = self.picture()
        picture, cursor = self.saved_normal
        hidden = self.cursor.hidden
        self.buffer.clear()
        for y, line in picture.items():
            self.buffer[y].update(line)
        self.cursor = cursor
        self.cursor.hidden = hidden
        self.alternate = False

    def select_graphic_rendition(self, *attrs, **kwargs):
        mapped = tuple(9 if a == 5 else 29 if a == 25 else a for a in attrs)
        super().select_graphic_rendition(*mapped, **kwargs)

    def draw(self, data):
        super().draw(data)
        self.changed = True
        self._take_picture()

    def cursor_position(self, line=None, column=None):
        self._take_picture()
        super().cursor_position(line, column)

    def _take_picture(self):
        if not self.changed:
            return
        self.changed = False
        corners = [(1, 1, "┌"), (80, 3, "┘"), (5, 5, "┌"), (76, 17, "┘"), (5, 19, "┌"), (76, 24, "┘")]
        if all(self.buffer[row - 1][column - 1].data == ch for column, row, ch in corners):
            self.windows_picture = self.picture()


class Picture:
    """One screen picture, addressed like the program's screen: columns and rows from 1."""

    def __init__(self, cells, columns, lines):
        self.cells, self.columns, self.lines = cells, columns, lines

    def cell(self, column, row):
        line = self.cells.get(row - 1, {})
        return line.get(column - 1, pyte.screens.Char(" "))

    def text(self, row, first=1, last=None):
        last = self.columns if last is None else last
        return "".join(self.cell(c, row).data for c in range(first, last + 1))

    def row_texts(self):
        return [self.text(r).rstrip() for r in range(1, self.lines + 1)]

    def colour(self, column, row):
        c = self.cell(column, row)
        return (c.fg, c.bold)

    def dump(self):
        return "\n".join("%2d|%s|" % (r, self.text(r)) for r in range(1, self.lines + 1))


class Run:
    def __init__(self, terminal, exit_code, raw, echo_after):
        self.terminal, self.exit_code, self.raw, self.echo_after = terminal, exit_code, raw, echo_after

    def screen(self):
        t = self.terminal
        return Picture(t.picture(), t.columns, t.lines)

    def windows(self):
        t = self.terminal
        return None if t.windows_picture is None else Picture(t.windows_picture, t.columns, t.lines)

    def last_alternate(self):
        t = self.terminal
        if t.last_alternate_picture is None:
            return None
        return Picture(t.last_alternate_picture, t.columns, t.lines)


def counted(text):
    data = text.encode("cp437")
    return bytes([len(data)]) + data


def write_board(root):
    """A board: CONFIG.RA with the five fields, an empty LASTCALL.BBS and empty history files."""
    for d in ("RA", "FD", "TXT"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    record = bytearray(6331)
    for offset, text in ((812, root + "/TXT/"), (1056, root + "/RA/"), (1258, "The Example BBS"),
                         (1374, "Sysop")):
        field = counted(text)
        record[offset:offset + len(field)] = field
    record[1490] = 0
    with open(os.path.join(root, "RA", "CONFIG.RA"), "wb") as f:
        f.write(record)
    for name in ("RA/LASTCALL.BBS", "FD/INBOUND.HIS", "FD/OUTBOUND.HIS"):
        open(os.path.join(root, name), "wb").close()
    return {"RA": root + "/RA", "TALLYSYS": root + "/FD/", "PATH": "/usr/bin:/bin",
            "TERM": "xterm-256color", "HOME": root}


def run_on_pty(args, env, columns=80, lines=25, timeout=30.0, during=None, launch=None):
    """Runs the binary on a new pseudo-terminal of that size; returns what the emulator shows.

    during(pid, terminal, master), when given, is called after each piece of output until it returns
    True. launch(argv, env), when given, runs in the child (the session leader) in place of the
    plain exec."""
    pid, master = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", lines, columns, 0, 0))
            if launch:
                launch([BINARY] + args, env)
            os.execve(BINARY, [BINARY] + args, env)
        finally:
            os._exit(127)
    terminal = Terminal(columns, lines)
    stream = pyte.ByteStream(terminal)
    raw = bytearray()
    deadline = time.monotonic() + timeout
    done = during is None
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            os.kill(pid, signal.SIGKILL)
            break
        ready, _, _ = select.select([master], [], [], left)
        if not ready:
            continue
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        raw += data
        stream.feed(data)
        if not done:
            done = during(pid, terminal, master)
    echo_after = None
    try:
        echo_after = bool(termios.tcgetattr(master)[3] & termios.ECHO)
    except termios.error:
        pass
    _, status = os.waitpid(pid, 0)
    os.close(master)
    code = os.waitstatus_to_exitcode(status)
    return Run(terminal, code, bytes(raw), echo_after)


BANNER = "TALLYBOX · Tallybox Bulletin Board & Mail Calls Summary! · Version 0.06ß"
DEFAULT_HEADER = " Do NOT disturb! "
CREDIT_HEADER = " The Tallybox Project "
REPORT_LINE = " Writing report files: TALLYBOX.ASC / .ANS  ( ASCII / ANSI )"


class TerminalTestCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.env = write_board(self.root)

    def tearDown(self):
        self.tmp.cleanup()

    def assertBannerLines(self, screen, dump):
        rows = screen.row_texts()
        self.assertEqual(rows[0], "", dump)
        self.assertEqual(rows[1], BANNER, dump)
        self.assertTrue(rows[2] and rows[3], dump)
        self.assertTrue(rows[4].startswith("CPU: "), dump)
        self.assertEqual(rows[5], "Initialising ......", dump)
        # The colours of the banner lines: 11, 14, 13, 10, 12.
        for row, colour in ((2, 11), (3, 14), (4, 13), (5, 10), (6, 12)):
            self.assertLineColour(screen, row, colour, dump)

    def assertLineColour(self, screen, row, colour, dump):
        length = len(screen.text(row).rstrip())
        self.assertGreater(length, 0, dump)
        for column in range(1, length + 1):
            self.assertEqual(screen.colour(column, row), pc_colour(colour),
                             "row %d column %d\n%s" % (row, column, dump))


class WindowsTestCase(TerminalTestCase):
    def check_windows(self, w, dump, columns):
        frame, header, interior, shadow = pc_colour(9), pc_colour(14), pc_colour(15), pc_colour(8)
        # Title window: frame columns 1-80, rows 1-3; its banner centred in light cyan.
        self.assertEqual(w.text(1, 1, 80), "┌" + "─" * 78 + "┐", dump)
        self.assertEqual(w.text(3, 1, 80), "└" + "─" * 78 + "┘", dump)
        self.assertEqual(w.text(2, 1, 1) + w.text(2, 80, 80), "││", dump)
        self.assertEqual(w.colour(1, 1), frame, dump)
        self.assertEqual(w.colour(80, 3), frame, dump)
        left = (76 - len(BANNER)) // 2
        self.assertEqual(w.text(2, 2, 79), (" " * left + BANNER).ljust(78), dump)
        self.assertEqual(w.colour(2 + left, 2), pc_colour(11), dump)
        # Its shadow: only the row below, columns 3 to 80, dark grey over the banner text kept.
        for c in range(3, 81):
            self.assertEqual(w.colour(c, 4), shadow, "column %d\n%s" % (c, dump))
        self.assertNotEqual(w.colour(1, 4), shadow, dump)
        self.assertNotEqual(w.colour(2, 4), shadow, dump)
        for r in range(1, 4):
            self.assertEqual(w.colour(80, r), frame, dump)
        # Nothing beyond the 80x25 screen.
        for r in range(1, w.lines + 1):
            self.assertEqual(w.text(r, 81, columns).strip(), "", dump)
        # Credits window: frame columns 5-76, rows 5-17, header centred, shadow right and below.
        self.assertEqual(w.text(5, 5, 5) + w.text(5, 76, 76), "┌┐", dump)
        self.assertEqual(w.text(17, 5, 76), "└" + "─" * 70 + "┘", dump)
        self.assertEqual(w.text(5, 30, 51), CREDIT_HEADER, dump)
        self.assertEqual(w.colour(30, 5), header, dump)
        self.assertEqual(w.text(5, 6, 29), "─" * 24, dump)
        for r in range(6, 17):
            self.assertEqual(w.text(r, 5, 5) + w.text(r, 76, 76), "││", dump)
        for r in range(6, 18):
            self.assertEqual((w.colour(77, r), w.colour(78, r)), (shadow, shadow), dump)
        self.assertNotEqual(w.colour(77, 5), shadow, dump)
        for c in range(7, 79):
            self.assertEqual(w.colour(c, 18), shadow, "column %d\n%s" % (c, dump))
        credit_rows = [w.text(r, 6, 75).rstrip() for r in range(6, 17)]
        self.assertTrue(any("CONFIG.RA" in t for t in credit_rows), dump)
        self.assertTrue(all(len(t) <= 70 for t in credit_rows), dump)
        # Progress window: frame columns 5-76, rows 19-24; header at columns 32-48 of row 19.
        self.assertEqual(w.text(19, 5, 31), "┌" + "─" * 26, dump)
        self.assertEqual(w.text(19, 32, 48), DEFAULT_HEADER, dump)
        self.assertEqual(w.text(19, 49, 76), "─" * 27 + "┐", dump)
        for c in range(32, 49):
            self.assertEqual(w.colour(c, 19), header, dump)
        self.assertEqual(w.text(24, 5, 76), "└" + "─" * 70 + "┘", dump)
        self.assertEqual(w.colour(5, 24), frame, dump)
        for c in range(7, 79):
            if w.lines >= 25:  # row 25 is clipped on a terminal of 24 rows
                self.assertEqual(w.colour(c, 25), shadow, dump)
        self.assertEqual(w.text(20, 6, 75).rstrip(), " Processing " + "■" * 4, dump)
        self.assertEqual(w.colour(7, 20), interior, dump)
        self.assertEqual(w.text(21, 6, 75).rstrip(), REPORT_LINE, dump)


class QuietRun(TerminalTestCase):
    def test_lines_in_their_colours_and_the_cursor_visible(self):
        run = run_on_pty(["x"], self.env)
        screen = run.screen()
        dump = screen.dump()
        self.assertEqual(run.exit_code, 0, dump)
        self.assertEqual(run.terminal.times_entered, 0)
        self.assertBannerLines(screen, dump)
        rows = screen.row_texts()
        self.assertEqual(rows[6], "Processing " + "■" * 7, dump)
        self.assertLineColour(screen, 7, 15, dump)
        self.assertTrue(rows[7].startswith("Done! "), dump)
        self.assertLineColour(screen, 8, 7, dump)
        self.assertFalse(run.terminal.cursor.hidden)
        self.assertEqual(rows[8:], [""] * (25 - 8), dump)


class InteractiveRun(WindowsTestCase):
    def test_windows_then_the_normal_screen_again(self):
        for columns, lines in ((80, 25), (100, 30), (80, 24)):
            with self.subTest(size=(columns, lines)):
                run = run_on_pty([], self.env, columns, lines)
                screen = run.screen()
                dump = screen.dump()
                self.assertEqual(run.exit_code, 0, dump)
                self.assertEqual(run.terminal.times_entered, 1, dump)
                self.assertFalse(run.terminal.alternate)
                # The screen is cleared and painted whole once; after that only changes go out.
                self.assertEqual(run.raw.count(b"\x1b[?1049h"), 1)
                self.assertEqual(run.raw.count(b"\x1b[2J"), 1)
                w = run.windows()
                self.assertIsNotNone(w, "the three windows were never all shown")
                self.check_windows(w, w.dump(), columns)
                # The normal screen: the banner lines as they were, then the closing line.
                self.assertBannerLines(screen, dump)
                rows = screen.row_texts()
                self.assertTrue(rows[6].startswith("Done! "), dump)
                self.assertLineColour(screen, 7, 7, dump)
                self.assertEqual(rows[7:], [""] * (lines - 7), dump)
                self.assertFalse(run.terminal.cursor.hidden)
                self.assertTrue(run.echo_after)

    def test_monochrome_without_colour(self):
        for change in ({"NO_COLOR": "1"}, {"TERM": "vt100"}):
            with self.subTest(env=change):
                env = dict(self.env, **change)
                run = run_on_pty([], env)
                screen = run.screen()
                self.assertEqual(run.exit_code, 0, screen.dump())
                # No colour at all: intensity as bold, and no shadow (never reverse video).
                self.assertNotRegex(run.raw, rb"\x1b\[[0-9;]*(3[0-7]|4[0-7]|9[0-7])m")
                self.assertNotRegex(run.raw, rb"\x1b\[[0-9;]*;7m")
                for row, bold in ((2, True), (6, True), (7, False)):
                    self.assertEqual(screen.colour(1, row), ("default", bold), screen.dump())
                # vt100 has no alternate screen: the windows are drawn on the normal one.
                self.assertEqual(run.terminal.times_entered, 0 if "TERM" in change else 1)
                w = run.windows()
                self.assertIsNotNone(w)
                # The monochrome attributes of the windows: frame and header 0x0F.
                self.assertEqual(w.colour(1, 1), ("default", True))
                self.assertEqual(w.colour(32, 19), ("default", True))
                # Where the shadows would fall, the text beneath stays as it was.
                for column, row in ((10, 4), (77, 10), (10, 25)):
                    self.assertFalse(w.cell(column, row).reverse, w.dump())

    def test_terminal_smaller_than_the_screen_gets_flowing_text(self):
        for columns, lines in ((79, 40), (100, 23)):
            with self.subTest(size=(columns, lines)):
                run = run_on_pty([], self.env, columns, lines)
                screen = run.screen()
                dump = screen.dump()
                self.assertEqual(run.exit_code, 0, dump)
                self.assertEqual(run.terminal.times_entered, 0, dump)
                self.assertNotIn(b"\x1b[?1049h", run.raw)
                rows = screen.row_texts()
                joined = "\n".join(rows)
                self.assertNotIn("┌", joined, dump)
                self.assertIn(" Processing " + "■" * 4, rows, dump)
                self.assertIn(REPORT_LINE, rows, dump)
                self.assertIn(BANNER, [r.strip() for r in rows], dump)
                self.assertTrue(rows[rows.index(REPORT_LINE) + 1].startswith("Done! "), dump)
                self.assertFalse(run.terminal.cursor.hidden)


    def test_dumb_or_no_terminal_type_gets_the_plain_stream(self):
        for term in ("dumb", None):
            with self.subTest(term=term):
                env = dict(self.env)
                if term is None:
                    del env["TERM"]
                else:
                    env["TERM"] = term
                run = run_on_pty([], env)
                screen = run.screen()
                dump = screen.dump()
                self.assertEqual(run.exit_code, 0, dump)
                self.assertNotIn(b"\x1b", run.raw)
                rows = screen.row_texts()
                self.assertIn(" Processing " + "■" * 4, rows, dump)
                self.assertIn(REPORT_LINE, rows, dump)


class EndWithWindowsOpen(TerminalTestCase):
    def hold_callers_file(self):
        f = open(os.path.join(self.root, "RA", "LASTCALL.BBS"), "rb")
        fcntl.flock(f, fcntl.LOCK_EX)
        self.addCleanup(f.close)

    def check_normal_screen_after_windows(self, run, dump):
        self.assertEqual(run.terminal.times_entered, 1, dump)
        self.assertFalse(run.terminal.alternate, dump)
        self.assertFalse(run.terminal.cursor.hidden, dump)
        self.assertTrue(run.echo_after)
        screen = run.screen()
        self.assertBannerLines(screen, dump)
        rows = screen.row_texts()
        # The texts of the windows follow in the normal screen, in their colours.
        self.assertEqual(rows[6].strip(), BANNER, dump)
        self.assertEqual(screen.colour(rows[6].index("T") + 1, 7), pc_colour(11), dump)
        starts = [i for i, r in enumerate(rows) if i > 6 and r.startswith(" Processing ■")]
        self.assertTrue(starts, dump)
        start = starts[0]
        self.assertEqual(screen.colour(2, start + 1), pc_colour(15), dump)
        return rows, start

    def test_abort_250_stays_readable_on_the_normal_screen(self):
        self.hold_callers_file()

        def type_keys_over_the_windows(pid, terminal, master):
            if not (terminal.alternate and "Processing" in terminal.display[19]):
                return False
            os.write(master, b"typed")
            return True

        run = run_on_pty([], self.env, during=type_keys_over_the_windows)
        screen = run.screen()
        dump = screen.dump()
        self.assertEqual(run.exit_code, 250, dump)
        rows, start = self.check_normal_screen_after_windows(run, dump)
        # The callers reader writes its mark, then finds its file held.
        self.assertEqual(rows[start], " Processing ■■", dump)
        self.assertEqual(rows[start + 1], "Aborting! (250)", dump)
        aborting = screen.cell(1, start + 2)
        self.assertEqual((aborting.fg, aborting.bold, aborting.strikethrough), ("red", True, True),
                         dump)
        self.assertEqual(rows[start + 2], "", dump)
        # In the windows, the lines went into the progress window.
        w = run.last_alternate()
        self.assertIsNotNone(w)
        self.assertEqual(w.text(20, 6, 75).rstrip(), " Processing ■■", w.dump())
        self.assertEqual(w.text(21, 6, 75).rstrip(), "Aborting! (250)", w.dump())
        self.assertEqual(w.text(19, 32, 48), DEFAULT_HEADER, w.dump())
        # Keys typed while the windows were up did not echo over them.
        self.assertNotIn("typed", "\n".join(w.row_texts()), w.dump())
        self.assertNotIn("typed", dump)

    def test_runtime_error_in_the_report_writer_leaves_the_texts_and_the_error_line(self):
        self.env.update({"LD_PRELOAD": FAULT_SHIM, "ASAN_OPTIONS": "verify_asan_link_order=0",
                         "TB_FAULT_CALL": "open", "TB_FAULT_NAME": "TALLYBOX.ASC",
                         "TB_FAULT_NTH": "1", "TB_FAULT_ERRNO": "13"})
        # A tall terminal, so that the diagnostic line scrolls nothing away.
        run = run_on_pty([], self.env, 80, 40)
        screen = run.screen()
        dump = screen.dump()
        self.assertEqual(run.exit_code, 5, dump)
        rows, start = self.check_normal_screen_after_windows(run, dump)
        self.assertEqual(rows[start:start + 2], [" Processing ■■■■", REPORT_LINE], dump)
        self.assertRegex(rows[start + 2], r"^Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\.$", dump)
        # Then the diagnostic line, on a line of its own, and nothing after it.
        diagnostic, after = wrapped_line(screen, start + 4)
        self.assertTrue(diagnostic.startswith(
            "tallybox: creating the temporary file of the new TALLYBOX.ASC in the display-file "
            "directory failed: " + self.root + "/TXT/ (the display-file directory of CONFIG.RA)"),
            dump)
        self.assertEqual(rows[after - 1:], [""] * (40 - after + 1), dump)

    def test_a_terminal_write_that_takes_nothing_ends_the_run_with_error_101(self):
        # The terminal takes no byte of a console write (write answers 0): the run ends with
        # the console's run-time error, as for a full device, instead of trying for ever.
        self.env.update({"LD_PRELOAD": FAULT_SHIM, "ASAN_OPTIONS": "verify_asan_link_order=0",
                         "TB_FAULT_CALL": "write", "TB_FAULT_NAME": "tty",
                         "TB_FAULT_NTH": "3", "TB_FAULT_ERRNO": "0"})
        run = run_on_pty(["quiet"], self.env, timeout=10.0)
        dump = run.screen().dump()
        self.assertEqual(run.exit_code, 101, dump)
        self.assertIn("Runtime error 101 at 0001:0010.", run.screen().row_texts(), dump)

    def test_sigterm_restores_the_terminal_and_leaves_the_texts(self):
        self.hold_callers_file()
        # SIGTERM, and other signals whose default ends the process, end the run as it does.
        for sent in (signal.SIGTERM, signal.SIGALRM, signal.SIGUSR2):
            with self.subTest(signal=sent.name):

                def terminate_when_the_windows_are_up(pid, terminal, master):
                    # The callers reader retries the held file with pauses in between.
                    if not (terminal.alternate and "Processing" in terminal.display[19]):
                        return False
                    os.kill(pid, sent)
                    return True

                # The pauses give the signal a tenth of a second; a busy machine may miss it,
                # so the run is tried again when it ended in its own Abort instead.
                for _ in range(5):
                    run = run_on_pty([], self.env, during=terminate_when_the_windows_are_up)
                    if run.exit_code != 250:
                        break
                screen = run.screen()
                dump = screen.dump()
                self.assertEqual(run.exit_code, -sent, dump)
                rows, start = self.check_normal_screen_after_windows(run, dump)
                self.assertNotIn("Aborting!", "\n".join(rows), dump)


def job_shell(argv, env, foreground, report_stops):
    """In the pty's session leader: a small job-control shell. The program runs in a process
    group of its own, in the terminal's foreground or not; a stop is reported on the terminal
    ("[stopped echo=N]") and the job continued in the foreground again. The shell's exit code
    is the program's; 99 for a stop that was not expected."""
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    child = os.fork()
    if child == 0:
        os.setpgid(0, 0)
        if foreground:
            os.tcsetpgrp(0, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.execve(argv[0], argv, env)
    try:
        os.setpgid(child, child)
    except OSError:
        pass
    if foreground:
        try:
            os.tcsetpgrp(0, child)
        except OSError:
            pass
    while True:
        _, status = os.waitpid(child, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            if not report_stops:
                os.kill(child, signal.SIGKILL)
                os._exit(99)
            os.tcsetpgrp(0, os.getpgrp())
            echo = 1 if termios.tcgetattr(0)[3] & termios.ECHO else 0
            os.write(1, b"\r\n[stopped echo=%d]\r\n" % echo)
            os.tcsetpgrp(0, child)
            os.killpg(child, signal.SIGCONT)
            continue
        os._exit(os.waitstatus_to_exitcode(status) & 0xFF)


def normal_screen_rows(run):
    return run.screen().row_texts()


def wrapped_line(screen, row):
    """The text of a console line that starts on a screen row (from 1) and wraps at the
    terminal's last column onto the rows below, up to an empty row, and the row after it."""
    text = ""
    while row <= screen.lines and screen.text(row).strip():
        text += screen.text(row)
        row += 1
    return text.rstrip(), row


class NoAlternateScreen(WindowsTestCase):
    """Terminals whose description has no alternate screen, and an unknown terminal type."""

    def check_banner_then_done(self, run, lines, colour):
        screen = run.screen()
        dump = screen.dump()
        self.assertEqual(run.exit_code, 0, dump)
        rows = screen.row_texts()
        if colour:
            self.assertBannerLines(screen, dump)
        else:
            self.assertEqual(rows[:6], ["", BANNER, rows[2], rows[3], rows[4],
                                        "Initialising ......"], dump)
        self.assertTrue(rows[6].startswith("Done! "), dump)
        self.assertEqual(rows[7:], [""] * (lines - 7), dump)
        self.assertFalse(run.terminal.cursor.hidden, dump)
        self.assertTrue(run.echo_after)

    def test_windows_on_the_normal_screen_then_the_banner_lines_put_back(self):
        for term, colour in (("linux", True), ("vt100", False), ("vt220", False), ("ansi", True),
                             ("no-such-terminal", False)):
            for columns, lines in ((80, 25), (80, 24), (100, 30)):
                with self.subTest(term=term, size=(columns, lines)):
                    run = run_on_pty([], dict(self.env, TERM=term), columns, lines)
                    self.assertEqual(run.terminal.times_entered, 0)
                    self.assertNotIn(b"\x1b[?1049h", run.raw)
                    self.assertNotIn(b"\x1b[2J", run.raw)
                    self.assertNotRegex(run.raw, rb"\x1b\[[0-9]+;[0-9]+H")
                    w = run.windows()
                    self.assertIsNotNone(w, "the three windows were never all shown")
                    if colour:
                        self.check_windows(w, w.dump(), columns)
                    else:
                        self.assertEqual(w.text(19, 32, 48), DEFAULT_HEADER, w.dump())
                        self.assertEqual(w.text(24, 5, 76), "└" + "─" * 70 + "┘", w.dump())
                    self.check_banner_then_done(run, lines, colour)

    def test_text_above_the_run_scrolls_up_once(self):
        # A shell's lines stand above the run: the image needs its 25 rows, so they scroll up;
        # the banner lines are still there once, and the closing line follows them.
        def launch(argv, env):
            os.write(1, b"".join(b"shell line %d\r\n" % i for i in range(10)))
            os.execve(argv[0], argv, env)

        run = run_on_pty([], dict(self.env, TERM="linux"), launch=launch)
        rows = normal_screen_rows(run)
        dump = run.screen().dump()
        self.assertEqual(run.exit_code, 0, dump)
        self.assertEqual(rows.count(BANNER), 1, dump)
        self.assertEqual([r for r in rows if r.startswith("Done! ")], [rows[6]], dump)
        self.assertEqual(rows[1], BANNER, dump)
        self.assertFalse(any("┌" in r or "│" in r for r in rows), dump)

    def test_abort_250_leaves_the_windows_and_its_message(self):
        f = open(os.path.join(self.root, "RA", "LASTCALL.BBS"), "rb")
        fcntl.flock(f, fcntl.LOCK_EX)
        self.addCleanup(f.close)
        run = run_on_pty([], dict(self.env, TERM="linux"))
        screen = run.screen()
        dump = screen.dump()
        self.assertEqual(run.exit_code, 250, dump)
        rows = screen.row_texts()
        # The picture stays whole; the cursor goes to the line below it, where the diagnostic
        # line follows (the screen scrolls up for it), and then the cursor, on the last row.
        aborting = "    │Aborting! (250)" + " " * 55 + "│"
        self.assertIn(aborting, rows, dump)
        at = rows.index(aborting)
        self.assertEqual(rows[at - 2].rstrip(),
                         "    ┌" + "─" * 26 + DEFAULT_HEADER + "─" * 27 + "┐", dump)
        self.assertEqual(rows[at - 1], "    │ Processing ■■" + " " * 56 + "│", dump)
        self.assertEqual(rows[at + 3], "    └" + "─" * 70 + "┘", dump)
        self.assertEqual(rows[at + 4], "", dump)
        diagnostic, after = wrapped_line(screen, at + 6)
        self.assertTrue(diagnostic.startswith(
            "tallybox: cannot open LASTCALL.BBS within 3 attempts: " + self.root +
            "/RA//Lastcall.Bbs (the LASTCALL.BBS directory of CONFIG.RA)"), dump)
        self.assertIn("another program holds it locked; a passing state: the next run tries "
                      "again", diagnostic, dump)
        self.assertEqual(after, 25, dump)
        self.assertEqual((run.terminal.cursor.y, run.terminal.cursor.x), (24, 0), dump)
        self.assertEqual(run.terminal.cursor.x, 0, dump)
        self.assertFalse(run.terminal.cursor.hidden, dump)
        self.assertTrue(run.echo_after)


class ErrorLine(TerminalTestCase):
    def test_runtime_error_starts_a_line_of_its_own(self):
        self.env.update({"LD_PRELOAD": FAULT_SHIM, "ASAN_OPTIONS": "verify_asan_link_order=0",
                         "TB_FAULT_CALL": "open", "TB_FAULT_NAME": "TALLYBOX.ASC",
                         "TB_FAULT_NTH": "1", "TB_FAULT_ERRNO": "13"})
        run = run_on_pty(["x"], self.env)
        screen = run.screen()
        rows = screen.row_texts()
        dump = screen.dump()
        self.assertEqual(run.exit_code, 5, dump)
        # The first page's mark, then the create that fails, then the diagnostic line.
        self.assertEqual(rows[6], "Processing " + "■" * 5, dump)
        self.assertRegex(rows[7], r"^Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\.$", dump)
        diagnostic, after = wrapped_line(screen, 9)
        self.assertTrue(diagnostic.startswith("tallybox: creating the temporary file of the new "
                                              "TALLYBOX.ASC"), dump)
        self.assertEqual(rows[after - 1:], [""] * (25 - after + 1), dump)

    def test_console_follows_standard_error_into_a_file(self):
        # At a terminal, "tallybox quiet 2>log": the whole console goes to the log as plain
        # text, nothing to the terminal; a run-time error line to standard output (the terminal)
        # and the diagnostic line into the log after the console's line, ended.
        log = os.path.join(self.root, "console.log")

        def to_log(argv, env):
            fd = os.open(log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.dup2(fd, 2)
            os.execve(argv[0], argv, env)

        for failing in (False, True):
            with self.subTest(failing=failing):
                env = dict(self.env)
                if failing:
                    env.update({"LD_PRELOAD": FAULT_SHIM,
                                "ASAN_OPTIONS": "verify_asan_link_order=0",
                                "TB_FAULT_CALL": "open", "TB_FAULT_NAME": "TALLYBOX.ASC",
                                "TB_FAULT_NTH": "1", "TB_FAULT_ERRNO": "13"})
                run = run_on_pty(["quiet"], env, launch=to_log)
                with open(log, encoding="utf-8") as f:
                    text = f.read()
                self.assertEqual(run.exit_code, 5 if failing else 0, text)
                self.assertNotIn("\x1b", text)
                lines = text.split("\n")
                self.assertEqual(lines[1], BANNER, text)
                if failing:
                    self.assertEqual(run.raw.decode().strip(),
                                     "Runtime error 005 at 0005:0010.", text)
                    self.assertEqual(lines[-3], "Processing " + "■" * 5, text)
                    self.assertTrue(lines[-2].startswith("tallybox: creating the temporary"), text)
                else:
                    self.assertEqual(run.raw, b"", "nothing on the terminal")
                    self.assertEqual(lines[-3], "Processing " + "■" * 7, text)
                    self.assertTrue(lines[-2].startswith("Done! "), text)
                self.assertEqual(lines[-1], "", text)


class JobControl(TerminalTestCase):
    def test_background_run_never_touches_the_terminal_and_never_stops(self):
        # Started as "tallybox &": its own process group, not the terminal's foreground one.
        run = run_on_pty([], self.env,
                         launch=lambda argv, env: job_shell(argv, env, False, False))
        rows = normal_screen_rows(run)
        dump = run.screen().dump()
        self.assertEqual(run.exit_code, 0, dump)
        self.assertNotIn(b"\x1b[?1049h", run.raw)
        self.assertNotIn(b"\x1b[?25l", run.raw)
        self.assertIsNone(run.windows(), dump)
        self.assertIn(" Processing " + "■" * 4, rows, dump)
        self.assertTrue(any(r.startswith("Done! ") for r in rows), dump)
        self.assertTrue(run.echo_after)

    def stop_and_continue(self, args, windows_up):
        """Ctrl-Z while the held callers file is retried, then the job continued in the
        foreground. Returns the run and what the terminal showed while it was stopped."""
        seen = {}

        def stop_when_ready(pid, terminal, master):
            if "sent" not in seen:
                if windows_up(terminal):
                    os.write(master, b"\x1a")  # Ctrl-Z, to the terminal's foreground group
                    seen["sent"] = True
                return False
            text = "\n".join(terminal.display)
            if "[stopped" not in text:
                return False
            seen.update(alternate=terminal.alternate, hidden=terminal.cursor.hidden,
                        echo="[stopped echo=1]" in text)
            return True

        # The held file's pauses leave a tenth of a second for the key; tried again when the
        # run ended in its own Abort first.
        for _ in range(5):
            seen.clear()
            run = run_on_pty(args, self.env, during=stop_when_ready,
                             launch=lambda argv, env: job_shell(argv, env, True, True))
            if "echo" in seen:
                break
        dump = run.screen().dump()
        self.assertIn("echo", seen, dump)
        # Stopped: the normal screen, the cursor shown, keys echoed.
        self.assertEqual((seen["alternate"], seen["hidden"], seen["echo"]), (False, False, True),
                         dump)
        self.assertEqual(run.exit_code, 250, dump)
        self.assertFalse(run.terminal.alternate)
        self.assertFalse(run.terminal.cursor.hidden)
        self.assertTrue(run.echo_after)
        return run, dump

    def hold_callers_file(self):
        f = open(os.path.join(self.root, "RA", "LASTCALL.BBS"), "rb")
        fcntl.flock(f, fcntl.LOCK_EX)
        self.addCleanup(f.close)

    def test_ctrl_z_restores_the_terminal_and_continuing_sets_it_up_again(self):
        self.hold_callers_file()
        run, dump = self.stop_and_continue(
            [], lambda t: t.alternate and "Processing" in t.display[19])
        # Continued: the windows again, painted whole; then the run's own end.
        self.assertEqual(run.terminal.times_entered, 2, dump)
        w = run.last_alternate()
        self.assertEqual(w.text(21, 6, 75).rstrip(), "Aborting! (250)", w.dump())
        self.assertEqual(w.text(1, 1, 80), "┌" + "─" * 78 + "┐", w.dump())

    def test_ctrl_z_in_a_quiet_run_shows_the_cursor_while_stopped(self):
        self.hold_callers_file()
        run, dump = self.stop_and_continue(
            ["q"], lambda t: any(r.startswith("Processing") for r in t.display))
        self.assertEqual(run.terminal.times_entered, 0, dump)
        # Continued in the foreground: the cursor hidden again until the end shows it.
        after = run.raw[run.raw.index(b"[stopped"):]
        self.assertLess(after.index(b"\x1b[?25l"), after.rindex(b"\x1b[?25h"), dump)
        self.assertIn("Aborting! (250)", run.screen().row_texts(), dump)


class Hangup(TerminalTestCase):
    def test_sighup_ignored_at_start_stays_ignored(self):
        # CONFIG.RA held: its three attempts take three quarters of a second, then Abort 244.
        f = open(os.path.join(self.root, "RA", "CONFIG.RA"), "rb")
        fcntl.flock(f, fcntl.LOCK_EX)
        self.addCleanup(f.close)

        def hang_up(pid, terminal, master):
            if "Initialising" not in "\n".join(terminal.display):
                return False
            os.kill(pid, signal.SIGHUP)
            return True

        def nohup(argv, env):
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
            os.execve(argv[0], argv, env)

        for ignored, code in ((True, 244), (False, -signal.SIGHUP)):
            with self.subTest(ignored=ignored):
                run = run_on_pty(["q"], self.env, during=hang_up, launch=nohup if ignored else None)
                self.assertEqual(run.exit_code, code, run.screen().dump())
                self.assertFalse(run.terminal.cursor.hidden)


    def test_run_outlives_its_terminal_when_sighup_is_ignored(self):
        # The run is stopped just before it creates its reports (the preloaded library raises
        # SIGSTOP there); the terminal then hangs up (its master side closed) and the run is
        # continued. Its console writes now fail (EIO): with SIGHUP ignored, as under nohup, the
        # run goes on without its console to its normal end and exit code. Under nohup itself
        # the console goes to nohup.out and the run is untouched by the hang-up.
        def ignore_hup(argv, env):
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
            os.execve(argv[0], argv, env)

        def under_nohup(argv, env):
            os.execve("/usr/bin/nohup", ["nohup"] + argv, env)

        for name, launch in (("SIGHUP ignored", ignore_hup), ("nohup", under_nohup)):
            with self.subTest(name):
                for report in ("TALLYBOX.ASC", "TALLYBOX.ANS"):
                    path = os.path.join(self.root, "TXT", report)
                    if os.path.exists(path):
                        os.remove(path)
                env = dict(self.env, LD_PRELOAD=FAULT_SHIM, ASAN_OPTIONS="verify_asan_link_order=0",
                           TB_FAULT_CALL="open", TB_FAULT_NAME="TALLYBOX.ASC", TB_FAULT_NTH="1",
                           TB_FAULT_SIGNAL=str(int(signal.SIGSTOP)))
                pid, master = pty.fork()
                if pid == 0:
                    try:
                        os.chdir(self.root)
                        launch([BINARY, "quiet"], env)
                    finally:
                        os._exit(127)
                seen = bytearray()
                deadline = time.monotonic() + 20
                stopped = False
                while time.monotonic() < deadline and not stopped:
                    ready, _, _ = select.select([master], [], [], 0.05)
                    if ready:
                        try:
                            seen += os.read(master, 65536)
                        except OSError:
                            pass
                    done, status = os.waitpid(pid, os.WNOHANG | os.WUNTRACED)
                    stopped = done == pid and os.WIFSTOPPED(status)
                self.assertTrue(stopped, bytes(seen))
                os.close(master)  # the hang-up
                os.kill(pid, signal.SIGCONT)
                code = None
                while time.monotonic() < deadline:
                    done, status = os.waitpid(pid, os.WNOHANG)
                    if done == pid:
                        code = os.waitstatus_to_exitcode(status)
                        break
                    time.sleep(0.02)
                if code is None:
                    os.kill(pid, signal.SIGKILL)
                    os.waitpid(pid, 0)
                self.assertEqual(code, 0, bytes(seen))
                for report in ("TALLYBOX.ASC", "TALLYBOX.ANS"):
                    self.assertTrue(os.path.isfile(os.path.join(self.root, "TXT", report)), report)
                # The two reports and the folder's lock file, nothing else.
                self.assertEqual(sorted(os.listdir(os.path.join(self.root, "TXT"))),
                                 ["TALLYBOX.ANS", "TALLYBOX.ASC", "TALLYBOX.LCK"])
                if name == "nohup":
                    with open(os.path.join(self.root, "nohup.out"), encoding="utf-8") as f:
                        self.assertIn("\nDone! ", f.read())
                else:
                    self.assertIn("Processing ■".encode(), bytes(seen))


class Tmux(TerminalTestCase):
    """The real binary in tmux with its alternate screen off, as TERM=linux and vt100."""

    runs = 0

    def run_in_tmux(self, term, args=()):
        Tmux.runs += 1
        socket = "tallybox-test-%d-%d" % (os.getpid(), Tmux.runs)
        conf = os.path.join(self.root, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g alternate-screen off\nset -g remain-on-exit on\n"
                    "set -g history-limit 2000\nset -g status off\n")
        env = dict(self.env, TERM=term)
        tmux = ["tmux", "-L", socket, "-f", conf]
        # The pane's shell tells the end through a wait-for channel; the pane is captured once,
        # after it.
        command = "env -i %s %s %s; echo rc=$?; %s wait-for -S ended" % (
            " ".join("%s='%s'" % kv for kv in env.items()), BINARY, " ".join(args),
            " ".join(tmux))
        base_env = {"PATH": "/usr/bin:/bin", "TERM": "xterm", "HOME": self.root,
                    "TMUX_TMPDIR": self.root}
        subprocess.run(tmux + ["new-session", "-d", "-s", "run", "-x", "80", "-y", "25", command],
                       env=base_env, check=True)
        try:
            try:
                subprocess.run(tmux + ["wait-for", "ended"], env=base_env, timeout=60)
            except subprocess.TimeoutExpired:
                pass
            out = subprocess.run(tmux + ["capture-pane", "-p", "-S", "-", "-t", "run"],
                                 env=base_env, capture_output=True, text=True).stdout
            self.assertIn("rc=", out, "the run in tmux did not end")
            return out.split("\n")
        finally:
            subprocess.run(tmux + ["kill-server"], env=base_env, stderr=subprocess.DEVNULL)

    def test_normal_run_shows_the_banner_lines_and_the_closing_line_once(self):
        for term in ("linux", "vt100"):
            with self.subTest(term=term):
                lines = self.run_in_tmux(term)
                text = "\n".join(lines)
                self.assertEqual(lines.count(BANNER), 1, text)
                done = [line for line in lines if "Done! " in line]
                self.assertEqual(len(done), 1, text)
                self.assertTrue(done[0].startswith("Done! "), text)
                self.assertEqual(lines[lines.index(BANNER) + 4], "Initialising ......", text)
                self.assertEqual(lines[lines.index(BANNER) + 5], done[0], text)
                self.assertNotIn("┌", text)
                self.assertNotIn("└", text)
                self.assertIn("rc=0", text)

    def test_abort_leaves_the_windows_with_the_message(self):
        f = open(os.path.join(self.root, "RA", "LASTCALL.BBS"), "rb")
        fcntl.flock(f, fcntl.LOCK_EX)
        self.addCleanup(f.close)
        lines = self.run_in_tmux("linux")
        text = "\n".join(lines)
        self.assertIn("    │Aborting! (250)" + " " * 55 + "│", lines, text)
        at = lines.index("    │Aborting! (250)" + " " * 55 + "│")
        self.assertEqual(lines[at - 1], "    │ Processing ■■" + " " * 56 + "│", text)
        self.assertEqual(lines[at + 3], "    └" + "─" * 70 + "┘", text)
        self.assertEqual(lines[at + 4], "", text)
        # The diagnostic line below the picture (wrapped at the 80 columns), then the shell.
        self.assertTrue(lines[at + 5].startswith("tallybox: cannot open LASTCALL.BBS"), text)
        rc = lines.index("rc=250")
        diagnostic = "".join(line.ljust(80) for line in lines[at + 5:rc]).rstrip()
        self.assertTrue(diagnostic.endswith("the next run tries again"), text)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    FAULT_SHIM = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
