#!/usr/bin/env python3
"""The window's Acts inside a real `zepa ui` (the headless window) with its host child on the
stand-ins and tools/cloud_server.py: sharing started and stopped, a network scan, a sign-in
refused and then accepted, a registration through its mailed code with its recovery code
copied, a declined driver prompt, and the approval dialog answered from the
keyboard. Runs in a network namespace of its own: the scan broadcasts.
Usage: acts_window_test.py PROGRAM"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402

netns.enter_or_skip()

import account_window_test  # noqa: E402
import cloud_test  # noqa: E402
from ui_http import eventually, state  # noqa: E402

PROGRAM = sys.argv[1]
PASSWORD = account_window_test.PASSWORD


def centre(hit):
    x, y, w, h = hit["r"]
    return f"{int(x + w / 2)} {int(y + h / 2)}"


class Acts(unittest.TestCase):
    def setUp(self):
        self.server = cloud_test.Server("--accounts")
        self.addCleanup(self.server.stop)
        self.server.control(f"user sam {PASSWORD} sam@example.org")
        settings = (f"cloud_server=127.0.0.1:{self.server.port}\ncloud_key={self.server.key}\n"
                    f"relay_server=127.0.0.1:9\nname=PC\nlang=en\n")
        self.log = os.path.join(self.temp_folder(), "sim.log")
        self.clipboard = os.path.join(self.temp_folder(), "clipboard")
        os.environ.update(ZEPA_SIM_ELEVATE="no", ZEPA_SIM_LOG=self.log, ZEPA_SIM_CLIPBOARD=self.clipboard)
        self.window = account_window_test.SignedWindow(settings, None)
        self.addCleanup(self.window.close)

    def temp_folder(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        return folder.name

    def click_act(self, number, **payload):
        frame = self.window.wait_frame(lambda f: any(
            h["act"] == number and all(h.get(k) == v for k, v in payload.items()) for h in f["hits"]),
            after=max(0, len(self.window.frames()) - 1))
        hit = next(h for h in frame["hits"] if h["act"] == number and all(h.get(k) == v for k, v in payload.items()))
        count = len(self.window.frames())
        self.window.send("click " + centre(hit))
        return count

    def test_sharing_starts_and_a_second_press_stops_it(self):
        running = lambda: state(self.window.port).get("host", {}).get("running")  # noqa: E731
        self.click_act(2)
        self.assertTrue(eventually(lambda: running() is True), "the host child did not start")
        self.click_act(2)
        self.assertTrue(eventually(lambda: running() is False), "the host child did not stop")

    def test_a_scan_shows_until_its_route_returns(self):
        after = self.click_act(14)
        self.window.wait_frame(lambda f: f["scanning"], after=after)
        self.window.wait_frame(lambda f: not f["scanning"], after=after, timeout=30)

    def sign_in(self, password, user="sam"):
        # The latest frame: the error line moves the form.
        frame = self.window.wait_frame(lambda f: f["view"] == 1 and len(f["fields"]) == 2,
                                       after=max(0, len(self.window.frames()) - 1))
        boxes = {field["id"]: field for field in frame["fields"]}
        if user:
            self.window.send("click " + centre(boxes[2]))
            self.window.send("type " + user)
        self.window.send("click " + centre(boxes[3]))
        self.window.send("type " + password)
        return self.click_act(15, register_account=False)

    def test_a_wrong_password_keeps_the_account_view_and_the_right_one_leaves_it(self):
        account_window_test.AccountWindow.open_account(self, self.window, "Sign in")
        self.sign_in("wrong-" + PASSWORD)
        cloud = lambda: state(self.window.port).get("cloud", {})  # noqa: E731
        self.assertTrue(eventually(lambda: cloud().get("error")), "no error line")
        time.sleep(0.5)
        self.assertEqual(self.window.frames()[-1]["view"], 1)
        # The refused sign-in emptied the password field and kept the user name.
        after = self.sign_in(PASSWORD, user=None)
        self.window.wait_frame(lambda f: f["view"] == 0, after=after, timeout=30)
        self.assertEqual(cloud().get("status"), "on")

    def test_a_registration_waits_for_its_mailed_code_then_copies_its_recovery_code(self):
        account_window_test.AccountWindow.open_account(self, self.window, "Sign in")
        self.click_act(16, register_form=1)
        frame = self.window.wait_frame(lambda f: f["view"] == 1 and 13 in [field["id"] for field in f["fields"]],
                                       after=max(0, len(self.window.frames()) - 1))
        boxes = {field["id"]: field for field in frame["fields"]}
        for field, text in ((2, "newcomer"), (3, "long-enough-pass"), (13, "New@Example.org")):
            self.window.send("click " + centre(boxes[field]))
            self.window.send("type " + text)
        self.click_act(15, register_account=True)
        mail = lambda: state(self.window.port).get("cloud", {}).get("mail")  # noqa: E731
        self.assertTrue(eventually(lambda: mail()), "no code mailed")
        time.sleep(0.5)
        self.assertEqual(self.window.frames()[-1]["view"], 1)
        code = self.server.out.expect(r"^mail new@example.org ").split()[2]
        frame = self.window.wait_frame(lambda f: 12 in [field["id"] for field in f["fields"]],
                                       after=max(0, len(self.window.frames()) - 1))
        self.window.send("click " + centre(next(field for field in frame["fields"] if field["id"] == 12)))
        self.window.send("type " + code)
        self.click_act(27)
        recovery = lambda: state(self.window.port).get("cloud", {}).get("recovery")  # noqa: E731
        self.assertTrue(eventually(lambda: recovery()), "no recovery code")
        self.click_act(7)
        self.assertTrue(eventually(lambda: os.path.exists(self.clipboard)), "nothing copied")
        with open(self.clipboard, "rb") as f:
            # Units as the system clipboard holds them, ended by a zero.
            self.assertEqual(f.read().decode("utf-16-le"), recovery() + "\0")

    def test_a_declined_driver_prompt_asks_once_and_leaves_no_progress_file(self):
        # The notice shows on the main screen, which the unit tests look at; here the prompt
        # itself is what the stand-in records.
        self.window.send("size 1320 2400")  # the whole devices tab without scrolling
        self.click_act(0, view=2)
        self.click_act(1, tab=3)
        self.window.wait_frame(lambda f: f["tab"] == 3, after=max(0, len(self.window.frames()) - 1))
        self.click_act(35)
        def asked():
            with open(self.log) as f:
                return [line for line in f.read().splitlines() if line.startswith("runas ")]
        self.assertTrue(eventually(lambda: os.path.exists(self.log) and asked()), "no elevation asked")
        self.assertEqual(len(asked()), 1)
        self.assertIn(" drivers ", asked()[0])
        progress = asked()[0].rpartition(" ")[2].strip('"')
        self.assertTrue(os.path.basename(progress).startswith("zepa-drivers-"), progress)
        self.assertTrue(eventually(lambda: not os.path.exists(progress)))


class Approval(unittest.TestCase):
    def test_the_dialog_takes_no_enter_before_a_focus_and_denies_on_its_third_button(self):
        server = cloud_test.Server("--accounts")
        self.addCleanup(server.stop)
        server.control(f"user sam {PASSWORD} sam@example.org")
        settings = (f"cloud_server=127.0.0.1:{server.port}\ncloud_key={server.key}\n"
                    f"relay_server=127.0.0.1:9\nname=PC\nlang=en\n")
        window = account_window_test.SignedWindow(settings, PASSWORD)
        self.addCleanup(window.close)
        window.wait_frame(lambda f: True, timeout=20)
        # A second device of the account signs in and waits for this one to answer.
        other = tempfile.TemporaryDirectory()
        self.addCleanup(other.cleanup)
        with open(os.path.join(other.name, "settings.txt"), "w") as f:
            f.write(settings.replace("name=PC", "name=Laptop"))
        env = dict(os.environ, ZEPA_HOME=other.name)
        env.pop("COMPUTERNAME", None)
        login = subprocess.Popen([PROGRAM, "account", "login", "sam", PASSWORD], env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: (login.poll() is None and login.kill(), login.communicate()))
        frame = window.wait_frame(lambda f: any(h["act"] == 39 for h in f["hits"]), timeout=30)
        window.send("key enter")
        time.sleep(1)
        self.assertIsNone(login.poll(), "an Enter without a focus answered the request")
        after = len(window.frames())
        for _ in range(3):
            window.send("key tab")
        focused = window.wait_frame(lambda f: f["focus"] == 2 and f["keyboard"], after=after)
        hit = [h for h in focused["hits"] if h["act"] == 39][2]
        self.assertEqual(hit["mode"], "deny")
        window.send("key enter")
        login.wait(timeout=30)
        out, _ = login.communicate()
        # Denied: the second device stays signed out (approved, it would be "on").
        self.assertIn(b"sign-in: signed-out", out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
