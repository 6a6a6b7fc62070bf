#!/usr/bin/env python3
"""The account view inside a real `zepa ui` (the native window's headless stand-in) against
tools/cloud_server.py with its account model: the signed-in page drawn from the cloud client's
own state in both languages, and the sign-in form while signed out.
Usage: account_window_test.py PROGRAM"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cloud_test  # noqa: E402
import window_test  # noqa: E402

PROGRAM = sys.argv[1]
PASSWORD = "pass-34-secret"


class SignedWindow(window_test.Window):
    """A `zepa ui` whose home names the test cloud server, signed in first by `zepa account
    login` when a password is given."""

    def __init__(self, settings, password):
        self.folder = tempfile.TemporaryDirectory()
        self.home = self.folder.name
        with open(os.path.join(self.home, "settings.txt"), "w") as f:
            f.write(settings)
        self.commands = os.path.join(self.home, "commands.txt")
        open(self.commands, "w").close()
        self.frames_path = os.path.join(self.home, "window-frames.jsonl")
        self.port = window_test.free_port()
        env = dict(os.environ, ZEPA_HOME=self.home)
        env.pop("COMPUTERNAME", None)
        if password:
            subprocess.run([PROGRAM, "account", "login", "sam", password], env=env, stdin=subprocess.DEVNULL,
                           capture_output=True,
                           timeout=40, check=True)
        self.process = subprocess.Popen(
            [PROGRAM, "ui"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=dict(env, ZEPA_UI_PORT=str(self.port), ZEPA_SIM_WINDOW=self.commands, LOCALAPPDATA=self.home,
                     ProgramFiles=self.home))


class AccountWindow(unittest.TestCase):
    def setUp(self):
        self.server = cloud_test.Server("--accounts")
        self.addCleanup(self.server.stop)
        self.server.control(f"user sam {PASSWORD} sam@example.org")

    def window(self, lang, signed_in):
        settings = (f"cloud_server=127.0.0.1:{self.server.port}\ncloud_key={self.server.key}\n"
                    f"relay_server=127.0.0.1:9\nname=PC\nlang={lang}\n")
        window = SignedWindow(settings, PASSWORD if signed_in else None)
        self.addCleanup(window.close)
        return window

    def open_account(self, window, status_text):
        """Clicks the header's account button once the header shows `status_text` there."""
        frame = window.wait_frame(lambda f: any(op.get("text", "").strip() == status_text for op in f["ops"]),
                                  timeout=20)
        button = next(hit for hit in frame["hits"] if hit["act"] == 0 and hit["view"] == 1)
        x, y, w, h = button["r"]
        count = len(window.frames())
        window.send(f"click {int(x + w / 2)} {int(y + h / 2)}")
        return window.wait_frame(lambda f: f["view"] == 1, after=count)

    # One language a test: each signs a new device in, which a server with a device of the
    # account already on would hold for approval.
    def signed_in_page(self, lang):
        window = self.window(lang, signed_in=True)
        frame = self.open_account(window, "sam")
        texts = {op["text"]: op for op in frame["ops"] if "text" in op}
        self.assertEqual(texts["S"]["format"]["rtl"], False)
        self.assertEqual(texts["sam@example.org  \u2713"]["format"]["rtl"], False)
        self.assertIn("PC", texts)
        self.assertIn(32, [hit["act"] for hit in frame["hits"]])  # sign out
        self.assertEqual([h["action"] for h in frame["hits"] if h["act"] == 40], ["setup"])
        sign_out = next(hit for hit in frame["hits"] if hit["act"] == 32)
        # The column is 460 wide and centred in the 1320-wide window; Arabic mirrors it.
        self.assertEqual(sign_out["r"][0], 430 + 460 - 100 if lang == "en" else 1320 - 890)
        return texts

    def test_signed_in_page_from_the_cloud_clients_state(self):
        self.assertIn("This device \u00b7 Trusted", self.signed_in_page("en"))

    def test_signed_in_page_mirrored_in_arabic(self):
        self.signed_in_page("ar")

    def test_signed_out_shows_the_form_and_places_its_fields(self):
        window = self.window("en", signed_in=False)
        frame = self.open_account(window, "Sign in")
        frame = window.wait_frame(lambda f: f["view"] == 1 and len(f["fields"]) == 2)
        self.assertEqual(sorted(field["id"] for field in frame["fields"]), [2, 3])
        self.assertEqual([hit["act"] for hit in frame["hits"]][2:], [52, 52, 15, 16, 26, 31])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
