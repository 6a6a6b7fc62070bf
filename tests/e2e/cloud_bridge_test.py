#!/usr/bin/python3
"""The control process's bridge to the cloud account service, as real `zepa serve` processes
against tools/cloud_server.py and tools/test_relay.py: the account actions byte for byte as the
server receives them, "connect" and the player child it starts, pushed "incoming" events and the
host child they start, two control processes streaming to each other through the relay, and the
game-list publisher's and update checker's first requests. Natively, inside a network namespace
of its own (skipped where none can be made).

Usage: cloud_bridge_test.py ZEPA
"""
import hashlib
import json
import os
import shutil
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import children_test as kids  # noqa: E402
import cloud_test  # noqa: E402
import netns  # noqa: E402
from test_relay import REGISTER, Relay  # noqa: E402

PASSWORD = "Pa55-word-xyz"
ROOM = "00112233445566778899aabbccddeeff"
SECRET = "5a" * 32
UNEXPECTED = "the ZEPA server sent something unexpected"


def form(**fields):
    return urllib.parse.urlencode(fields)


class Bridge(unittest.TestCase):
    def setUp(self):
        self.relay = Relay().start()
        self.addCleanup(self.relay.stop)
        self.relay_text = "%s:%d" % self.relay.address
        self.server = cloud_test.Server("--accounts", "--relay", self.relay_text)
        self.addCleanup(self.server.stop)
        self.server.control(f"user ann {PASSWORD}")
        self.server.control(f"user bob {PASSWORD}")

    def serve(self, name="PC", key=None, env=None):
        key = self.server.key if key is None else key
        settings = (f"name={name}\nrelay_server={self.relay_text}\ncloud_server=127.0.0.1:{self.server.port}\n"
                    f"cloud_key={key}\nlang=en\n")
        serve = kids.Serve(settings=settings, env=dict({"ZEPA_SIM_SCREEN": "640x360"}, **(env or {})))
        self.addCleanup(serve.stop)
        return serve

    def cloud(self, serve, **fields):
        return serve.post("/api/cloud", form(**fields))

    def sign_in(self, serve, user="ann", status="on"):
        serve.until(lambda s: s["cloud"]["status"] == "signed-out", 10)
        reply = self.cloud(serve, action="login", user=user, **{"pass": PASSWORD})
        self.assertEqual(reply["error"], "")
        self.assertEqual(reply["state"]["cloud"]["status"], status)
        self.server.frame("login")
        if status == "on":
            self.server.frame("state")
        return reply["state"]

    def expect_frame(self, op, template):
        text = self.server.frame(op)
        self.assertEqual(text, template % json.loads(text)["id"])

    def test_each_action_sends_its_op_and_refreshes_where_it_should(self):
        a = self.serve()
        self.sign_in(a)
        cases = [
            ({"action": "friend_add", "user": "bob"}, "friend_add", '{"id":%d,"op":"friend_add","user":"bob"}'),
            ({"action": "forget_device", "device": "77"}, "forget_device", '{"device":"77","id":%d,"op":"forget_device"}'),
            # The id is never sent: the server knows this PC from the sign-in.
            ({"action": "device"}, "device", '{"host":true,"id":%d,"name":"PC","op":"device"}'),
        ]
        for fields, op, template in cases:
            with self.subTest(op=op):
                self.assertEqual(self.cloud(a, **fields)["error"], "")
                self.expect_frame(op, template)
                self.server.frame("state")
        for action in ("LOGIN", ""):
            self.assertEqual(self.cloud(a, action=action)["error"], "unknown action")
        self.server.control("error friend_remove no such friend")
        self.assertEqual(self.cloud(a, action="friend_remove", user="zed")["error"], "no such friend")
        # Nothing went out for the unknown actions, and no refresh follows a failure.
        self.expect_frame("friend_remove", '{"id":%d,"op":"friend_remove","user":"zed"}')
        self.server.control("error logout gone")
        self.assertEqual(self.cloud(a, action="logout")["error"], "")
        self.server.frame("logout")

    def test_without_usable_settings_nothing_is_sent(self):
        a = self.serve(key="")
        reply = self.cloud(a, action="login", user="ann", **{"pass": PASSWORD})
        self.assertEqual(reply["error"], "ZEPA accounts are not set up")
        self.assertEqual(reply["state"]["cloud"]["status"], "off")
        time.sleep(0.3)
        self.assertFalse([line for line in self.server.out.seen if line.startswith("conn ")])

    def test_connect_trusts_only_own_devices_and_keeps_the_player_on_a_bad_reply(self):
        a = self.serve()
        self.sign_in(a)
        self.server.control('reply connect {"relay":"127.0.0.1:9","room":"%s","secret":"%s","name":"Den"}'
                            % (ROOM, SECRET))
        link = f"zepa://127.0.0.1:9/#c={SECRET}&r={ROOM}"
        for user, sent, trusted in (("", "ann", True), ("bob", "bob", False), ("ann", "ann", True)):
            with self.subTest(user=user):
                reply = self.cloud(a, action="connect", user=user, device="d1")
                self.assertEqual(reply["error"], "")
                self.assertEqual(reply["state"]["play"]["target"], "Den")
                self.expect_frame("connect", '{"device":"d1","game":"","id":%d,"op":"connect","user":"' + sent + '"}')
                [player] = a.children("play")
                self.assertEqual(kids.command_line(player)[1:],
                                 ["play", link, "--no-prompt", "--use-settings"] + ["--trusted"] * trusted)
        self.server.control('reply connect {"relay":"127.0.0.1:9","secret":"%s","name":"Other"}' % SECRET)
        reply = self.cloud(a, action="connect", device="d1")
        self.assertEqual(reply["error"], UNEXPECTED)
        self.assertEqual(a.children("play"), [player])
        self.assertEqual(reply["state"]["play"]["target"], "Den")

    def push(self, **changes):
        event = {"ev": "incoming", "room": ROOM, "secret": SECRET, "relay": self.relay_text, "from": "ann",
                 "own": False}
        event.update(changes)
        self.server.control("push " + cloud_test.compact(event))

    def registered(self, room, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if any(data[5:21] == bytes.fromhex(room) for _, _, data in self.relay.received(REGISTER)):
                return True
            time.sleep(0.05)
        return False

    def test_incoming_events_that_break_a_rule_start_no_host(self):
        a = self.serve()
        a.until(lambda s: s["cloud"]["status"] == "signed-out", 10)
        for changes in ({"room": ROOM[1:]}, {"room": ROOM + "0"}, {"secret": SECRET[:-1] + "g"},
                        {"relay": "127.0.0.1 :1"}, {"relay": "127.0.0.1/x"}, {"from": ""}):
            self.push(**changes)
        time.sleep(1.0)
        self.assertEqual(a.children("host"), [])
        self.assertFalse(a.state()["host"]["running"])

        self.push(game="steam:570")
        self.assertTrue(self.registered(ROOM, 10))
        [host] = a.children("host")
        # With the host running the next room opens at once.
        other = "ff" * 16
        started = time.monotonic()
        self.push(room=other)
        self.assertTrue(self.registered(other, 5))
        self.assertLess(time.monotonic() - started, 3.0)
        self.assertEqual(a.children("host"), [host])

    def test_incoming_racing_host_starts_leaves_one_host(self):
        a = self.serve()
        a.until(lambda s: s["cloud"]["status"] == "signed-out", 10)
        starts = [threading.Thread(target=a.post, args=("/api/host/start",)) for _ in range(8)]
        self.push()
        for start in starts:
            start.start()
        for start in starts:
            start.join()
        self.assertTrue(self.registered(ROOM, 10))
        time.sleep(0.3)
        self.assertEqual(len(a.children("host")), 1)

    def devices_of_the_other(self, serve):
        view = serve.until(lambda s: len(s["cloud"]["view"].get("devices", [])) == 2, 5)["cloud"]["view"]
        return [d["id"] for d in view["devices"] if not d["this"]]

    def streams(self, serve):
        state = serve.until(lambda s: s["play"]["connected"] and s["play"]["now_fps"] > 0, 30)
        self.assertTrue(state["play"]["connected"], state["play"])
        self.assertGreater(state["play"]["now_fps"], 0)

    def own_devices(self, env=None):
        """Two control processes signed in to one account: the desk and the laptop, with the desk's id."""
        a, b = self.serve("Desk", env=env), self.serve("Laptop")
        self.sign_in(a)
        # A second device of the account waits until the first lets it in.
        self.sign_in(b, status="awaiting")
        [approval] = a.until(lambda s: s["cloud"]["view"].get("approvals"), 10)["cloud"]["view"]["approvals"]
        self.assertEqual(self.cloud(a, action="approve", id=approval["id"], mode="always")["error"], "")
        b.until(lambda s: s["cloud"]["status"] == "on", 10)
        [desk] = self.devices_of_the_other(b)
        return a, b, desk

    def test_own_device_streams_through_the_relay(self):
        a, b, desk = self.own_devices()
        reply = self.cloud(b, action="connect", device=desk)
        self.assertEqual(reply["error"], "")
        self.assertEqual(reply["state"]["play"]["target"], "Desk")
        self.streams(b)
        self.assertTrue(a.state()["host"]["running"])

    def test_own_connection_with_a_game_shares_its_window_while_the_guest_stays(self):
        folder = tempfile.mkdtemp(prefix="zepa-game-")
        self.addCleanup(shutil.rmtree, folder, True)
        program = os.path.join(folder, "hero.exe")
        windows, log = os.path.join(folder, "windows"), os.path.join(folder, "log")
        for path in (program, windows):
            open(path, "w").close()
        a, b, desk = self.own_devices({"ZEPA_SIM_WINDOWS": windows, "ZEPA_SIM_LOG": log})
        with open(os.path.join(a.home, "custom_games.txt"), "w") as f:
            f.write(f"Hero|{program}\n")
        out = cloud_test.Lines(a.process.stdout)
        game = "exe:" + hashlib.sha256(program.lower().encode()).hexdigest()[:12]

        def show(*shown):
            with open(windows, "w") as f:
                f.writelines(f"{hwnd}|Hero|{folder}\\hero.exe|v|{w}|{h}|0|0\n" for hwnd, w, h in shown)

        self.assertEqual(self.cloud(b, action="connect", device=desk, game=game)["error"], "")
        out.expect(r"^\[games\] starting Hero$", 15)
        self.streams(b)
        def launches():
            if not os.path.exists(log):
                return ""
            with open(log) as f:
                return f.read()

        deadline = time.monotonic() + 10
        while "start " not in launches() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertIn(f'start "{program}"', launches())
        show((101, 300, 200))
        out.expect(r"^\[games\] streaming Hero \(hero.exe\)$", 5)
        # The host may report the game "missing" for a moment before its next look finds the window.
        self.assertEqual(a.until(lambda s: s["host"]["target"] == "window", 10)["host"]["target"], "window")
        show((101, 300, 200), (102, 1280, 720))
        out.expect(r"^\[games\] streaming Hero \(hero.exe\)$", 5)
        show()
        out.expect(r"^\[games\] Hero closed$", 30)
        # Every guest was kicked, so the stream ended and shares the screen again once one comes.
        # The host reports its target after the guests have gone, so wait for both.
        state = a.until(lambda s: not s["host"]["guests"] and s["host"]["target"] != "missing", 10)
        self.assertEqual(state["host"]["guests"], [])
        self.assertNotEqual(state["host"]["target"], "missing")

    def test_a_friend_waits_for_the_owner_to_accept(self):
        a, b = self.serve("Desk"), self.serve("Laptop")
        self.sign_in(a, "ann")
        self.sign_in(b, "bob")
        self.assertEqual(self.cloud(b, action="friend_add", user="ann")["error"], "")
        self.assertEqual(self.cloud(a, action="friend_accept", user="bob")["error"], "")
        desk = [d["id"] for d in a.state()["cloud"]["view"]["devices"] if d["this"]][0]
        self.assertEqual(self.cloud(b, action="connect", user="ann", device=desk)["error"], "")
        [player] = b.children("play")
        self.assertNotIn("--trusted", kids.command_line(player))
        state = a.until(lambda s: s["host"]["requests"], 20)
        [request] = state["host"]["requests"]
        self.assertFalse(b.state()["play"]["connected"])
        a.post("/api/guest", form(token=request["token"], action="accept"))
        self.streams(b)

    def test_publisher_and_update_checker_first_requests(self):
        self.server.control("error update_info refused")
        started = time.monotonic()
        a = self.serve()
        self.sign_in(a)
        device = json.loads(self.server.frame("device", timeout=10))
        self.assertAlmostEqual(time.monotonic() - started, 6, delta=1.5)
        self.assertEqual(sorted(device), ["games", "host", "id", "name", "op"])
        self.assertEqual(device["games"], [])
        self.server.frame("state")
        self.server.frame("update_info", timeout=5)
        self.assertAlmostEqual(time.monotonic() - started, 8, delta=1.5)
        self.server.frame("update_info", timeout=35)
        self.assertAlmostEqual(time.monotonic() - started, 38, delta=2.5)


class SignedOut(unittest.TestCase):
    def test_publisher_sends_nothing_while_signed_out(self):
        server = cloud_test.Server("--accounts")
        self.addCleanup(server.stop)
        serve = kids.Serve(settings=f"cloud_server=127.0.0.1:{server.port}\ncloud_key={server.key}\n"
                                    "relay_server=127.0.0.1:9\n")
        self.addCleanup(serve.stop)
        time.sleep(7.5)
        self.assertFalse([line for line in server.out.seen if '"op":"device"' in line])
        with self.assertRaises(AssertionError):
            server.frame("device", timeout=0.5)


if __name__ == "__main__":
    netns.enter_or_skip()
    unittest.main(argv=sys.argv[:1], verbosity=2)
