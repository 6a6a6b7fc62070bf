#!/usr/bin/python3
"""The cloud client as a process (zepa_cloud_peer) against tools/cloud_server.py on loopback.

Usage: cloud_test.py [EMULATOR...] PEER
"""
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "..", "tools", "cloud_server.py")
PEER = sys.argv[1:]
EMULATED = len(PEER) > 1


def compact(value):
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


class Lines:
    """The lines of one stream, read on a thread, waited for by pattern."""

    def __init__(self, stream):
        self.queue, self.seen = queue.Queue(), []
        threading.Thread(target=self.pump, args=(stream,), daemon=True).start()

    def pump(self, stream):
        for raw in stream:
            self.queue.put(raw.decode("utf-8", "replace").rstrip("\r\n"))
        self.queue.put(None)

    def expect(self, pattern, timeout=10.0):
        deadline = time.monotonic() + timeout
        for line in self.seen:
            if re.search(pattern, line):
                self.seen.remove(line)
                return line
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no line like {pattern!r}; saw {self.seen[-12:]}")
            try:
                line = self.queue.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise AssertionError(f"stream ended before {pattern!r}; saw {self.seen[-12:]}")
            if re.search(pattern, line):
                return line
            self.seen.append(line)


class Server:
    def __init__(self, *options):
        self.process = subprocess.Popen(["/usr/bin/python3", SERVER, *options], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        self.out = Lines(self.process.stdout)
        self.port = int(self.out.expect(r"^port ").split()[1])
        self.key = self.out.expect(r"^key ").split()[1]

    def control(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()
        self.out.expect(r"^ok " + line.split()[0])

    def frame(self, op, timeout=10.0):
        line = self.out.expect(r'^frame \d+ .*"op":"' + op + '"', timeout)
        return line.split(" ", 2)[2]

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()


class Peer:
    def __init__(self, home, settings):
        with open(os.path.join(home, "settings.txt"), "w") as f:
            f.write(settings)
        self.home = home
        env = dict(os.environ, ZEPA_HOME=("Z:" + home.replace("/", "\\")) if EMULATED else home)
        env.pop("COMPUTERNAME", None)
        self.process = subprocess.Popen(PEER, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=env)
        self.out, self.err = Lines(self.process.stdout), Lines(self.process.stderr)

    def send(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()

    def ask(self, line, pattern, timeout=10.0):
        self.send(line)
        return self.out.expect(pattern, timeout)

    def wait_status(self, status, seconds=10):
        self.assert_line(self.ask(f"wait {status} {seconds}", r"^(status|timeout) ", seconds + 10), "status " + status)

    @staticmethod
    def assert_line(line, expected):
        if line != expected:
            raise AssertionError(f"{line!r} != {expected!r}")

    def token_file(self):
        return os.path.join(self.home, "cloud_session.bin")

    def end(self):
        # Standard input ending ends the process while its connection thread runs.
        self.process.stdin.close()
        code = self.process.wait(timeout=30)
        if code != 0:
            raise AssertionError(f"peer ended with {code}")


def settings_for(server, key=None, address=None):
    return (f"cloud_server={address if address is not None else f'127.0.0.1:{server.port}'}\n"
            f"cloud_key={key if key is not None else server.key}\n"
            "relay_server=127.0.0.1:9\nname=PC\nfriends_can_join=1\nlang=en\n")


class CloudTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="zepa-cloud-")
        self.server = Server()
        self.peers = []

    def tearDown(self):
        for peer in self.peers:
            if peer.process.poll() is None:
                peer.process.kill()
                peer.process.wait()
            for stream in (peer.process.stdin, peer.process.stdout, peer.process.stderr):
                stream.close()
        self.server.stop()
        shutil.rmtree(self.home, ignore_errors=True)

    def peer(self, **settings):
        made = Peer(self.home, settings_for(self.server, **settings))
        self.peers.append(made)
        return made

    def test_session_requests_and_events(self):
        self.server.control("delay ping 1")
        peer = self.peer()
        self.assertEqual(peer.ask("json", r"^\{"),
                         '{"error":"","mail":null,"recovery":"","status":"connecting","totp_setup":null,'
                         '"view":null,"waiting":null}')
        self.assertEqual(self.server.frame("ping"), '{"id":1,"op":"ping"}')
        peer.wait_status("signed-out")
        self.server.control("delay ping 0")

        # Two requests waiting together, answered in reverse order.
        self.server.control("hold 2")
        peer.send('request friend_add {"user":"a"}')
        time.sleep(0.2)
        peer.send('request friend_add {"user":"b"}')
        first, second = self.server.frame("friend_add"), self.server.frame("friend_add")
        self.assertEqual(json.loads(second)["id"], json.loads(first)["id"] + 1)
        replies = [json.loads(peer.out.expect(r"^reply ").split(" ", 1)[1]) for _ in range(2)]
        self.assertEqual(sorted(r["id"] for r in replies), sorted([json.loads(first)["id"], json.loads(second)["id"]]))
        self.server.control('reply friend_remove {"ok":"true"}')
        self.assertEqual(peer.ask('request friend_remove {"user":"a"}', r"^error "), "error friend_remove failed")

        # Events.
        self.server.control('push {"ev":"changed"}')
        self.server.frame("state")
        self.server.control('push {"ev":"incoming","from":"friend","room":"r"}')
        self.assertEqual(json.loads(peer.out.expect(r"^incoming ").split(" ", 1)[1])["from"], "friend")
        self.server.control('push {"ev":"approved","token":"t1"}')
        peer.err.expect(r"^\[cloud\] this device was let in$")
        resume = self.server.frame("resume")
        self.assertEqual(resume, compact(json.loads(resume)))
        self.assertEqual(json.loads(resume)["token"], "t1")
        self.assertEqual(json.loads(resume)["device"]["host"], True)
        self.assertEqual(json.loads(resume)["device"]["name"], "PC")
        peer.wait_status("on")
        self.assertFalse(os.path.exists(peer.token_file()))
        self.server.control('push {"ev":"approved","token":"t2","remember":true}')
        self.server.frame("resume")
        deadline = time.monotonic() + 10
        while not os.path.exists(peer.token_file()) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(os.path.exists(peer.token_file()))
        self.server.control('push {"ev":"denied"}')
        peer.wait_status("signed-out")
        self.assertIn('"error":"denied"', peer.ask("json", r"^\{"))

        # A frame that fails ends the channel; waiting requests fail at once; a new channel
        # resumes with the stored token, which "signed out" deletes.
        self.server.control("drop update_info")
        self.server.control("error resume signed out")
        peer.send("request update_info")
        self.server.frame("update_info")
        started = time.monotonic()
        self.server.control("send forged")
        peer.err.expect(r"^\[cloud\] connection ended: forged or corrupted frame$")
        self.assertEqual(peer.out.expect(r"^error update_info"), "error update_info the ZEPA server did not answer")
        self.assertLess(time.monotonic() - started, 5)
        self.server.out.expect(r"^conn 2$", 10)
        self.assertEqual(json.loads(self.server.frame("ping"))["id"], json.loads(self.server.frame("resume"))["id"] - 1)
        peer.wait_status("signed-out")
        self.assertFalse(os.path.exists(peer.token_file()))

        # The largest body is accepted; "deleted" nulls the view.
        self.server.control("send big")
        self.server.control('push {"ev":"deleted"}')
        time.sleep(0.5)
        self.assertIn('"view":null', peer.ask("json", r"^\{"))
        self.assertFalse(any("connection ended" in line for line in peer.err.seen))
        peer.end()

    def test_handshake_faults_and_retries(self):
        self.server.control("fault short")
        peer = self.peer()
        peer.err.expect(r"^\[cloud\] cannot reach the ZEPA server: failed to fill whole buffer$")
        self.server.control("fault otherkey")
        self.server.out.expect(r"^conn 2$", 10)
        self.server.control("fault pieces")
        peer.err.expect(r"^\[cloud\] the server did not prove itself: the ZEPA server did not answer$", 15)
        self.server.out.expect(r"^ended 2$", 10)
        failed = time.monotonic()
        self.server.out.expect(r"^conn 3$", 10)
        self.assertGreater(time.monotonic() - failed, 3)
        peer.wait_status("signed-out")
        peer.end()

    def test_frame_faults_end_the_channel(self):
        peer = self.peer()
        peer.wait_status("signed-out")
        for number, (fault, text) in enumerate([("oversized", "frame too large"), ("empty", "forged or corrupted frame"),
                                                ("text", "not text")], start=2):
            with self.subTest(fault=fault):
                self.server.control("send " + fault)
                peer.err.expect(r"^\[cloud\] connection ended: " + text + "$")
                self.server.out.expect(rf"^conn {number}$", 10)
                peer.wait_status("signed-out")
        peer.end()

    @unittest.skipIf(EMULATED, "the same waits as natively, at the cost of minutes under Wine")
    def test_slow_servers_hang_nothing(self):
        silent, late, deaf = self.server, Server(), Server()
        self.extra = [late, deaf]
        try:
            silent.control("drop ping")
            deaf.control("fault noread")
            homes = [tempfile.mkdtemp(prefix="zepa-cloud-", dir=self.home) for _ in range(2)]
            first = self.peer()
            second = Peer(homes[0], settings_for(late))
            third = Peer(homes[1], settings_for(deaf))
            self.peers += [second, third]
            started = time.monotonic()

            # The server that would stop reading: frames pile up until a write gives up.
            deaf.out.expect(r"^conn 1$")
            big = json.dumps({"user": "u" * 250000})
            for _ in range(40):
                third.send("request friend_add " + big)
            second.wait_status("signed-out")
            late.control("delay update_info 16")
            second.send("request update_info")

            first.err.expect(r"^\[cloud\] the server did not prove itself: the ZEPA server did not answer$", 25)
            self.assertGreater(time.monotonic() - started, 14)
            self.assertEqual(second.out.expect(r"^error update_info", 25),
                             "error update_info the ZEPA server did not answer")
            time.sleep(1.5)
            late.control("delay update_info 0")
            late.frame("update_info")
            reply = json.loads(second.ask("request update_info", r"^reply ").split(" ", 1)[1])
            # Its own reply, not the one that came late.
            self.assertEqual(reply["id"], json.loads(late.frame("update_info"))["id"])
            for _ in range(40):
                third.out.expect(r"^error friend_add the ZEPA server ", 40)
            third.err.expect(r"^\[cloud\] connection ended: ", 10)
            self.assertLess(time.monotonic() - started, 60)
            for peer in (first, second, third):
                peer.end()
        finally:
            late.stop()
            deaf.stop()

    def test_bad_settings_start_nothing(self):
        cases = [{"key": "a" * 63}, {"key": "a" * 65}, {"key": "g" * 64}, {"address": ""}]
        for case in cases[:1] if EMULATED else cases:
            with self.subTest(case=case):
                peer = self.peer(**case)
                self.assertEqual(peer.ask("status", r"^status "), "status none")
                peer.end()
        time.sleep(0.3)
        self.assertFalse(any(line.startswith("conn") for line in self.server.out.seen))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
