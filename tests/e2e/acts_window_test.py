#!/usr/bin/env python3
"""The window's Acts inside a real `zepa ui` (the headless window) with its host child on the
stand-ins and tools/cloud_server.py: sharing started and stopped, a network scan, a sign-in
refused and then accepted. Runs in a network namespace of its own: the scan broadcasts.
Usage: acts_window_test.py PROGRAM"""
import json
import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402

netns.enter_or_skip()

import account_window_test  # noqa: E402
import cloud_test  # noqa: E402

PROGRAM = sys.argv[1]
PASSWORD = account_window_test.PASSWORD


def state(port):
    request = f"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode()
    with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
        s.sendall(request)
        chunks = []
        while chunk := s.recv(65536):
            chunks.append(chunk)
    return json.loads(b"".join(chunks).partition(b"\r\n\r\n")[2])


def eventually(check, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(0.1)
    return False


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
        self.window = account_window_test.SignedWindow(settings, None)
        self.addCleanup(self.window.close)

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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
