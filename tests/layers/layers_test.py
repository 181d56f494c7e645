#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The layers of the product, checked two ways.

1. The build: for every layer, a one-line source that includes a header of each folder is
   compiled with the very flags the build gives that layer's sources (from
   compile_commands.json). It must build exactly for the folders of the layer itself and of the
   layers below it, and fail for every other folder because the header is not found.
2. The sources: every quoted include of every product source names a folder its layer may
   use, and none climbs out of the include path with "..".

usage: layers_test.py BUILD_DIR SOURCE_DIR
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

# Which folders each layer may include, bottom up (docs/architecture.md draws it).
ALLOWED = {
    "base": {"base"},
    "platform": {"platform"},
    "winkit": {"winkit", "platform"},
    "console": {"console", "winkit", "platform", "base"},
    "readers": {"readers", "platform", "base"},
    "report": {"report", "platform", "base"},
    "app": {"app", "readers", "report", "console", "winkit", "platform", "base"},
}
# One header of each folder, included by the probes.
PROBE_HEADERS = {
    "base": "base/place.h",
    "platform": "platform/cp437.h",
    "winkit": "winkit/screen.h",
    "console": "console/console.h",
    "readers": "readers/callers_reader.h",
    "report": "report/report_writer.h",
    "app": "app/run_end.h",
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)

BUILD_DIR = SOURCE_DIR = None


def layer_command(layer):
    """The compile command of one source of the layer, as the build runs it (a list)."""
    with open(os.path.join(BUILD_DIR, "compile_commands.json")) as f:
        entries = json.load(f)
    prefix = os.path.join(SOURCE_DIR, layer) + os.sep
    for entry in entries:
        if entry["file"].startswith(prefix) and "/tallybox_%s.dir/" % layer in entry["command"]:
            return entry["directory"], shlex.split(entry["command"]), entry["file"]
    raise AssertionError("no source of layer %s in compile_commands.json" % layer)


def probe(layer, folder, scratch):
    """(built, compiler output) for a source of `layer` that includes a header of `folder`."""
    directory, command, source = layer_command(layer)
    path = os.path.join(scratch, "%s_includes_%s.cc" % (layer, folder))
    with open(path, "w") as f:
        f.write('#include "%s"\n' % PROBE_HEADERS[folder])
    args = []
    skip = 0
    for word in command:
        if skip:
            skip -= 1
            continue
        if word in ("-o", "-MT", "-MF"):
            skip = 1
            continue
        if word in ("-c", "-MD", source):
            continue
        args.append(word)
    args += ["-fsyntax-only", path]
    done = subprocess.run(args, cwd=directory, capture_output=True, text=True)
    return done.returncode == 0, done.stderr


class Layers(unittest.TestCase):
    def test_the_build_lets_each_layer_include_only_the_layers_below_it(self):
        with tempfile.TemporaryDirectory() as scratch:
            cases = [(layer, folder) for layer in ALLOWED for folder in PROBE_HEADERS]
            with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
                results = list(pool.map(lambda c: probe(c[0], c[1], scratch), cases))
        for (layer, folder), (built, output) in zip(cases, results):
            with self.subTest(layer=layer, includes=folder):
                if folder in ALLOWED[layer]:
                    self.assertTrue(built, output)
                else:
                    self.assertFalse(built, "%s/ may not include %s" % (layer, folder))
                    self.assertIn(PROBE_HEADERS[folder], output)
                    # GCC: "No such file or directory"; clang: "file not found".
                    self.assertRegex(output, "No such file|file not found")

    def test_every_include_of_the_product_names_a_folder_its_layer_may_use(self):
        checked = 0
        for layer, allowed in ALLOWED.items():
            folder = os.path.join(SOURCE_DIR, layer)
            for name in sorted(os.listdir(folder)):
                if not name.endswith((".h", ".cc")):
                    continue
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    text = f.read()
                for included in INCLUDE.findall(text):
                    checked += 1
                    with self.subTest(source="%s/%s" % (layer, name), includes=included):
                        self.assertNotIn("..", included.split("/"))
                        self.assertIn(included.split("/")[0], allowed)
        self.assertGreater(checked, 100)


if __name__ == "__main__":
    BUILD_DIR, SOURCE_DIR = (os.path.realpath(p) for p in sys.argv[1:3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
