#!/usr/bin/env python3
"""A control process with its tray (`zepa ui` held open by the stand-in browser): a join request
and a friend request pop up once while no front end looks and never when one does, in the
language of the settings, a failed game connection says so, a newer release is announced; and
a game shortcut's `zepa launch` connects once the account is signed in.

Usage: notices_test.py ZEPA"""
import hashlib
import json
import os
import re
import sys
import threading
import time
import types
import unittest
import urllib.parse

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cloud_test  # noqa: E402
import tray_test  # noqa: E402
from host_driver import PAIR_REPLY, Player, free_port  # noqa: E402
from interface import document  # noqa: E402
from wire import Status  # noqa: E402

NOTICE = "[tray] notification: "
# The poll time starts at 0: for the process's first 3 s a front end counts as looking.
QUIET_START = 3.5


class Notices(tray_test.UiSession):
    def setUp(self):
        super().setUp()
        self.server = cloud_test.Server()
        self.addCleanup(self.server.stop)
        self.server.control('reply state {"user":"ann","incoming":["bob"]}')
        self.server.control("error connect the PC is offline")

    def launch(self, lang):
        self.session_port = free_port()
        self.env.update(ZEPA_PORT=str(self.session_port), ZEPA_SIM_SCREEN="640x360")
        process = self.start("ui", settings=f"lang={lang}\nautostart_host=1\ncloud_server=127.0.0.1:{self.server.port}\n"
                                            f"cloud_key={self.server.key}\n")
        self.started = time.monotonic()
        self.out = cloud_test.Lines(process.stdout)
        return process

    def peek(self):
        """The state document without counting as a front end that looks."""
        return document(self.home.port, "GET /api/state-unused")

    def join_request(self):
        self.assertTrue(tray_test.eventually(lambda: self.peek()["host"]["pin"]), self.peek()["host"])
        pin = int(self.peek()["host"]["pin"])
        time.sleep(max(0.0, QUIET_START - (time.monotonic() - self.started)))
        session = types.SimpleNamespace(port=self.session_port)
        owner, guest = Player(session, 801), Player(session, 802)
        self.addCleanup(owner.close)
        self.addCleanup(guest.close)
        self.assertEqual(owner.pair(pin)[0], PAIR_REPLY)
        self.assertEqual(owner.hello(name="Desk")["status"], Status.ACCEPTED)
        self.assertEqual(guest.pair(pin)[0], PAIR_REPLY)
        self.assertEqual(guest.hello(name="Couch")["status"], Status.WAITING)

    def notices(self, seconds):
        """The notice lines of the next `seconds`."""
        deadline, seen = time.monotonic() + seconds, []
        while (left := deadline - time.monotonic()) > 0:
            try:
                seen.append(self.out.expect("^" + re.escape(NOTICE), left)[len(NOTICE):])
            except AssertionError:
                break
        return seen

    def friend_request_and_failed_game(self):
        self.server.control('push {"ev":"changed"}')
        friend = self.notices(2.5)
        body = urllib.parse.urlencode({"action": "connect", "device": "d1", "game": "steam:570"}).encode()
        reply = document(self.home.port, "POST /api/cloud", body)
        self.assertEqual(reply["error"], "the PC is offline")
        return friend + self.notices(1.0)

    def test_nobody_looking_gets_each_notice_once_in_arabic(self):
        self.launch("ar")
        self.join_request()
        self.assertEqual(self.notices(2.5), ["طلب انضمام: Couch يبي ينضم ويلعب معك. اضغط هنا للقبول أو الرفض."])
        self.assertEqual(self.friend_request_and_failed_game(),
                         ["طلب صداقة: bob يبي يضيفك في ZEPA.", "ZEPA: ما قدرنا نشغّل اللعبة: the PC is offline"])

    def test_a_request_seen_while_a_front_end_polls_never_pops_up_and_english_texts(self):
        self.launch("en")
        polling = threading.Event()
        polling.set()

        def poll():
            while polling.is_set():
                document(self.home.port, "GET /api/state")
                time.sleep(0.5)

        poller = threading.Thread(target=poll)
        poller.start()
        self.join_request()
        self.assertTrue(tray_test.eventually(lambda: self.peek()["host"]["requests"]))
        time.sleep(1.5)
        polling.clear()
        poller.join()
        self.assertEqual(self.notices(5.0), [])
        self.assertEqual(self.friend_request_and_failed_game(),
                         ["Friend request: bob wants to add you on ZEPA.", "ZEPA: Could not start the game: the PC is offline"])


class UpdateNotice(tray_test.UiSession):
    def test_a_newer_signed_release_is_announced_at_the_first_check(self):
        seed = hashlib.sha256(b"notices e2e").hexdigest()
        key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(seed)).public_key().public_bytes(
            serialization.Encoding.Raw, serialization.PublicFormat.Raw).hex()
        release = self.home.file("release.bin")
        with open(release, "wb") as f:
            f.write(b"release")
        server = cloud_test.Server("--release", release, "--release-version", "0.7.5", "--release-seed", seed,
                                   "--release-label", "ZEPA-notices")
        self.addCleanup(server.stop)
        self.env.update(ZEPA_SIM_RELEASE_KEY=key, ZEPA_SIM_RELEASE_LABEL="ZEPA-notices")
        process = self.start("ui", settings=f"cloud_server=127.0.0.1:{server.port}\ncloud_key={server.key}\n")
        started = time.monotonic()
        out = cloud_test.Lines(process.stdout)
        out.expect("^" + re.escape(NOTICE + "ZEPA: تحديث جديد 0.7.5 جاهز. افتح ZEPA لتحديثه.") + "$", 12)
        self.assertAlmostEqual(time.monotonic() - started, 8, delta=2)


class ShortcutLaunch(tray_test.UiSession):
    def test_launch_connects_to_the_device_once_signed_in(self):
        server = cloud_test.Server("--accounts")
        self.addCleanup(server.stop)
        server.control("user ann Pa55-word-xyz")
        server.control('reply connect {"relay":"127.0.0.1:9","room":"%s","secret":"%s","name":"Den"}'
                       % ("ab" * 16, "cd" * 32))
        self.env.update(ZEPA_PORT=str(free_port()))
        self.start("launch", "d1", "steam:570",
                   settings=f"cloud_server=127.0.0.1:{server.port}\ncloud_key={server.key}\n")
        port = self.home.port
        self.assertTrue(tray_test.eventually(
            lambda: document(port, "GET /api/state-unused")["cloud"]["status"] == "signed-out"))
        body = urllib.parse.urlencode({"action": "login", "user": "ann", "pass": "Pa55-word-xyz"}).encode()
        self.assertEqual(document(port, "POST /api/cloud", body)["error"], "")
        sent = json.loads(server.frame("connect", timeout=5))
        del sent["id"]
        # No user in the form: one of the account's own devices.
        self.assertEqual(sent, {"op": "connect", "device": "d1", "game": "steam:570", "user": "ann"})
        self.assertTrue(tray_test.eventually(lambda: document(port, "GET /api/state-unused")["play"]["target"] == "Den"))


if __name__ == "__main__":
    tray_test.PROGRAM = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
