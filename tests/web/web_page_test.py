# SPDX-License-Identifier: GPL-3.0-or-later
"""The web files of real runs on sample boards (tools/make_board), end to end: the page
through a strict HTML5 parser and in a real browser, the JSON through its schema, both against
the TALLYBOX.ASC and TALLYBOX.ANS of the same run.

Usage: web_page_test.py TALLYBOX TALLYBOX_286 MAKE_BOARD SOURCE_DIR [--browser SHOTS_DIR]

Without --browser: html5lib (strict) and jsonschema, Debian's python3-html5lib and
python3-jsonschema. With --browser: also Debian's chromium, headless, which loads the page from
disk at 1024 and at 390 pixels wide and leaves a screenshot of each in SHOTS_DIR. Exits 77 (a
skip for ctest) with a message when what it needs is not installed.
"""
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zoneinfo

SKIP = 77
try:
    import html5lib  # noqa: F401
    import jsonschema  # noqa: F401
except ImportError as missing:
    print(f"skipped: {missing.name} is not installed (tools/install-deps.sh installs "
          "python3-html5lib and python3-jsonschema)")
    sys.exit(SKIP)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_check  # noqa: E402

TALLYBOX = TALLYBOX_286 = MAKE_BOARD = SOURCE = SHOTS = None
BROWSER = False
ZONE = "Asia/Kolkata"  # an offset of 5:30, which no whole-hour mistake gives

# The colours of the .ANS file (attribute 1 and an ANSI colour, or 5 and one: bright and
# blinking), as a VGA text screen shows the sixteen DOS colours.
ANSI_BRIGHT = {30: (85, 85, 85), 31: (255, 85, 85), 32: (85, 255, 85), 33: (255, 255, 85),
               34: (85, 85, 255), 35: (255, 85, 255), 36: (85, 255, 255),
               37: (255, 255, 255)}


def run(binary, env, args=("quiet",)):
    return subprocess.run([binary, *args], env=env, capture_output=True, timeout=60)


class Board:
    """A sample board in a fresh directory, with a web directory beside it."""

    def __init__(self, *options):
        self.root = tempfile.mkdtemp(prefix="tallybox-web-")
        env = {"PATH": "/usr/bin:/bin", "TZ": ZONE}
        made = subprocess.run([MAKE_BOARD, *options, self.root + "/board"], env=env,
                              capture_output=True, text=True, timeout=60, check=True)
        self.env = dict(env)
        for line in made.stdout.splitlines():
            name, _, value = line.partition("=")
            self.env[name] = value
        if "--binkd" in options:
            self.env["TALLYBOX_HISTORY"] = "binkd"
        self.web = self.root + "/www/bbs"
        os.makedirs(self.web)
        self.txt = next(os.path.join(d, "") for d, _, _ in os.walk(self.root + "/board")
                        if os.path.basename(d).upper() == "TXT")

    def file(self, name):
        with open(os.path.join(self.txt if name.isupper() else self.web, name), "rb") as f:
            return f.read()

    def run(self, binary=None, web=True):
        env = dict(self.env)
        if web:
            env["TALLYBOX_WEB_DIR"] = self.web
        return run(binary or TALLYBOX, env)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


BOARDS = [
    ("the sample board: DOS paths on drive C", ()),
    ("binkd's history files", ("--binkd",)),
    ("300 callers: pages beyond one buffer", ("--callers", "300", "--today", "40")),
    ("no callers and no mail calls", ("--callers", "0", "--today", "0")),
]


def ans_colours(ans, page, layout):
    """The colour of each field of each row of a page of TALLYBOX.ANS: the SGR in force at the
    field's first character that is not a blank."""
    text = ans.decode("cp437")
    pages = [p for p in text.split("\x1b[2J") if p]
    lines = pages[web_check.PAGES.index(page)].split("\r\n")
    rule_at = next(i for i, line in enumerate(lines) if line.endswith("\u2500" * 79))
    rows = []
    colour = None
    for line in lines[rule_at + 1:]:
        plain, colours, at = "", [], 0
        while at < len(line):
            found = re.match(r"\x1b\[(\d+);(\d+)m", line[at:])
            if found:
                colour = (int(found[1]), int(found[2]))
                at += found.end()
                continue
            plain += line[at]
            colours.append(colour)
            at += 1
        if not plain:
            break
        fields, start = [], 0
        for width, gap in layout:
            field = plain[start:start + width]
            first = start + len(field) - len(field.lstrip(" "))
            fields.append(colours[first] if field.strip(" ") else None)
            start += width + gap
        rows.append(fields)
    return rows


