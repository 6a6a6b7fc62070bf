#!/usr/bin/env python3
"""The control process with its tray, natively: the window cannot be made, so the fallback
browser (a stand-in script under the test's LOCALAPPDATA) holds the session open; the tray's
stand-in plays the test's shell events and records the icon."""
import os
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from interface import Home, document, free_port  # noqa: E402

PROGRAM = os.path.abspath(sys.argv[1])
BROWSER = """#!/bin/sh
printf '%s\\n' $$ "$@" > "$0.arguments"
while [ ! -e "$0.quit" ]; do sleep 0.05; done
"""


def children(pid):
    """The ids of the live processes whose parent is `pid`."""
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (FileNotFoundError, ProcessLookupError):
            continue
        if fields[0] != "Z" and int(fields[1]) == pid:
            found.append(int(entry))
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


def eventually(check, seconds=10):
    deadline = time.monotonic() + seconds
    while not check():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


class UiSession(unittest.TestCase):
    """`zepa ui` held open by the stand-in browser, with the tray's stand-in events and log."""

    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.cleanup)
        local = self.home.file("local")
        self.browser = os.path.join(local, "Google", "Chrome", "Application", "chrome.exe")
        os.makedirs(os.path.dirname(self.browser))
        with open(self.browser, "w") as f:
            f.write(BROWSER)
        os.chmod(self.browser, stat.S_IRWXU)
        self.addCleanup(self.end_browser)
        self.env = {k: v for k, v in self.home.env.items() if k not in ("ProgramFiles", "ProgramFiles(x86)")}
        # The window cannot be made, so the browser fallback holds the session open.
        self.env.update(LOCALAPPDATA=local, ZEPA_SIM_TRAY=self.home.file("events"), ZEPA_SIM_WINDOW_FAIL="create")

    def browser_pid(self):
        with open(self.browser + ".arguments") as f:
            return int(f.readline())

    def end_browser(self):
        open(self.browser + ".quit", "w").close()

    def play(self, event):
        with open(self.home.file("events"), "a") as f:
            f.write(event + "\n")

    def logged(self, line):
        return eventually(lambda: line in self.home.read("log"))

    def start(self, *words, settings=""):
        self.home.write_settings(settings)
        process = subprocess.Popen([PROGRAM, *words], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=self.env)
        self.addCleanup(lambda: (process.kill(), process.wait(), process.stdout.close(), process.stderr.close()))
        self.assertTrue(eventually(lambda: os.path.exists(self.browser + ".arguments")), "no browser started")
        return process


class Session(UiSession):
    def test_quit_from_the_menu_ends_the_host_removes_the_icon_and_ends_with_success(self):
        self.env.update(ZEPA_PORT=str(free_port()), ZEPA_SIM_SCREEN="1920x1080", ZEPA_SIM_HZ="60")
        process = self.start("ui", settings="lang=en\nautostart_host=1\n")
        self.assertTrue(self.logged("tray add ZEPA — running\n"), self.home.read("log"))
        self.assertTrue(eventually(lambda: document(self.home.port, "GET /api/state")["host"]["running"]))
        host = children(process.pid)
        self.assertEqual(len(host), 2, host)  # the host child and the browser
        with open(self.browser + ".arguments") as f:
            self.assertEqual(f.read().splitlines()[1:], [
                f"--app=http://127.0.0.1:{self.home.port}/", "--user-data-dir=" + os.path.join(self.home.path, "window"),
                "--window-size=1340,880", "--no-first-run", "--no-default-browser-check"])
        self.play("menu 2")
        self.assertEqual(process.wait(timeout=10), 0)
        self.assertEqual([pid for pid in host if alive(pid)], [self.browser_pid()])
        self.assertTrue(self.home.read("log").endswith("tray menu Open ZEPA | Quit ZEPA\ntray delete\n"),
                        self.home.read("log"))
        self.assertTrue(process.stderr.read().startswith(b"ZEPA window: "))
        self.assertEqual(process.stdout.read(), b"")

    def test_a_pending_offer_shows_and_closing_the_browser_ends_the_session(self):
        process = self.start("open", "zepa-abcd-efgh-jkmn-pqrs-tvwx-yz01-23")
        self.assertEqual(document(self.home.port, "GET /api/state")["offer"], "ZEPA-ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-23")
        self.assertTrue(self.logged("tray add ZEPA — شغّال\n"), self.home.read("log"))
        self.end_browser()
        self.assertEqual(process.wait(timeout=10), 0)
        self.assertTrue(self.home.read("log").endswith("tray delete\n"), self.home.read("log"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
