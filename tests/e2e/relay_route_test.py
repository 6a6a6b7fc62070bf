#!/usr/bin/env python3
"""A real host and player joined through the test relay, inside a network namespace of its own:
the cloud flow (the owner's device and a friend's), and the player's relay route failing or
opening late. Every home names the test relay. Skipped where namespaces cannot be made."""
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import host_driver  # noqa: E402
import netns  # noqa: E402
import sessions  # noqa: E402
from host_driver import free_port  # noqa: E402
from lines import Lines  # noqa: E402
from test_relay import Relay  # noqa: E402

ROOM = "00112233445566778899aabbccddeeff"
SECRET = "5a" * 32
K = "abcdefghijklmnop"
REPAIRED = re.compile(r"^ZEPA  .*  lost (\d+)  repaired (\d+)$", re.M)
PROGRAM = None
EMULATOR = []


class Route(unittest.TestCase):
    def folder(self, relay_text):
        folder = tempfile.TemporaryDirectory(prefix="zepa-relay-")
        self.addCleanup(folder.cleanup)
        with open(os.path.join(folder.name, "settings.txt"), "w") as f:
            f.write(f"name=E2E-PC\nrelay_server={relay_text}\ncloud_server=127.0.0.1:9\n")
        return folder.name

    def start_relay(self, **options):
        relay = Relay(**options).start()
        self.addCleanup(relay.stop)
        return relay, "%s:%d" % relay.address

    def start_host(self, relay_text):
        host = sessions.Host(self.folder(relay_text), free_port())
        self.addCleanup(host.stop)
        started = host.wait_for(r"@host name=.* ip=\S* pin=(\d{6})$")
        self.assertIsNotNone(started, host.seen)
        return host, int(started.group(1))

    def play(self, relay_text, target, *words, env=None):
        """A player child on `target`: (process, its output lines)."""
        home = self.folder(relay_text)
        environment = dict(os.environ, ZEPA_HOME=host_driver.home_text(home), **sessions.SCREENS, **(env or {}))
        environment.pop("ZEPA_PORT", None)
        environment.pop("COMPUTERNAME", None)
        process = subprocess.Popen(EMULATOR + [PROGRAM, "play", target, "--no-prompt", *words],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=environment)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        self.addCleanup(lambda: process.stdout.close() or process.stderr.close())
        return process, home

    def finish(self, process, timeout):
        out, err = process.communicate(timeout=timeout)
        return process.returncode, out.decode(), err.decode()

    def four_guests(self, host, pin):
        """Four test guests paired by PIN and in the room, kept alive by pings."""
        host_driver.configure(PROGRAM)
        guests = []
        for n in range(4):
            guest = host_driver.Player(host, 900 + n)
            self.addCleanup(guest.close)
            self.assertEqual(guest.pair(pin)[0], host_driver.PAIR_REPLY)
            status = guest.hello(name=f"guest{n}")["status"]
            if status == 3:
                host.command(f"accept {900 + n}")
                self.assertIsNotNone(host.wait_for(r"@resolved token=%d$" % (900 + n)), host.seen)
                status = guest.hello(name=f"guest{n}")["status"]
            self.assertEqual(status, 0)
            guests.append(guest)
        alive = threading.Event()

        def ping():
            while not alive.wait(1.0):
                for guest in guests:
                    guest.sealed(host_driver.PING, bytes(8))
        thread = threading.Thread(target=ping, daemon=True)
        thread.start()
        self.addCleanup(lambda: (alive.set(), thread.join()))

    def test_the_owners_device_joins_through_the_relay_beyond_four_guests(self):
        relay, text = self.start_relay()
        host, pin = self.start_host(text)
        self.four_guests(host, pin)
        before = len(host.seen)
        host.command(f"cloud {ROOM} {SECRET} 1 {text} alice")
        self.assertIsNotNone(host.wait_for(r"\[host\] alice \(your account\) is connecting through the relay$"))
        # Loss on the player's side and no ZEPA_FEC: parity is on because the guest is remote.
        process, home = self.play(text, f"zepa://{text}/#c={SECRET}&r={ROOM}", "--exit-after", "6",
                                  env={"ZEPA_DROP": "2:0:100"})
        code, out, err = self.finish(process, 40)
        self.assertEqual((code, err), (0, ""), out)
        self.assertEqual(out.splitlines()[:3], ["@linking", f"Connecting through the relay server {text}...",
                                                f"@route relay={text}"])
        guest = host.wait_for(r"@guest token=\d+ ip=127\.0\.0\.2 kbm=1 kb=1 mouse=1 pad=1 owner=0 net=1 "
                              r"name=alice \(you\)$")
        self.assertIsNotNone(guest, host.seen)
        self.assertFalse([line for line in host.seen[before:] if line.startswith("@request")], host.seen)
        repaired = REPAIRED.findall(out)
        self.assertTrue(repaired, out)
        self.assertGreater(int(repaired[-1][1]), 0, repaired)
        self.assertFalse(os.path.exists(os.path.join(home, "hosts.txt")))

    def test_a_friend_waits_for_the_owner(self):
        relay, text = self.start_relay()
        host, _ = self.start_host(text)
        host.command(f"cloud {ROOM} {SECRET} 0 {text} bob")
        self.assertIsNotNone(host.wait_for(r"\[host\] bob \(a friend\) is connecting through the relay$"))
        process, _ = self.play(text, f"zepa://{text}/#c={SECRET}&r={ROOM}", "--exit-after", "2")
        request = host.wait_for(r"@request token=(\d+) ip=127\.0\.0\.2 net=1 name=bob$")
        self.assertIsNotNone(request, host.seen)
        self.assertIsNone(host.wait_for(r"@guest ", timeout=1))
        host.command(f"accept {request.group(1)}")
        code, out, err = self.finish(process, 30)
        self.assertEqual((code, err), (0, ""), out)
        self.assertIn("@waiting", out.splitlines())
        self.assertTrue(any(line.startswith("@connected ") for line in out.splitlines()), out)

    def test_a_refusing_relay_ends_the_route_after_fourteen_seconds(self):
        relay, text = self.start_relay(refuse=True)
        started = time.monotonic()
        process, _ = self.play(text, f"zepa://{text}/#k={K}&r={ROOM}")
        code, out, err = self.finish(process, 30)
        took = time.monotonic() - started
        failure = f"the relay server {text} did not let us in"
        self.assertEqual((code, err), (1, f"ZEPA: {failure}\n"))
        self.assertEqual(out, f"@linking\nConnecting through the relay server {text}...\nRelay: {failure}\n")
        self.assertGreater(took, 14)
        self.assertLess(took, 17)

    def test_a_join_accepted_at_the_third_request_opens_the_route_at_once(self):
        relay, text = self.start_relay(accept_nth=3)
        process, _ = self.play(text, f"zepa://{text}/#k={K}&r={ROOM}")
        output = Lines(process.stdout)
        self.assertIsNotNone(output.wait_for(r"@route relay=", timeout=4), output.seen)
        self.assertEqual(len(relay.received(2)), 3)
        process.kill()
        process.wait()
        output.reader.join()

    def test_a_relay_that_does_not_resolve(self):
        process, _ = self.play("127.0.0.1:9", f"zepa://nowhere.invalid:47820/#k={K}&r={ROOM}")
        code, out, err = self.finish(process, 30)
        self.assertEqual((code, err), (1, "ZEPA: cannot find the server nowhere.invalid:47820\n"))
        self.assertEqual(out.splitlines()[-1], "Relay: cannot find the server nowhere.invalid:47820")


if __name__ == "__main__":
    PROGRAM, EMULATOR = sys.argv[1], sys.argv[2:]
    sessions.program = lambda: PROGRAM
    netns.enter_or_skip()
    unittest.main(argv=sys.argv[:1], verbosity=2)