class WebFiles(unittest.TestCase):
    def check_run(self, board, binary=None):
        result = board.run(binary)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, b"")
        # The two files and the folder's lock file, which runs take in turn.
        self.assertEqual(sorted(os.listdir(board.web)),
                         ["TALLYBOX.LCK", "tallybox.html", "tallybox.json"])
        asc = board.file("TALLYBOX.ASC")
        page, data = board.file("tallybox.html"), board.file("tallybox.json")
        document = json.loads(data)
        title = web_check.asc_pages(asc)[1]["callers"]["title"]
        board_name = title[len("Todays Callers on "):]
        self.assertEqual(web_check.page_problems(page, board_name, document["date"]), [])
        root = web_check.parse_page(page)
        self.assertEqual(web_check.rows_against_asc(*web_check.page_tables(root), asc), [])
        with open(os.path.join(SOURCE, "docs/tallybox.schema.json")) as f:
            schema = json.load(f)
        self.assertEqual(web_check.json_problems(data, schema, asc), [])
        return asc, page, document

    def test_sample_boards(self):
        for what, options in BOARDS:
            with self.subTest(what):
                board = Board(*options)
                try:
                    before = datetime.datetime.now(zoneinfo.ZoneInfo(ZONE))
                    asc, _, document = self.check_run(board)
                    after = datetime.datetime.now(zoneinfo.ZoneInfo(ZONE))
                    self.assertEqual(document["board"], "The Abacus BBS")
                    self.assertEqual(document["generator"], "Tallybox")
                    self.assertEqual(document["date"], before.date().isoformat())
                    made = datetime.datetime.fromisoformat(document["generated"])
                    self.assertEqual(made.utcoffset(), datetime.timedelta(hours=5, minutes=30))
                    self.assertLessEqual(before.replace(microsecond=0), made)
                    self.assertLessEqual(made, after)
                    # The display files are those of a run without a web directory.
                    ans = board.file("TALLYBOX.ANS")
                    shutil.rmtree(board.web)
                    result = board.run(web=False)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual((board.file("TALLYBOX.ASC"), board.file("TALLYBOX.ANS")),
                                     (asc, ans))
                    self.assertFalse(os.path.exists(board.web))
                finally:
                    board.close()

    def test_the_80286_build_names_itself(self):
        board = Board()
        try:
            _, page, document = self.check_run(board, TALLYBOX_286)
            self.assertEqual(document["generator"], "Tallybox/286")
            root = web_check.parse_page(page)
            self.assertIn("(286)", web_check.page_tables(root)[0])
        finally:
            board.close()

    def test_in_chromium(self):
        if not BROWSER:
            self.skipTest("run with --browser")
        sys.path.insert(0, os.path.join(SOURCE, "tools"))
        from page_in_browser import Browser
        rows_js = """JSON.stringify([...document.querySelectorAll('section')].map(s => {
            const t = s.querySelector('table');
            const cells = tr => [...tr.cells].map(c => c.textContent);
            return {name: t.className, title: s.querySelector('h2').textContent,
                    header: [...t.tHead.rows[0].cells].map(c => c.textContent),
                    rows: [...t.tBodies[0].rows].map(cells),
                    totals: t.tFoot ? [...t.tFoot.rows].map(cells) : [],
                    closing: [...s.querySelectorAll('p')].map(p => p.textContent)};
        }))"""
        colours_js = """JSON.stringify([...document.querySelectorAll('table')].map(t =>
            [...t.tBodies[0].rows].map(tr => [...tr.cells].map(c =>
                getComputedStyle(c).color))))"""
        with Browser() as browser:
            for what, options in BOARDS:
                with self.subTest(what):
                    board = Board(*options)
                    try:
                        asc, _, _ = self.check_run(board)
                        ans = board.file("TALLYBOX.ANS")
                        for width in (1024, 390):
                            browser.load(os.path.join(board.web, "tallybox.html"), width)
                            self.assertEqual(browser.problems(), [], width)
                            scroll = browser.evaluate(
                                "[document.documentElement.scrollWidth, window.innerWidth]")
                            self.assertLessEqual(scroll[0], scroll[1], f"{width}: {scroll}")
                            self.assertEqual(scroll[1], width)
                            pages = {p.pop("name"): p for p in
                                     json.loads(browser.evaluate(rows_js))}
                            heading = browser.evaluate("document.querySelector('h1').textContent")
                            self.assertEqual(web_check.rows_against_asc(heading, pages, asc), [])
                            look = browser.evaluate(
                                "[getComputedStyle(document.documentElement).backgroundColor,"
                                " getComputedStyle(document.body).fontFamily]")
                            self.assertEqual(look[0], "rgb(0, 0, 0)")
                            self.assertIn("monospace", look[1])
                            colours = json.loads(browser.evaluate(colours_js))
                            for index, page in enumerate(web_check.PAGES):
                                layout = (web_check.CALLER_LAYOUT if page == "callers" else
                                          web_check.MAIL_LAYOUT[:5 if page == "inbound" else 6])
                                expected = [[f"rgb{ANSI_BRIGHT[c[1]]}" if c else None
                                             for c in row]
                                            for row in ans_colours(ans, page, layout)]
                                shown = [[None if not text else colour
                                          for text, colour in zip(cells, row)]
                                         for cells, row in zip(pages[page]["rows"],
                                                               colours[index])]
                                wrong = [(row, mine, theirs) for row, (mine, theirs) in
                                         enumerate(zip(shown, expected)) if mine != theirs]
                                self.assertEqual(wrong[:3], [], page)
                                self.assertEqual(len(shown), len(expected), page)
                            if SHOTS:
                                name = re.sub(r"[^a-z0-9]+", "-", what.lower())[:40]
                                browser.screenshot(os.path.join(SHOTS, f"{name}-{width}.png"))
                    finally:
                        board.close()


def main():
    global TALLYBOX, TALLYBOX_286, MAKE_BOARD, SOURCE, SHOTS, BROWSER
    TALLYBOX, TALLYBOX_286, MAKE_BOARD, SOURCE = sys.argv[1:5]
    rest = sys.argv[5:]
    if rest[:1] == ["--browser"]:
        BROWSER, SHOTS, rest = True, rest[1], rest[2:]
        sys.path.insert(0, os.path.join(SOURCE, "tools"))
        from page_in_browser import chromium
        if chromium() is None:
            print("skipped: chromium is not installed (tools/install-deps.sh installs it)")
            sys.exit(SKIP)
        os.makedirs(SHOTS, exist_ok=True)
        tests = ["WebFiles.test_in_chromium"]
    else:
        tests = ["WebFiles.test_sample_boards", "WebFiles.test_the_80286_build_names_itself"]
    unittest.main(argv=[sys.argv[0], "-v", *(rest or tests)])


if __name__ == "__main__":
    main()
