#!/usr/bin/env python3
"""The native window's headless stand-in inside a real `zepa ui`: its frames, a click on the
settings button, the close-to-tray rule with "/api/show", the browser fallback when the window
cannot be made, and an idle window that paints nothing."""
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from ui_http import free_port, post  # noqa: E402

PROGRAM = sys.argv[1]
SETTINGS = "relay_server=127.0.0.1:9\ncloud_server=127.0.0.1:9\ncloud_key=\nlang=en\n"


class Window:
    """One `zepa ui` whose window plays the command file and records its frames."""

    def __init__(self, **env):
        self.folder = tempfile.TemporaryDirectory()
        self.home = self.folder.name
        with open(os.path.join(self.home, "settings.txt"), "w") as f:
            f.write(SETTINGS)
        self.commands = os.path.join(self.home, "commands.txt")
        open(self.commands, "w").close()
        self.frames_path = os.path.join(self.home, "window-frames.jsonl")
        self.port = free_port()
        # No browser for the fallback: LOCALAPPDATA and the program folders lead nowhere.
        self.process = subprocess.Popen(
            [PROGRAM, "ui"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=dict(os.environ, ZEPA_HOME=self.home, ZEPA_UI_PORT=str(self.port), ZEPA_SIM_WINDOW=self.commands,
                     LOCALAPPDATA=self.home, ProgramFiles=self.home, **env))

    def frames(self):
        if not os.path.exists(self.frames_path):
            return []
        with open(self.frames_path) as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def wait_frame(self, test, after=0, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            frames = self.frames()
            for frame in frames[after:]:
                if test(frame):
                    return frame
            time.sleep(0.05)
        raise AssertionError("no such frame")

    def send(self, line):
        with open(self.commands, "a") as f:
            f.write(line + "\n")

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()
        self.folder.cleanup()


def centre(hit):
    x, y, w, h = hit["r"]
    return int(x + w / 2), int(y + h / 2)


class NativeWindow(unittest.TestCase):
    def test_clicking_the_settings_button_opens_settings_and_an_idle_minute_paints_nothing(self):
        window = Window()
        self.addCleanup(window.close)
        first = window.wait_frame(lambda f: True)
        self.assertTrue(first["shown"])
        self.assertEqual((first["width"], first["height"]), (1320, 860))
        settings = next(h for h in first["hits"] if h["act"] == 0 and h["view"] == 2)
        window.send("click %d %d" % centre(settings))
        window.wait_frame(lambda f: f["view"] == 2)
        time.sleep(1)
        painted = len(window.frames())
        time.sleep(60)
        self.assertEqual(len(window.frames()), painted)
        self.assertIsNone(window.process.poll())

    def test_a_close_with_stay_hides_and_show_brings_it_back(self):
        window = Window(ZEPA_STAY="")
        self.addCleanup(window.close)
        window.wait_frame(lambda f: True)
        window.send("close")
        time.sleep(1)
        hidden = len(window.frames())
        self.assertIsNone(window.process.poll())
        self.assertIn(b"200 OK", post(window.port, "/api/show"))
        frame = window.wait_frame(lambda f: f["shown"], after=hidden)
        self.assertEqual(frame["view"], 0)

    def test_a_close_without_stay_ends_the_program(self):
        window = Window()
        self.addCleanup(window.close)
        window.wait_frame(lambda f: True)
        window.send("close")
        self.assertEqual(window.process.wait(timeout=10), 0)

    def test_a_window_that_cannot_be_made_falls_back(self):
        window = Window(ZEPA_SIM_WINDOW_FAIL="create")
        self.addCleanup(window.close)
        self.assertEqual(window.process.wait(timeout=20), 0)
        err = window.process.stderr.read()
        self.assertTrue(err.startswith(b"ZEPA window: create window: "), err)
        self.assertEqual(window.frames(), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
