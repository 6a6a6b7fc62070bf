#!/usr/bin/env python3
"""The Direct2D window of `zepa.exe ui` under Wine on a desktop of its own: its client size at
96 and 144 DPI, screenshots (English and Arabic header, the light settings frame, the Arabic
offer dialog) kept under build/screens, keyboard focus with xdotool, a drag that must not
press a button, and Alt+F4 with and without ZEPA_STAY. `Ui` also reads the window's paint
report, so other tests click at the hit rectangles the window drew."""
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from ui_http import free_port, post  # noqa: E402
from wine_prefix import PrivateDesktop  # noqa: E402

PROGRAM = sys.argv[1]
SCREENS = sys.argv[2]
EMULATOR = sys.argv[3:]
SETTINGS = "relay_server=127.0.0.1:9\ncloud_server=127.0.0.1:9\ncloud_key=\n"
CODE = "ZEPA-ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-23"


class Ui:
    """One `zepa.exe ui` with its own home on the desktop."""

    def __init__(self, desktop, settings, base=SETTINGS, before=None, **env):
        self.desktop = desktop
        self.folder = tempfile.TemporaryDirectory()
        with open(os.path.join(self.folder.name, "settings.txt"), "w") as f:
            f.write(base + settings)
        if before:
            before(self.folder.name)
        self.port = free_port()
        self.report = os.path.join(self.folder.name, "paints.jsonl")
        self.process = subprocess.Popen(
            EMULATOR + [PROGRAM, "ui"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            env=dict(desktop.env, ZEPA_HOME="Z:" + self.folder.name, ZEPA_UI_PORT=str(self.port),
                     ZEPA_WINDOW_REPORT="Z:" + self.report, **env))
        self.window = self.find_window()

    def x(self, *words):
        return subprocess.run(list(words), env=self.desktop.env, capture_output=True, timeout=30)

    def find_window(self):
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            for wid in self.x("xdotool", "search", "--name", "^ZEPA$").stdout.split():
                if self.size(wid.decode())[0] > 500:
                    time.sleep(2)  # the first frames
                    return wid.decode()
            time.sleep(0.5)
        raise AssertionError("no window")

    def size(self, wid=None):
        info = self.x("xwininfo", "-id", wid or self.window).stdout.decode()
        values = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
        return int(values.get("Width", 0)), int(values.get("Height", 0))

    def mapped(self):
        return "IsViewable" in self.x("xwininfo", "-id", self.window).stdout.decode()

    def picture(self):
        time.sleep(1)
        return self.x("xwd", "-silent", "-id", self.window).stdout

    def keep(self, name):
        data = self.picture()
        os.makedirs(SCREENS, exist_ok=True)
        subprocess.run(["/usr/bin/convert", "xwd:-", os.path.join(SCREENS, f"window_{name}.png")], input=data,
                       check=True, timeout=60)
        return data

    def keys(self, *names):
        self.x("xdotool", "windowactivate", "--sync", self.window)
        for name in names:
            self.x("xdotool", "key", "--window", self.window, name)
            time.sleep(0.3)

    def client_point(self, x, y):
        info = self.x("xwininfo", "-id", self.window).stdout.decode()
        values = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
        return int(values["Absolute upper-left X"]) + x, int(values["Absolute upper-left Y"]) + y

    def paints(self):
        """Every whole line of the paint report so far."""
        try:
            with open(self.report, "rb") as f:
                lines = f.read().split(b"\n")[:-1]
        except FileNotFoundError:
            return []
        return [json.loads(line) for line in lines]

    def frame(self, condition=lambda frame: True, timeout=30):
        """The latest paint once it meets `condition`."""
        deadline = time.monotonic() + timeout
        while True:
            paints = self.paints()
            if paints and condition(paints[-1]):
                return paints[-1]
            if time.monotonic() > deadline:
                raise AssertionError(f"no such paint; the last: {paints[-1] if paints else None}")
            time.sleep(0.2)

    @staticmethod
    def find(frame, act, **payload):
        for hit in frame["hits"]:
            if hit["act"] == act and all(hit.get(key) == value for key, value in payload.items()):
                return hit
        return None

    def hits(self, act, **payload):
        """The hits of the latest paint that has one of Act `act` with `payload`."""
        return self.frame(lambda frame: self.find(frame, act, **payload))["hits"]

    def click_act(self, act, **payload):
        """Clicks the centre of that hit in the latest paint that has it; returns the hit."""
        hit = self.find(self.frame(lambda frame: self.find(frame, act, **payload)), act, **payload)
        x, y, w, h = hit["r"]
        self.click_at(int(x + w / 2), int(y + h / 2))
        return hit

    def click_at(self, x, y):
        ax, ay = self.client_point(x, y)
        self.x("xdotool", "mousemove", str(ax), str(ay))
        time.sleep(0.2)
        self.x("xdotool", "click", "1")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.folder.cleanup()


class DesktopCase(unittest.TestCase):
    """Tests of one class share a private prefix and a 1920 x 1080 display."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.desktop = PrivateDesktop(cls.folder.name, EMULATOR, screen="1920x1080")

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()
        cls.folder.cleanup()


class WineWindow(DesktopCase):

    def ui(self, settings, **env):
        ui = Ui(self.desktop, settings, **env)
        self.addCleanup(ui.stop)
        return ui

    def test_english_header_keyboard_focus_and_a_drag_that_presses_nothing(self):
        ui = self.ui("lang=en\n")
        self.assertEqual(ui.size(), (1312, 833))
        idle = ui.keep("header_en")
        ui.keys("Tab")
        ringed = ui.keep("header_en_focus")
        self.assertNotEqual(ringed, idle)
        # Any mouse movement ends keyboard mode: the ring goes.
        x, y = ui.client_point(600, 500)
        ui.x("xdotool", "mousemove", str(x), str(y))
        ui.x("xdotool", "mousemove", str(x + 5), str(y + 5))
        self.assertEqual(ui.keep("header_en_moved"), idle)
        # Pressed on empty space, released on the settings button at the top right.
        ui.x("xdotool", "mousedown", "1")
        bx, by = ui.client_point(1312 - 24 - 30, 34)
        ui.x("xdotool", "mousemove", str(bx), str(by))
        ui.x("xdotool", "mouseup", "1")
        ui.x("xdotool", "mousemove", str(x), str(y))
        self.assertEqual(ui.picture(), idle)
        ui.keys("Tab", "Return")
        settings = ui.picture()
        self.assertNotEqual(settings, idle)
        ui.keys("Escape")
        self.assertEqual(ui.picture(), idle)
        ui.keys("alt+F4")
        self.assertEqual(ui.process.wait(timeout=30), 0)

    def test_arabic_header_and_offer_dialog_and_a_close_that_hides(self):
        ui = self.ui("lang=ar\n", ZEPA_STAY="")
        ui.keep("header_ar")
        self.assertIn(b"200 OK", post(ui.port, "/api/offer", b"code=" + CODE.encode()))
        time.sleep(1)
        ui.keep("offer_ar")
        ui.keys("alt+F4")
        time.sleep(2)
        self.assertIsNone(ui.process.poll())
        self.assertFalse(ui.mapped())

    def test_light_settings_frame(self):
        ui = self.ui("lang=en\ntheme=light\naccent=3cf29a\n")
        ui.keys("Tab", "Return")
        ui.keep("settings_light_en")


class WineWindowDpi(unittest.TestCase):
    def test_client_area_at_144_dpi(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        desktop = PrivateDesktop(folder.name, EMULATOR, screen="1920x1080")
        self.addCleanup(desktop.stop)
        subprocess.run(EMULATOR + ["reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                                   "/d", "144", "/f"], env=desktop.env, capture_output=True, timeout=120)
        ui = Ui(desktop, "lang=en\n")
        self.addCleanup(ui.stop)
        self.assertEqual(ui.size(), (1756, 934))
        ui.keep("header_en_144")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
