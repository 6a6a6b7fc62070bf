#!/usr/bin/env python3
"""The account and games views of the real `zepa.exe ui` under Wine against tools/cloud_server.py
with its account model, in English and Arabic: screenshots under build/screens of the sign-in
form, the signed-in page with the authenticator's QR code (read back by zbarimg from the
screenshot) and a device's games, one with its cover fetched by the fake curl.exe from a local
HTTP image server, one with a letter circle.
Usage: account_wine_test.py PROGRAM SCREENS FAKE_CURL EMULATOR..."""
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

FAKE_CURL = sys.argv.pop(3)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cloud_test  # noqa: E402
from covers_test import ImageServer, library  # noqa: E402
from covers_wine_test import real_jpeg  # noqa: E402
from window_wine_test import EMULATOR, PROGRAM, SCREENS, DesktopCase, Ui  # noqa: E402

PASSWORD = "pass-34-secret"
COLUMN = 460  # the account page's column, centred in the window
QR = 168
# Two device rows and the e-mail box above: the authenticator row (its button, then the QR code).
AUTHENTICATOR = 436
GAMES = [{"id": "steam:10", "name": "Counter Game", "src": "steam", "steam": 10},
         {"id": "exe:0123456789ab", "name": "Zeta Quest", "src": "exe"}]


def state_reply():
    """The account's state with a second device of its own online that has published games."""
    devices = [{"id": "den", "name": "Den PC", "online": True, "this": False, "trusted": True, "games": GAMES},
               {"id": "this", "name": "PC", "online": True, "this": True, "trusted": True, "games": []}]
    return {"user": "sam", "email": "sam@example.org", "totp": False, "incoming": [], "approvals": [],
            "friends": [], "devices": devices}


class CloudDesktop(DesktopCase):
    """A desktop with the fake curl.exe in its prefix's system folder and an image server with a
    cover for each appid of COVERS; `cloud` gives a test a server of its own with user sam."""
    COVERS = (10,)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        system32 = os.path.join(cls.desktop.env["WINEPREFIX"], "drive_c", "windows", "system32")
        shutil.copy(FAKE_CURL, os.path.join(system32, "curl.exe"))
        cls.images = ImageServer()
        for appid in cls.COVERS:
            cls.images.replies[library(appid)] = (200, real_jpeg(600, 900, cls.folder.name))

    @classmethod
    def tearDownClass(cls):
        cls.images.close()
        super().tearDownClass()

    def cloud(self, reply):
        """A server with the account's state `reply`: a server a test, since each signs a new
        device in, which a device of the account already on would hold for approval."""
        self.server = cloud_test.Server("--accounts")
        self.addCleanup(self.server.stop)
        self.server.control(f"user sam {PASSWORD} sam@example.org")
        self.server.control("reply state " + json.dumps(reply))

    def ui(self, lang, before=None):
        settings = (f"cloud_server=127.0.0.1:{self.server.port}\ncloud_key={self.server.key}\n"
                    f"relay_server=127.0.0.1:9\nname=PC\nlang={lang}\n")
        ui = Ui(self.desktop, settings, base="", before=before, ZEPA_FAKE_CURL_PORT=str(self.images.port),
                ZEPA_FAKE_CURL_LOG="Z:" + os.path.join(self.folder.name, "curl.log"))
        self.addCleanup(ui.stop)
        return ui

    def sign_in(self, home):
        done = subprocess.run(EMULATOR + [PROGRAM, "account", "login", "sam", PASSWORD], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60, env=dict(self.desktop.env, ZEPA_HOME="Z:" + home))
        self.assertEqual(done.returncode, 0, done.stderr)


class AccountWine(CloudDesktop):
    def setUp(self):
        self.cloud(state_reply())

    def click(self, ui, x, y, width):
        """Clicks a point given in left-to-right layout, mirrored for Arabic."""
        if self.arabic:
            x = width - x
        px, py = ui.client_point(int(x), int(y))
        ui.x("xdotool", "mousemove", str(px), str(py))
        ui.x("xdotool", "click", "1")
        time.sleep(1)

    def qr_text(self, picture, x):
        crop = os.path.join(self.folder.name, "qr.png")
        area = f"{QR + 16}x{QR + 16}+{x - 8}+{AUTHENTICATOR - 8}"
        subprocess.run(["/usr/bin/convert", "xwd:-", "-crop", area, "+repage", "-scale", "300%", crop], input=picture,
                       check=True, timeout=60)
        read = subprocess.run(["zbarimg", "--quiet", "--raw", crop], capture_output=True, timeout=60)
        return read.stdout.decode().strip()

    def run_language(self, lang):
        self.arabic = lang == "ar"
        signed_out = self.ui(lang)
        signed_out.keys("Tab", "Tab", "Return")  # settings, then the account button
        signed_out.keep(f"account_signin_{lang}")
        signed_out.stop()

        ui = self.ui(lang, before=self.sign_in)
        width = ui.size()[0]
        cx = (width - COLUMN) / 2
        ui.keys("Tab", "Tab", "Return")
        ui.keep(f"account_page_{lang}")
        self.click(ui, cx + COLUMN - 16, AUTHENTICATOR + 17, width)  # the button ends the row
        self.server.out.expect(r"^totp sam ", 30)
        picture = ui.keep(f"account_totp_{lang}")
        qr_x = int(width - cx - QR if self.arabic else cx)
        self.assertRegex(self.qr_text(picture, qr_x), r"^otpauth://totp/ZEPA:sam\?secret=[A-Z2-7]{16}&issuer=ZEPA$")

        # The games button of the first device's row.
        self.click(ui, cx + COLUMN - 146 + 22, 230 + 22, width)
        deadline = time.monotonic() + 30
        while library(10) not in self.images.seen() and time.monotonic() < deadline:
            time.sleep(0.5)
        self.assertIn(library(10), self.images.seen())
        time.sleep(2)  # the decoded cover on the next frame
        ui.keep(f"account_games_{lang}")

    def test_english(self):
        self.run_language("en")

    def test_arabic(self):
        self.run_language("ar")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
