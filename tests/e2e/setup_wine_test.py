#!/usr/bin/env python3
"""The real `zepa.exe setup` under Wine on an X display of its own (Xvfb, 1280 × 1024), in a
prefix of its own whose Desktop is a folder inside the prefix (Wine links it to the user's
home): the choosing page in Arabic and, after a click on its language button, in English; an
install with "Start with Windows" on and the three drivers chosen, pressed twice; the running
and the result pages; Open ZEPA handing over to the installed copy; and a second install in
Arabic ended by Close. Screenshots of every page are kept in SCREENS.

Wine has no curl.exe, so the elevated `drivers` run (Wine's "runas" starts it without asking)
fails every driver; that the result page lists three failures is all that is checked of it.
The window's client area is found on the screen by its brand panel, the one area of pure
RGB 7, 7, 7.

Usage: setup_wine_test.py PROGRAM SCREENS EMULATOR..."""
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from wine_prefix import PrivateDesktop  # noqa: E402

PROGRAM, SCREENS, EMULATOR = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3:]
SCREEN_W, SCREEN_H = 1280, 1024
PANEL, ACCENT, DANGER = (7, 7, 7), (201, 240, 46), (255, 90, 79)
SETTINGS = "relay_server=127.0.0.1:9\ncloud_server=127.0.0.1:9\ncloud_key=\n"


def near(a, b, tolerance=3):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


