#!/usr/bin/env python3
"""The main screen and the settings tabs of the real `zepa.exe ui` under Wine, in English and
Arabic: screenshots kept under build/screens (the idle main view with the install hint and the
placeholder figures, each settings tab reached by keys alone, the stream tab scrolled by the
wheel to its last rows), each differing from the one before; a swatch and a toggle picked by
keys alone change settings.txt; and by clicks at the hit rectangles the window reports: a swatch,
a toggle, a choice popup's item picked with keys and a key field typed in lower case. Start
sharing runs the real host child: the PIN the control process holds is drawn as three digits, a
blank and three digits beside "Stop sharing", and Stop sharing ends it. The script runs in a
network namespace of its own (the host's sockets reach nothing outside); without namespaces the
sharing tests are skipped."""
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import netns  # noqa: E402
import window_wine_test  # noqa: E402
from ui_http import eventually, state  # noqa: E402
from window_wine_test import DesktopCase, Ui  # noqa: E402

EMULATOR = window_wine_test.EMULATOR
# Act numbers as the paint report writes them.
SHOW_VIEW, SETTINGS_TAB, TOGGLE_SHARING, TOGGLE_SETTING, CHOOSE_SETTING, SET_SETTING, FOCUS_FIELD = \
    0, 1, 2, 47, 48, 49, 52
KEY_QUIT = 9


def texts(frame):
    return [op["text"] for op in frame["ops"] if op["op"] in ("text", "para")]


class WineMainScreen(DesktopCase):
    def run_language(self, lang):
        ui = Ui(self.desktop, f"lang={lang}\n")
        self.addCleanup(ui.stop)
        shots = [ui.keep(f"main_idle_{lang}")]
        # The header's settings button is the first hit; then the account button, then the tabs.
        ui.keys("Tab", "Return")
        shots.append(ui.keep(f"settings_tab0_{lang}"))
        ui.keys("Tab", "Tab", "Tab", "Tab", "Return")
        for tab in (1, 2, 3):
            if tab > 1:
                ui.keys("Tab", "Return")
            shots.append(ui.keep(f"settings_tab{tab}_{lang}"))
        ui.keys("shift+Tab", "Return")  # back to the stream tab, then down by the wheel
        ui.keep(f"settings_tab2_again_{lang}")
        x, y = ui.client_point(600, 500)
        ui.x("xdotool", "mousemove", str(x), str(y))
        for _ in range(8):
            ui.x("xdotool", "click", "5")
            time.sleep(0.1)
        shots.append(ui.keep(f"settings_tab2_scrolled_{lang}"))
        for before, after in zip(shots, shots[1:]):
            self.assertNotEqual(before, after)

    def test_keys_pick_a_swatch_and_flip_a_toggle(self):
        ui = Ui(self.desktop, "lang=en\naccent=c9f02e\ngamepad=1\n")
        self.addCleanup(ui.stop)
        settings = os.path.join(ui.folder.name, "settings.txt")
        # Settings, then past the back and account buttons and the four tabs to the second swatch.
        ui.keys("Tab", "Return", *["Tab"] * 8, "Return")
        self.assertTrue(self.saved(settings, "accent=2be2f2"))
        # Back to the pad tab's button, then its first row: the gamepad toggle.
        ui.keys(*["shift+Tab"] * 4, "Return", *["Tab"] * 3, "Return")
        self.assertTrue(self.saved(settings, "gamepad=0"))
        ui.keep("settings_tab1_toggled_en")

    def test_clicks_at_reported_hits_change_settings(self):
        ui = Ui(self.desktop, "lang=ar\naccent=c9f02e\ngamepad=1\nquit_hold=500\nkey_quit=W\n")
        self.addCleanup(ui.stop)
        settings = os.path.join(ui.folder.name, "settings.txt")
        ui.click_act(SHOW_VIEW, view=2)
        ui.click_act(SET_SETTING, key="accent", value="2be2f2")
        self.assertTrue(self.saved(settings, "accent=2be2f2"))
        ui.click_act(SETTINGS_TAB, tab=1)
        ui.click_act(TOGGLE_SETTING, key="gamepad")
        self.assertTrue(self.saved(settings, "gamepad=0"))
        # The hold's popup lists 0.5s, 1s and 2s with nothing highlighted: the third, by keys.
        ui.click_act(CHOOSE_SETTING, key="quit_hold")
        ui.keys("Down", "Down", "Down")
        ui.keep("settings_tab1_popup_ar", screen=True)
        ui.keys("Return")
        self.assertTrue(self.saved(settings, "quit_hold=2000"))
        ui.click_act(FOCUS_FIELD, field=KEY_QUIT)
        ui.keys("BackSpace", "q", "Tab")
        self.assertTrue(self.saved(settings, "key_quit=Q"))

    @staticmethod
    def saved(path, line):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open(path) as f:
                if line in f.read().splitlines():
                    return True
            time.sleep(0.2)
        return False

    def test_english(self):
        self.run_language("en")

    def test_arabic(self):
        self.run_language("ar")


@unittest.skipUnless(netns.inside(), "network namespaces are not available here")
class WineSharing(DesktopCase):
    def run_language(self, lang, start, stop):
        ui = Ui(self.desktop, f"lang={lang}\nname=E2E-PC\n")
        self.addCleanup(ui.stop)
        self.assertIn(start, texts(ui.frame(lambda frame: TOGGLE_SHARING in [hit["act"] for hit in frame["hits"]])))
        ui.click_act(TOGGLE_SHARING)
        self.assertTrue(eventually(lambda: state(ui.port)["host"]["pin"], 90), state(ui.port)["host"])
        pin = state(ui.port)["host"]["pin"]
        self.assertRegex(pin, r"^\d{6}$")
        shown = pin[:3] + " " + pin[3:]
        frame = ui.frame(lambda frame: shown in texts(frame))
        self.assertIn(stop, texts(frame))
        ui.keep(f"main_sharing_{lang}")
        ui.click_act(TOGGLE_SHARING)
        self.assertTrue(eventually(lambda: not state(ui.port)["host"]["running"], 30), state(ui.port)["host"])
        frame = ui.frame(lambda frame: start in texts(frame))
        self.assertFalse([text for text in texts(frame) if re.fullmatch(r"\d{3} \d{3}", text)])

    def test_english(self):
        self.run_language("en", "Start sharing", "Stop sharing")

    def test_arabic(self):
        self.run_language("ar", "شغّل المشاركة", "وقّف المشاركة")


if __name__ == "__main__":
    if not netns.inside() and (code := netns.run_inside()) is not None:
        sys.exit(code)
    unittest.main(argv=sys.argv[:1])
