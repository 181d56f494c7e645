# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks of the web files against the display files, made independently of the program: the
page through a strict HTML5 parser (html5lib), the JSON through its JSON Schema (jsonschema),
both against TALLYBOX.ASC as a caller reads it (code page 437 decoded by Python's own codec).

As a module: parse_page, page_problems, page_tables, asc_pages, rows_against_asc,
json_problems, structure. As a command (for the C++ end-to-end tests):

    web_check.py page PAGE.html ASC            the page is valid and shows what the ASC shows
    web_check.py json JSON SCHEMA ASC          the JSON is valid and its numbers are the ASC's
    web_check.py same-structure A.html B.html  both pages have the same elements and attributes
    web_check.py kept DIR SCHEMA               each N.html, N.json, N.asc in DIR (the report
                                               fuzz target's): valid, the JSON's sums and
                                               counts the ASC's

Each prints what it found wrong, one line each, and exits 1 when it found anything.
"""
import datetime
import json
import os
import re
import sys

import html5lib
import jsonschema

PAGES = ("callers", "inbound", "outbound")

# The display files' rows: each field's width and the blanks after it (the pages' layout).
CALLER_LAYOUT = [(21, 1), (3, 2), (6, 4), (5, 2), (5, 3), (4, 2), (21, 0)]
MAIL_LAYOUT = [(5, 2), (14, 2), (25, 2), (10, 2), (10, 2), (5, 0)]

# The elements of the page: the text, its sections and tables, nothing that runs or fetches.
ELEMENTS = {"html", "head", "meta", "title", "style", "body", "main", "h1", "h2", "section",
            "table", "thead", "tbody", "tfoot", "tr", "th", "td", "p", "span", "footer", "time",
            "a"}


def shown(text):
    """A text of a field as the pages show it: every control character as '?'."""
    return "".join("?" if ord(c) < 0x20 or ord(c) == 0x7F else c for c in text)


# ---- The page ----

def parse_page(data):
    """The page's tree; html5lib's strict parser raises ParseError at the first fault."""
    parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False,
                                 tree=html5lib.getTreeBuilder("etree"))
    return parser.parse(data, transport_encoding=None)


def text_of(element):
    return "".join(element.itertext())


def page_problems(data, board, date):
    """What keeps the page from being a valid, standalone HTML5 page titled with the board's
    name and the date: a strict parse, then the rules a validator checks that the parser does
    not (lang, charset, title, no script or fetched resource, tables with scoped headers,
    unique ids that the labels name)."""
    problems = []
    if not data.startswith(b"<!DOCTYPE html>"):
        problems.append("the page does not start with <!DOCTYPE html>")
    try:
        root = parse_page(data)
    except html5lib.html5parser.ParseError as error:
        return problems + [f"HTML5 parse error: {error}"]
    if not root.get("lang"):
        problems.append("<html> has no lang")
    head = root.find("head")
    first = head[0] if len(head) else None
    if first is None or first.tag != "meta" or (first.get("charset") or "").lower() != "utf-8":
        problems.append("the head does not start with <meta charset=\"utf-8\">")
    if data.find(b"charset=\"utf-8\"") > 1024:
        problems.append("the charset is not within the first 1024 bytes")
    titles = root.findall("head/title")
    if len(titles) != 1:
        problems.append(f"{len(titles)} titles")
    else:
        title = text_of(titles[0])
        for part in (board, date):
            if part not in title:
                problems.append(f"the title {title!r} does not hold {part!r}")
    ids = set()
    for element in root.iter():
        if not isinstance(element.tag, str):
            continue
        if element.tag not in ELEMENTS:
            problems.append(f"a <{element.tag}> element")
        if element.tag in ("td", "th", "title", "h1", "h2") and len(element):
            problems.append(f"<{element.tag}> holds elements: {text_of(element)!r}")
        for name, value in element.attrib.items():
            if name.startswith("on") or name in ("src", "srcset", "style", "action"):
                problems.append(f"<{element.tag} {name}>")
            if name == "href" and (":" in value or value.startswith("//")):
                problems.append(f"a link out of the page's directory: {value}")
        if element.get("id"):
            if element.get("id") in ids:
                problems.append(f"the id {element.get('id')} twice")
            ids.add(element.get("id"))
    for element in root.iter():
        label = element.get("aria-labelledby") if isinstance(element.tag, str) else None
        if label and label not in ids:
            problems.append(f"aria-labelledby names no id: {label}")
    for style in root.iter("style"):
        sheet = text_of(style).lower()
        for fetch in ("url(", "@import", "image-set(", "expression("):
            if fetch in sheet:
                problems.append(f"the style sheet fetches: {fetch}")
    policy = [m.get("content") for m in root.iter("meta") if m.get("http-equiv") ==
              "Content-Security-Policy"]
    if not policy or "default-src 'none'" not in policy[0]:
        problems.append("no content security policy that forbids scripts and fetches")
    tables = root.findall(".//table")
    if [t.get("class") for t in tables] != list(PAGES):
        problems.append(f"the tables are {[t.get('class') for t in tables]}")
    for table in tables:
        heads = table.findall("thead/tr/th")
        if not heads or any(th.get("scope") != "col" for th in heads):
            problems.append(f"{table.get('class')}: column headers without scope=col")
        for th in table.findall("tfoot/tr/th"):
            if th.get("scope") != "row":
                problems.append(f"{table.get('class')}: a row header without scope=row")
        for row in table.findall("tbody/tr"):
            if row.find("th") is not None or len(row.findall("td")) != len(heads):
                problems.append(f"{table.get('class')}: a row of other cells than the header")
    sections = root.findall(".//section")
    if len(sections) != 3:
        problems.append(f"{len(sections)} sections")
    return problems


def page_tables(root):
    """Each page's texts as the page shows them: the title, the column headers, the rows'
    cells, the totals row, the count or notice line."""
    pages = {}
    for section in root.iter("section"):
        table = section.find("table")
        page = {"title": text_of(section.find("h2")),
                "header": [text_of(th) for th in table.findall("thead/tr/th")],
                "rows": [[text_of(td) for td in tr] for tr in table.findall("tbody/tr")],
                "totals": [[text_of(cell) for cell in tr] for tr in table.findall("tfoot/tr")],
                "closing": [text_of(p) for p in section.findall("p")]}
        pages[table.get("class")] = page
    heading = root.find(".//h1")
    return text_of(heading) if heading is not None else None, pages


# ---- The display file ----

def split_row(line, layout):
    fields, at = [], 0
    for width, gap in layout:
        fields.append(line[at:at + width].strip(" "))
        if line[at + width:at + width + gap].strip(" "):
            raise ValueError(f"no gap after a field: {line!r}")
        at += width + gap
    return fields


def asc_pages(data):
    """The three pages of TALLYBOX.ASC, decoded from code page 437: heading, title, column
    header, rows split into their fields, totals (the label and the sums), closing lines."""
    lines = data.decode("cp437").split("\r\n")
    rule = "-" * 79
    pages, heading = {}, None
    rules = [i for i, line in enumerate(lines)
             if line == rule and i > 0 and lines[i - 1].startswith(("Name ", "Time "))]
    for name, start in zip(PAGES, rules):
        heading = lines[start - 6].strip(" ")
        page = {"title": lines[start - 4].strip(" "), "header": lines[start - 1].split(),
                "rows": [], "totals": [], "closing": []}
        layout = CALLER_LAYOUT if name == "callers" else MAIL_LAYOUT[:5 if name == "inbound"
                                                                     else 6]
        at = start + 1
        while lines[at]:
            try:
                page["rows"].append(split_row(lines[at], layout))
            except ValueError:  # a row out of its columns (a log-on time shorter than 5)
                page["rows"].append(lines[at])
            at += 1
        while not lines[at + 1].startswith("Press [ENTER]"):
            at += 1
            if lines[at].startswith("Totals for Today:"):
                page["totals"].append(["Totals for Today:"] +
                                      lines[at][len("Totals for Today:"):].split())
            elif lines[at]:
                page["closing"].append(lines[at].strip(" "))
        pages[name] = page
    return heading, pages


def rows_against_asc(heading, pages, asc):
    """Where the page's texts differ from the ASC's, page by page and row by row."""
    asc_heading, asc = asc_pages(asc)
    problems = []
    if heading != asc_heading:
        problems.append(f"heading {heading!r} is not {asc_heading!r}")
    for name in PAGES:
        for part in ("title", "header", "rows", "totals", "closing"):
            mine, theirs = pages[name][part], asc[name][part]
            if mine != theirs:
                problems.append(f"{name} {part}: {mine!r} is not the ASC's {theirs!r}")
    return problems


# ---- The JSON ----

def json_problems(data, schema, asc=None, rows=True):
    """What keeps the JSON from its schema (formats checked too), its totals from the sums of
    its calls and its counts from their number, its dates from the day it is of; with the ASC,
    its counts and totals and (with rows) every call from the pages'."""
    problems = []
    try:
        document = json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, json.JSONDecodeError) as error:
        return [f"not JSON: {error}"]
    validator = jsonschema.Draft202012Validator(
        schema, format_checker=jsonschema.Draft202012Validator.FORMAT_CHECKER)
    errors = [f"schema: {'/'.join(map(str, e.absolute_path))}: {e.message}"
              for e in validator.iter_errors(document)]
    if errors:
        return errors
    generated = datetime.datetime.fromisoformat(document["generated"])
    if generated.utcoffset() is None:
        problems.append("generated has no offset")
    for name in PAGES:
        page = document[name]
        if page["count"] != len(page["calls"]):
            problems.append(f"{name}: count {page['count']} for {len(page['calls'])} calls")
        for call in page["calls"] if name != "callers" else []:
            if call["start"] is not None and not call["start"].startswith(document["date"]):
                problems.append(f"{name}: a call of another day: {call['start']}")
        if name != "callers":
            for key in page["totals"]:
                total = sum(call[key] for call in page["calls"])
                if page["totals"][key] != total:
                    problems.append(f"{name}: {key} totals {page['totals'][key]}, not {total}")
    if asc is not None:
        problems += json_against_asc(document, asc_pages(asc)[1], rows)
    return problems


def address_text(address):
    zone, net, node, point = address
    return f"{zone}:{net}/{node}" + (f".{point}" if point else "")


def call_rows(name, calls):
    """The JSON's calls of a page as the pages show them: cut to their columns."""
    rows = []
    for call in calls:
        if name == "callers":
            rows.append([shown(call["name"])[:21].strip(" "), str(call["line"]),
                         "Local" if call["baud"] == 0 else str(call["baud"])[:6],
                         shown(call["log_on"]).strip(" "), shown(call["log_off"]).strip(" "),
                         str(call["times"])[:4], shown(call["city"])[:21].strip(" ")])
            continue
        time = call["start"][11:16] if call["start"] else None
        row = [time, address_text(call["address"])[:14].strip(" "),
               shown(call["system"])[:25].strip(" "), str(call["sent"])[:10],
               str(call["received"])[:10]]
        if name == "outbound":
            row.append(str(call["cost"])[:5])
        rows.append(row)
    return rows


def json_against_asc(document, pages, compare_rows=True):
    """The JSON's totals and counts are the pages'; with compare_rows its calls, cut to the
    pages' columns, are the ASC's rows."""
    problems = []
    for name in PAGES:
        page, asc = document[name], pages[name]
        if len(page["calls"]) != len(asc["rows"]):
            problems.append(f"{name}: {len(page['calls'])} calls, the ASC {len(asc['rows'])} rows")
        if compare_rows:
            for index, (mine, theirs) in enumerate(zip(call_rows(name, page["calls"]),
                                                       asc["rows"])):
                if mine[0] is None:
                    mine[0] = theirs[0]  # no real time of day: the page shows the numbers
                if mine != theirs:
                    problems.append(f"{name} row {index}: {mine!r} is not the ASC's {theirs!r}")
        count = f"Total of {page['count']} call(s) today."
        if (asc["closing"][-1] if asc["closing"] else None) != count and page["calls"]:
            problems.append(f"{name}: the ASC does not count {page['count']}")
        if name != "callers" and asc["totals"]:
            sums = [str(page["totals"][key]) for key in ("sent", "received", "cost")
                    if key in page["totals"]]
            if asc["totals"][0][1:] != sums:
                problems.append(f"{name}: totals {sums} are not the ASC's {asc['totals'][0][1:]}")
    return problems


# ---- Structure ----

def structure(root):
    """The page's elements and attributes without any text: what a field could change if it
    could open a tag, an attribute or a reference."""
    def walk(element):
        if not isinstance(element.tag, str):
            return ("comment",)
        attributes = tuple(sorted((k, v) for k, v in element.attrib.items()
                                  if k != "datetime"))
        return (element.tag, attributes, tuple(walk(child) for child in element))
    return walk(root)


def first_difference(a, b, path="html"):
    if a[:2] != b[:2]:
        return f"{path}: {a[:2]} is not {b[:2]}"
    if len(a) > 2:
        for index, (x, y) in enumerate(zip(a[2], b[2])):
            found = first_difference(x, y, f"{path}/{x[0]}[{index}]")
            if found:
                return found
        if len(a[2]) != len(b[2]):
            return f"{path}: {len(a[2])} children, not {len(b[2])}"
    return None


def main():
    command, args = sys.argv[1], sys.argv[2:]
    problems = []
    if command == "page":
        data, asc = open(args[0], "rb").read(), open(args[1], "rb").read()
        title = asc_pages(asc)[1]["callers"]["title"]
        board = title[len("Todays Callers on "):]
        date = re.search(rb'"date": "([0-9-]+)"', open(args[0][:-4] + "json", "rb").read())
        problems = page_problems(data, board, date.group(1).decode() if date else "")
        if not problems:
            problems = rows_against_asc(*page_tables(parse_page(data)), asc)
    elif command == "json":
        problems = json_problems(open(args[0], "rb").read(), json.load(open(args[1])),
                                 open(args[2], "rb").read())
    elif command == "same-structure":
        a, b = (structure(parse_page(open(path, "rb").read())) for path in args)
        difference = first_difference(a, b)
        problems = [difference] if difference else []
    elif command == "kept":
        schema = json.load(open(args[1]))
        stems = sorted({name.rsplit(".", 1)[0] for name in os.listdir(args[0])})
        for stem in stems:
            path = os.path.join(args[0], stem)
            page, asc = open(path + ".html", "rb").read(), open(path + ".asc", "rb").read()
            data = open(path + ".json", "rb").read()
            found = json_problems(data, schema, asc, rows=False)
            if not found:
                document = json.loads(data)
                found = page_problems(page, shown(document["board"]), document["date"])
            problems += [f"{stem}: {problem}" for problem in found]
        if not stems:
            problems.append("no files kept")
        print(f"{len(stems)} kept inputs checked")
    else:
        sys.exit(__doc__)
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
