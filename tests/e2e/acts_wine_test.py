#!/usr/bin/env python3
"""The offer dialog of the real `zepa.exe ui` under Wine, clicked with xdotool in English and
Arabic: either button clears the offer; the second starts no player, the first a player child
with the invite code. An approval pushed by tools/cloud_server.py, clicked on its third button in
Arabic, reaches the server as "deny". Screenshots before and after each click are kept under
build/screens.
Usage: acts_wine_test.py PROGRAM SCREENS EMULATOR..."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cloud_test  # noqa: E402
from ui_http import eventually, post, state  # noqa: E402
from window_wine_test import CODE, EMULATOR, PROGRAM, DesktopCase, Ui  # noqa: E402

GLOBE = "\N{GLOBE WITH MERIDIANS}"
PASSWORD = "pass-33-secret"


def button_centre(width, height, count, index, arabic):
    """The dialog's card is at most 460 wide, centred, its buttons in one row 218 below its top."""
    w = min(width - 40, 460)
    x, y = (width - w) / 2, height / 2 - 140
    bw = (w - 48 - 10 * (count - 1)) / count
    cx = x + 24 + index * (bw + 10) + bw / 2
    return int(width - cx if arabic else cx), int(y + 218 + 22)


class WineOffer(DesktopCase):
    def click(self, ui, lang, count, index):
        x, y = ui.client_point(*button_centre(*ui.size(), count, index, lang == "ar"))
        ui.x("xdotool", "mousemove", str(x), str(y))
        ui.x("xdotool", "click", "1")

    def answer(self, ui, lang, index):
        """Offers the code, clicks the dialog's button `index`; the offer is gone after."""
        self.assertIn(b"200 OK", post(ui.port, "/api/offer", b"code=" + CODE.encode()))
        self.assertEqual(state(ui.port)["offer"], CODE)
        before = ui.keep(f"offer_button{index}_{lang}_before")
        self.click(ui, lang, 2, index)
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

    def login(self, settings, home, wait=True):
        with open(os.path.join(home, "settings.txt"), "w") as f:
            f.write(settings)
        login = subprocess.Popen(EMULATOR + [PROGRAM, "account", "login", "sam", PASSWORD], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 env=dict(self.desktop.env, ZEPA_HOME="Z:" + home))
        self.addCleanup(lambda: (login.poll() is None and login.kill(), login.wait()))
        if wait:
            self.assertEqual(login.wait(timeout=60), 0)

    def test_arabic_approval_denied_by_the_third_button(self):
        server = cloud_test.Server("--accounts")
        self.addCleanup(server.stop)
        server.control(f"user sam {PASSWORD} sam@example.org")
        settings = (f"cloud_server=127.0.0.1:{server.port}\ncloud_key={server.key}\n"
                    "relay_server=127.0.0.1:9\nname=PC\nlang=ar\n")
        ui = Ui(self.desktop, settings, base="", before=lambda home: self.login(settings, home))
        self.addCleanup(ui.stop)
        # A second device of the account signs in and waits for this one to answer.
        other = tempfile.TemporaryDirectory()
        self.addCleanup(other.cleanup)
        self.login(settings.replace("name=PC", "name=Laptop"), other.name, wait=False)
        self.assertTrue(eventually(lambda: state(ui.port)["cloud"].get("view", {}).get("approvals"), 60))
        before = ui.keep("approval_ar_before")
        self.click(ui, "ar", 3, 2)
        server.out.expect(r'^frame \d+ \{"approval":"[0-9a-f]+","id":\d+,"mode":"deny","op":"approve"\}$', 30)
        self.assertNotEqual(ui.keep("approval_ar_after"), before)

    def test_english(self):
        self.run_language("en")

    def test_arabic(self):
        self.run_language("ar")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