class Screen:
    """One screenshot as RGB rows."""

    def __init__(self, png):
        self.raw = subprocess.run(["ffmpeg", "-loglevel", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24",
                                   "-"], capture_output=True, check=True).stdout

    def at(self, x, y):
        i = (y * SCREEN_W + x) * 3
        return tuple(self.raw[i:i + 3])

    def panel(self):
        """The bounding box of the brand panel's pure colour: left, top, right, bottom."""
        xs, ys = [], []
        for y in range(0, SCREEN_H, 2):
            row = self.raw[y * SCREEN_W * 3:(y + 1) * SCREEN_W * 3]
            start = row.find(bytes(PANEL))
            while start != -1 and start % 3:
                start = row.find(bytes(PANEL), start + 1)
            if start == -1:
                continue
            end = row.rfind(bytes(PANEL))
            while end % 3:
                end = row.rfind(bytes(PANEL), 0, end + 2)
            xs += [start // 3, end // 3]
            ys.append(y)
        return (min(xs), min(ys), max(xs) + 1, max(ys) + 2) if xs else None


class SetupWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.abspath(
            os.environ.get("WINEPREFIX", "/tmp/zepa-wine-prefix"))))
        cls.desktop = PrivateDesktop(cls.folder.name, EMULATOR)
        cls.env = dict(cls.desktop.env, WINEDLLOVERRIDES="winemenubuilder.exe=d")
        prefix = cls.env["WINEPREFIX"]
        cls.user_dir = os.path.join(prefix, "drive_c", "users", os.environ.get("USER", "root"))
        desktop = os.path.join(cls.user_dir, "Desktop")
        # Wine links the Desktop to the user's home, where a shortcut must never land.
        if os.path.islink(desktop):
            os.remove(desktop)
        os.makedirs(desktop, exist_ok=True)
        cls.installed = os.path.join(cls.user_dir, "AppData", "Local", "Programs", "ZEPA")

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()
        cls.folder.cleanup()

    # ---- helpers

    def home(self, lang):
        home = tempfile.mkdtemp(dir=self.folder.name)
        with open(os.path.join(home, "settings.txt"), "w") as f:
            f.write(SETTINGS + (f"lang={lang}\n" if lang else ""))
        return home

    def start(self, home, ui_port):
        env = dict(self.env, ZEPA_HOME="Z:" + home.replace("/", "\\"), ZEPA_UI_PORT=str(ui_port))
        process = subprocess.Popen(EMULATOR + [PROGRAM, "setup"], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def shot(self, name):
        os.makedirs(SCREENS, exist_ok=True)
        png = os.path.join(SCREENS, name)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-i",
                        self.desktop.display, "-frames:v", "1", png], env=self.env, check=True, timeout=60)
        return Screen(png)

    def until(self, what, check, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = check()
            if found:
                return found
            time.sleep(0.3)
        self.fail(f"no {what} within {timeout} s")

    def window_shown(self, name, arabic):
        """The screenshot once the window shows its brand panel on the language's side, and the
        panel's box."""
        def shown():
            screen = self.shot(name)
            box = screen.panel()
            on_right = box and box[0] > SCREEN_W // 2 - 200
            return (screen, box) if box and box[3] - box[1] > 400 and on_right == arabic else None
        return self.until("setup window", shown)

    def click(self, x, y, repeat=1):
        subprocess.run(["xdotool", "mousemove", str(int(x)), str(int(y)), "click", "--repeat", str(repeat),
                        "--delay", "60", "1"], env=self.env, check=True, timeout=30)

    def reg_run_value(self):
        done = subprocess.run(EMULATOR + ["reg", "query", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run",
                                          "/v", "ZEPA"], env=self.env, capture_output=True, timeout=120)
        return done.stdout.decode("utf-8", "replace")

    # ---- the test

    def test_install_in_both_languages(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            ui_port = probe.getsockname()[1]

        # Arabic first, as a fresh home has it: the panel on the right, ending the client area.
        home = self.home(None)
        settings = os.path.join(home, "settings.txt")
        process = self.start(home, ui_port)
        screen, (left, top, right, bottom) = self.window_shown("setup-choose-ar.png", True)
        height = bottom - top
        panel_w = right - left
        width = round(panel_w / 0.36)
        origin = (right - width, top)
        x0, cw = panel_w + 48, width - panel_w - 96

        def at(x, y, arabic):
            return (origin[0] + (width - x if arabic else x), origin[1] + y)

        # The language button ends 48 before the column's end (in English terms); 20 inside it.
        self.click(*at(width - 48 - 20, 46, True))
        self.until("lang=en in settings.txt", lambda: "lang=en\n" in open(settings).read(), 30)
        screen, box = self.window_shown("setup-choose-en.png", False)
        self.assertEqual(box[:2], origin, "the same window, its panel now at the left")

        # Start with Windows on, then "Install now" pressed twice in a row.
        self.click(*at(x0 + 0.75 * cw, 240, False))
        self.click(*at(width - 48 - 105, height - 58, False), repeat=2)
        time.sleep(0.6)
        screen = self.shot("setup-install-en.png")
        # Accent under the shimmer's white at 0.18.
        self.assertTrue(near(screen.at(*at(x0 + 2, 171, False)), ACCENT, 50), "the progress bar has started")

        def result_page(name, arabic):
            def done():
                s = self.shot(name)
                return s if near(s.at(*at(x0 + 15, 146, arabic)), ACCENT) else None
            return self.until("result page", done, 120)

        screen = result_page("setup-done-en.png", False)
        program = os.path.join(self.installed, "zepa.exe")
        self.assertTrue(os.path.isfile(program))
        self.assertFalse(os.path.exists(os.path.join(self.installed, "zepa.old.exe")), "one run, one copy")
        windows_path = "C:\\users\\" + os.path.basename(self.user_dir) + "\\AppData\\Local\\Programs\\ZEPA\\zepa.exe"
        self.assertIn(f'"{windows_path}"', self.reg_run_value())
        self.assertIn("run_at_login=1\n", open(os.path.join(home, "settings.txt")).read())
        # Three failed drivers: three red lines 70 apart under the buttons.
        red_rows = [y for y in range(380, height - 10) if any(
            near(screen.at(*at(x, y, False)), DANGER, 40) for x in range(int(x0), int(x0 + cw), 3))]
        bands = [y for i, y in enumerate(red_rows) if i == 0 or y - red_rows[i - 1] > 20]
        self.assertEqual(len(bands), 3, bands)

        # Open ZEPA: the installed copy waits for the port this one's successor needs.
        with socket.socket() as held:
            held.bind(("127.0.0.1", ui_port))
            held.listen(1)
            self.click(*at(x0 + 100, 370, False))
            self.assertEqual(process.wait(timeout=30), 0)
            time.sleep(2)
        url = f"http://127.0.0.1:{ui_port}/api/state"
        self.until("the installed copy's state", lambda: self.fetch(url), 30)
        # The handed-over copy and its windows go with this prefix's server.
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=60)

        # Again in Arabic: the running and result pages mirrored.
        home = self.home("ar")
        process = self.start(home, ui_port + 1)
        self.window_shown("setup-choose-ar-2.png", True)
        self.click(*at(width - 48 - 105, height - 58, True))
        time.sleep(0.6)
        self.shot("setup-install-ar.png")
        result_page("setup-done-ar.png", True)
        self.assertTrue(os.path.exists(os.path.join(self.installed, "zepa.old.exe")), "the earlier copy kept")
        self.click(*at(x0 + 214 + 65, 360, True))
        self.assertEqual(process.wait(timeout=30), 0, "Close ends the setup window's process")

    @staticmethod
    def fetch(url):
        try:
            with urllib.request.urlopen(url, timeout=2) as reply:
                return reply.read()
        except OSError:
            return None


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
