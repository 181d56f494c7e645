#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A page in a real browser: Debian's chromium, headless, driven over the DevTools protocol on a
pipe (--remote-debugging-pipe: no port, no network). For the web page's tests and for
tools/make-pictures.sh.

    page_in_browser.py PAGE.html OUT.png [WIDTH]     a screenshot of the whole page

As a module: Browser() starts chromium with a fresh profile, load(path, width) opens a page from
disk in a viewport of that width and waits for it to load, evaluate(js) runs an expression in
the page, screenshot(path) takes the whole page; problems() lists what the page did wrong
(console errors and warnings, exceptions, requests for anything but the page itself);
close() ends the browser (also on leaving a with block). Every wait is bounded.
"""
import base64
import json
import os
import selectors
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT = 30.0


def chromium():
    """The browser's path, or None where it is not installed."""
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class BrowserError(Exception):
    pass


class Browser:
    def __init__(self):
        binary = chromium()
        if binary is None:
            raise BrowserError("chromium is not installed")
        self.profile = tempfile.mkdtemp(prefix="tallybox-chromium-")
        args = [binary, "--headless", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--hide-scrollbars", "--user-data-dir=" + self.profile,
                "--remote-debugging-pipe", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # chromium's sandbox refuses to run as root
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()

        def pipes():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.process = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=pipes,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._selector = selectors.DefaultSelector()
        self._selector.register(self._from_browser, selectors.EVENT_READ)
        self._buffer = b""
        self._next_id = 0
        self._events = []
        self.session = None
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.call(domain + ".enable")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.process.poll() is None:
            try:
                self.session = None
                self.call("Browser.close", timeout=5)
            except (BrowserError, OSError):
                pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()  # this browser's own process, by its id
                self.process.wait()
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)

    def _receive(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not self._selector.select(left):
                raise BrowserError("chromium did not answer in time")
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise BrowserError("chromium ended")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, timeout=TIMEOUT):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if self.session:
            message["sessionId"] = self.session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._receive(deadline)
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise BrowserError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            if "method" in answer:
                self._events.append(answer)

    def _wait_for(self, method, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            for event in self._events:
                if event["method"] == method:
                    self._events.remove(event)
                    return event
            answer = self._receive(deadline)
            if "method" in answer:
                self._events.append(answer)

    def set_width(self, width, height=800):
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1,
                   "mobile": width < 600})

    def load(self, path, width=1024):
        """Opens the file in a viewport `width` CSS pixels wide and waits for its load."""
        self.set_width(width)
        self.url = "file://" + os.path.abspath(path)
        self._events.clear()
        self.call("Page.navigate", {"url": self.url})
        self._wait_for("Page.loadEventFired")
        self.evaluate("document.fonts.ready.then(() => true)", wait=True)

    def evaluate(self, expression, wait=False):
        result = self.call("Runtime.evaluate", {"expression": expression,
                                                "returnByValue": True, "awaitPromise": wait})
        if "exceptionDetails" in result:
            raise BrowserError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def problems(self):
        """What the page did wrong since it was loaded, as texts."""
        found = []
        for event in self._events:
            method, params = event["method"], event.get("params", {})
            if method == "Runtime.exceptionThrown":
                found.append("exception: " + json.dumps(params["exceptionDetails"]))
            elif method == "Runtime.consoleAPICalled" and params["type"] in ("error", "warning",
                                                                               "assert"):
                found.append("console: " + json.dumps(params["args"]))
            elif method == "Log.entryAdded" and params["entry"]["level"] in ("error",
                                                                              "warning"):
                found.append("log: " + params["entry"]["text"])
            elif method == "Network.requestWillBeSent" and params["request"]["url"] != self.url:
                found.append("request: " + params["request"]["url"])
        return found

    def screenshot(self, path):
        """The whole page, at the viewport's width, as a PNG file."""
        width = self.evaluate("document.documentElement.clientWidth")
        height = self.evaluate("document.documentElement.scrollHeight")
        self.set_width(width, height)
        shot = self.call("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True})
        with open(path, "wb") as out:
            out.write(base64.b64decode(shot["data"]))


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__.split("\n\n")[1])
    width = int(sys.argv[3]) if len(sys.argv) == 4 else 1024
    with Browser() as browser:
        browser.load(sys.argv[1], width)
        problems = browser.problems()
        browser.screenshot(sys.argv[2])
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
