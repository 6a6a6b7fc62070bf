#!/usr/bin/env python3
"""The offer dialog of the real `zepa.exe ui` under Wine, clicked with xdotool in English and
Arabic: either button clears the offer; the second starts no player, the first a player child
with the invite code. Screenshots before and after each click are kept under build/screens.
Usage: acts_wine_test.py PROGRAM SCREENS EMULATOR..."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ui_http import eventually, post, state  # noqa: E402
from window_wine_test import CODE, DesktopCase, Ui  # noqa: E402

GLOBE = "\N{GLOBE WITH MERIDIANS}"


def button_centre(width, height, count, index, arabic):
    """The dialog's card is at most 460 wide, centred, its buttons in one row 218 below its top."""
    w = min(width - 40, 460)
    x, y = (width - w) / 2, height / 2 - 140
    bw = (w - 48 - 10 * (count - 1)) / count
    cx = x + 24 + index * (bw + 10) + bw / 2
    return int(width - cx if arabic else cx), int(y + 218 + 22)


class WineOffer(DesktopCase):
    def answer(self, ui, lang, index):
        """Offers the code, clicks the dialog's button `index`; the offer is gone after."""
        self.assertIn(b"200 OK", post(ui.port, "/api/offer", b"code=" + CODE.encode()))
        self.assertEqual(state(ui.port)["offer"], CODE)
        before = ui.keep(f"offer_button{index}_{lang}_before")
        x, y = ui.client_point(*button_centre(*ui.size(), 2, index, lang == "ar"))
        ui.x("xdotool", "mousemove", str(x), str(y))
        ui.x("xdotool", "click", "1")
        self.assertTrue(eventually(lambda: state(ui.port)["offer"] == ""))
        self.assertNotEqual(ui.keep(f"offer_button{index}_{lang}_after"), before)

    def run_language(self, lang):
        ui = Ui(self.desktop, f"lang={lang}\n")
        self.addCleanup(ui.stop)
        self.answer(ui, lang, 1)
        time.sleep(2)  # a player started by mistake would show by now
        play = state(ui.port)["play"]
        self.assertEqual((play["running"], play["target"], play["error"]), (False, "", ""))
        self.answer(ui, lang, 0)
        # An invite code shows as the globe; the home's relay is a closed port, so the player
        # that tried it names that relay.
        def tried():
            play = state(ui.port)["play"]
            return play["target"] == GLOBE and "127.0.0.1:9" in play["error"]
        self.assertTrue(eventually(tried, 30), state(ui.port)["play"])

    def test_english(self):
        self.run_language("en")

    def test_arabic(self):
        self.run_language("ar")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
