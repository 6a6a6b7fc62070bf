#!/usr/bin/env python3
"""The main screen and the settings tabs of the real `zepa.exe ui` under Wine, in English and
Arabic: screenshots kept under build/screens (the idle main view with the install hint and the
placeholder figures, each settings tab reached by keys alone, the stream tab scrolled by the
wheel to its last rows), each differing from the one before; a swatch and a toggle picked by
keys alone change settings.txt; and the same by clicks at the hit rectangles the window reports."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import window_wine_test  # noqa: E402
from window_wine_test import DesktopCase, Ui  # noqa: E402

EMULATOR = window_wine_test.EMULATOR
# Act numbers as the paint report writes them.
SHOW_VIEW, SETTINGS_TAB, TOGGLE_SETTING, CHOOSE_SETTING, SET_SETTING, FOCUS_FIELD = 0, 1, 47, 48, 49, 52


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

    def test_clicks_at_reported_hits_pick_a_swatch_and_flip_a_toggle(self):
        ui = Ui(self.desktop, "lang=ar\naccent=c9f02e\ngamepad=1\n")
        self.addCleanup(ui.stop)
        settings = os.path.join(ui.folder.name, "settings.txt")
        ui.click_act(SHOW_VIEW, view=2)
        ui.click_act(SET_SETTING, key="accent", value="2be2f2")
        self.assertTrue(self.saved(settings, "accent=2be2f2"))
        ui.click_act(SETTINGS_TAB, tab=1)
        ui.click_act(TOGGLE_SETTING, key="gamepad")
        self.assertTrue(self.saved(settings, "gamepad=0"))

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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
