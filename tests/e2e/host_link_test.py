#!/usr/bin/env python3
"""The host's internet link as a whole process, inside a network namespace of its own: invite
codes and fallback rooms at the test relay, quick tunnels made by our fake of the tunnel program
(copied as cloudflared.exe into a test PATH), the name wait at the test resolver, and link off.
Every home names the test relay; ProgramFiles, ProgramFiles(x86) and LOCALAPPDATA point at
empty test folders. Skipped where namespaces cannot be made.

Usage: host_link_test.py ZEPA FAKE_TUNNEL"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import host_driver  # noqa: E402
import netns  # noqa: E402
import sessions  # noqa: E402
import test_ca  # noqa: E402
from test_dns import Dns  # noqa: E402
from test_relay import REGISTER, Relay  # noqa: E402

FAKE = None
ADDRESS = "https://quiet-river-42.trycloudflare.com"
TUNNEL_SCRIPT = f"""INF Starting tunnel
INF |  https://elsewhere.example.com  |
sleep 200
INF Registered tunnel connection connIndex=0 location=fra07, protocol=quic
INF |  {ADDRESS}  |
INF Registered tunnel connection connIndex=1 location=ams01
"""
NOT_INSTALLED = "cloudflared is not installed (winget install Cloudflare.cloudflared)"
NO_TUNNEL = "Cloudflare did not open a tunnel (is the internet reachable?)"
SECRET = r"[A-Za-z0-9_-]{22}"


class Link(host_driver.HostCase):
    def setUp(self):
        super().setUp()
        self.tools = tempfile.mkdtemp(prefix="zepa-link-")
        self.addCleanup(shutil.rmtree, self.tools, True)
        self.path = os.path.join(self.tools, "bin")
        self.script = os.path.join(self.tools, "script.txt")
        self.record = os.path.join(self.tools, "record.txt")
        for name in ("bin", "pf", "pf86", "local"):
            os.makedirs(os.path.join(self.tools, name))
        self.dns = Dns(["a"]).start()
        self.addCleanup(self.dns.stop)

    def fake_runs(self, pid):
        """Whether our fake still runs as `pid`: a busy machine may hand a freed pid to another
        program (or thread) at once, so the command line must name the fake."""
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                return os.path.join(self.path, "cloudflared.exe").encode() in f.read()
        except OSError:
            return False

    def relay(self, **options):
        relay = Relay(**options).start()
        self.addCleanup(relay.stop)
        return relay, "%s:%d" % relay.address

    def install(self, script=TUNNEL_SCRIPT):
        shutil.copy(FAKE, os.path.join(self.path, "cloudflared.exe"))
        with open(self.script, "w") as f:
            f.write(script)

    def open_link(self, relay_text, dns=None):
        if dns is not None:
            self.dns.script = dns
        with open(os.path.join(self.home, "settings.txt"), "a") as f:
            f.write(f"relay_server={relay_text}\ncloud_server=127.0.0.1:9\n")
        env = {"PATH": self.path, "ProgramFiles": os.path.join(self.tools, "pf"),
               "ProgramFiles(x86)": os.path.join(self.tools, "pf86"),
               "LOCALAPPDATA": os.path.join(self.tools, "local"),
               "ZEPA_RESOLVER": "%s:%d" % self.dns.address,
               "ZEPA_FAKE_TUNNEL_SCRIPT": self.script, "ZEPA_FAKE_TUNNEL_RECORD": self.record}
        host = self.start(env=env)
        host.command("link on")
        host.expect(r"@link state=starting\n")
        return host

    def url(self, host, timeout=60):
        found = host.expect(r"@link (url|error)=(.*)\n", timeout=timeout)
        return found.group(1), found.group(2)

    def recorded(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return f.read().splitlines()

    def test_a_relay_that_answers_gives_an_invite_code_and_starts_no_program(self):
        relay, text = self.relay()
        self.install()
        host = self.open_link(text)
        host.expect_exact(f"[link] invite code ready on {text}\n", f"@link relay={text}\n",
                          "[host] internet link: \n", timeout=6)
        kind, invite = self.url(host)
        self.assertEqual(kind, "url")
        self.assertRegex(invite, r"^ZEPA-[0-9A-Z]{4}(-[0-9A-Z]{4}){5}-[0-9A-Z]{2}$")
        self.assertEqual(len(invite), 37)
        self.assertEqual(self.recorded(), [])
        self.assertTrue(relay.received(REGISTER))
        # Off closes the room: no registration follows its last pass.
        host.command("link off")
        host.expect(r"@link state=off\n")
        closed = time.monotonic() - relay.start_time
        time.sleep(4.5)
        self.assertEqual([t for t, _, _ in relay.received(REGISTER) if t > closed + 2.1], [])

    def test_without_a_relay_the_tunnel_link_carries_only_its_secret(self):
        self.install()
        host = self.open_link("", dns=["stray", "nxdomain", "a"])
        started = time.monotonic()
        kind, invite = self.url(host)
        took = time.monotonic() - started
        self.assertEqual((kind, invite[:len(ADDRESS)]), ("url", ADDRESS))
        self.assertRegex(invite, "^" + re.escape(ADDRESS) + "/#k=" + SECRET + "$")
        self.assertFalse([line for line in host.seen if "relay" in line], host.seen)
        self.assertIn(f"[host] internet link: {ADDRESS}\n", host.seen)
        self.assertIn("@link edge=fra07\n", host.seen)
        self.assertEqual([line for line in host.seen if line.startswith("@link edge=")], ["@link edge=fra07\n"])
        record = self.recorded()
        self.assertEqual([line for line in record if line.startswith("arg ")],
                         ["arg tunnel", "arg --no-autoupdate", "arg --url", "arg http://127.0.0.1:47812"])
        self.assertTrue(all(int(line[3:]) <= 4 for line in record if line.startswith("fd ")), record)
        # A good answer from another port is no answer: the third query is the one that counts.
        queries = self.dns.logged()
        self.assertEqual(len(queries), 3, queries)
        name = b"".join(bytes([len(label)]) + label for label in ADDRESS[8:].encode().split(b"."))
        self.assertEqual(queries[0][1][2:], b"\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00" + name + b"\x00\x00\x01\x00\x01")
        self.assertGreater(took, 4.5)
        self.assertLess(took, 9)

        # Off: the program is gone by the state line.
        pid = int(next(line for line in record if line.startswith("pid "))[4:])
        self.assertTrue(self.fake_runs(pid))
        host.command("link off")
        host.expect(r"@link state=off\n", timeout=5)
        self.assertFalse(self.fake_runs(pid))
        host.command("link on")
        host.command("link on")
        host.expect(r"@link state=starting\n")
        self.assertEqual(self.url(host)[0], "url")
        self.assertEqual(host.seen.count("@link state=starting\n"), 2)

    def test_a_silent_relay_is_asked_twice_and_the_tunnel_link_has_no_room(self):
        relay, text = self.relay(silent=True)
        self.install()
        host = self.open_link(text)
        first = host.wait_for(r"\[link\] relay unavailable \(.*\): using a Cloudflare link instead$", timeout=6)
        self.assertIsNotNone(first, host.seen)
        at = time.monotonic()
        self.assertIsNotNone(host.wait_for(r"\[link\] relay unavailable: ", timeout=6), host.seen)
        self.assertGreater(time.monotonic() - at, 2.3)
        kind, invite = self.url(host)
        self.assertRegex(invite, "^" + re.escape(ADDRESS) + "/#k=" + SECRET + "$")
        self.assertEqual(len(relay.received(REGISTER)), 8)

    def test_a_second_room_rides_along_or_stands_alone(self):
        relay, text = self.relay(refuse_registers=1)
        self.install()
        host = self.open_link(text)
        host.wait_for(r"\[link\] relay room open on ", timeout=6)
        kind, invite = self.url(host)
        self.assertRegex(invite, "^" + re.escape(ADDRESS) + "/#k=" + SECRET + "&r=[0-9a-f]{32}&s=" + re.escape(text) + "$")
        host.stop()
        self.host = None

        relay, text = self.relay(refuse_registers=1)
        os.remove(os.path.join(self.path, "cloudflared.exe"))
        host = self.open_link(text)
        kind, invite = self.url(host)
        self.assertRegex(invite, "^zepa://" + re.escape(text) + "/#k=" + SECRET + "&r=[0-9a-f]{32}$")

    def play(self, relay_text, target, seconds=2):
        """A player child on `target` with a home naming the relay: (process, its home)."""
        home = tempfile.mkdtemp(prefix="zepa-player-", dir=self.tools)
        with open(os.path.join(home, "settings.txt"), "w") as f:
            f.write(f"name=Player\nrelay_server={relay_text}\ncloud_server=127.0.0.1:9\n")
        env = dict(os.environ, ZEPA_HOME=home, SSL_CERT_FILE=getattr(self, "ssl_cert_file", ""), **sessions.SCREENS)
        env.pop("ZEPA_PORT", None)
        process = subprocess.Popen([host_driver.PROGRAM, "play", target, "--no-prompt", "--exit-after", str(seconds)],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process, home

    def proxy(self):
        """The public side of the tunnel: https with a test root for "localhost", each WebSocket
        carried to the host's bridge. Its port."""
        root = test_ca.Authority(self.tools)
        chain, key = root.leaf("tunnel", ["localhost"])
        self.ssl_cert_file = root.pem
        tools = os.path.join(HERE, "..", "..", "tools")
        process = subprocess.Popen(["node", os.path.join(tools, "tunnel_proxy.js"), "--cert", chain, "--key", key,
                                    "--ws", "ws://127.0.0.1:47812/zepa"],
                                   env=dict(os.environ, NODE_PATH=os.path.join(tools, "node_modules")),
                                   stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (process.kill(), process.wait(), process.stdout.close()))
        line = process.stdout.readline()
        self.assertTrue(line.startswith("listening "), line)
        return int(line.split()[1])

    def join(self, host, relay_text, invite, then=None):
        """The player's way in through the link, after the owner accepts; `then` runs while it
        plays."""
        process, home = self.play(relay_text, invite, 2 if then is None else 8)
        request = host.wait_for(r"@request token=(\d+) ip=127\.0\.0\.2 net=1 name=Player$", timeout=20)
        self.assertIsNotNone(request, host.seen)
        token = request.group(1)
        host.command(f"accept {token}")
        self.assertIsNotNone(host.wait_for(r"@guest token=%s ip=127\.0\.0\.2 .* net=1 name=Player$" % token, timeout=20),
                             host.seen)
        if then:
            then()
        out, err = process.communicate(timeout=40)
        self.played = out.decode().splitlines()
        # A link closed under the player's feet may take its room before the host's bye is through.
        endings = ["ZEPA: the PC ended the session\n", "ZEPA: lost connection to the PC\n"] if then else [""]
        self.assertEqual(process.returncode, 0, out.decode())
        self.assertIn(err.decode(), endings, out.decode())
        self.assertEqual(host.seen.count(f"[host] device {token} paired through the link\n"), 1, host.seen)
        if then is None:
            with open(os.path.join(home, "hosts.txt")) as f:
                self.assertEqual(len(f.read().split()), 2, "the host's id and the key")
        return token

    def test_players_join_through_a_code_and_a_relay_only_link(self):
        relay, text = self.relay()
        host = self.open_link(text)
        kind, code = self.url(host)
        self.join(host, text, code)
        host.stop()
        self.host = None

        relay, text = self.relay(refuse_registers=1)
        host = self.open_link(text)
        kind, invite = self.url(host)
        self.assertTrue(invite.startswith("zepa://"), invite)

        def close_link():
            host.command("link off")
            self.assertIsNotNone(host.wait_for(r"\[host\] Player \(127\.0\.0\.2\) left \(the link was closed\)$"),
                                 host.seen)
        self.join(host, text, invite, close_link)

    def test_a_player_joins_a_tunnel_link_through_the_bridge_or_first_through_its_room(self):
        port = self.proxy()
        self.install()
        host = self.open_link("")
        kind, invite = self.url(host)
        public = invite.replace(ADDRESS, f"https://localhost:{port}")
        self.join(host, "", public)
        self.assertIn("@route cloudflare", self.played)
        host.stop()
        self.host = None

        relay, text = self.relay(refuse_registers=1)
        host = self.open_link(text)
        kind, invite = self.url(host)
        self.assertIn("&r=", invite)
        self.join(host, text, invite.replace(ADDRESS, f"https://localhost:{port}"))
        self.assertIn(f"@route relay={text}", self.played)

    def test_the_long_waits_end_on_time(self):
        # No address at all: the program is killed at 40 s.
        self.install("INF starting\n")
        host = self.open_link("", dns=["none"])
        started = time.monotonic()
        self.assertEqual(self.url(host, timeout=50), ("error", NO_TUNNEL))
        took = time.monotonic() - started
        self.assertGreater(took, 39)
        self.assertLess(took, 43)
        pid = int(next(line for line in self.recorded() if line.startswith("pid "))[4:])
        self.assertFalse(self.fake_runs(pid))

        # A name the resolver never knows: the link all the same, 40 s after the address.
        self.install()
        os.remove(self.record)
        host.command("link on")
        host.expect(r"@link state=starting\n")
        found = host.expect(r"@link edge=fra07\n", timeout=5)
        self.assertIsNotNone(found)
        at = time.monotonic()
        kind, invite = self.url(host, timeout=50)
        took = time.monotonic() - at
        self.assertEqual(kind, "url")
        self.assertGreater(took, 39.5)
        self.assertLess(took, 44)
        self.assertGreaterEqual(len(self.dns.logged()), 10)

    def test_failures_of_the_tunnel(self):
        host = self.open_link("")
        self.assertEqual(self.url(host), ("error", NOT_INSTALLED))
        self.assertIn(f"[host] internet link failed: {NOT_INSTALLED}\n", host.seen)

        self.install("INF starting\nexit 1\n")
        started = time.monotonic()
        host.command("link on")
        self.assertEqual(self.url(host), ("error", NO_TUNNEL))
        self.assertLess(time.monotonic() - started, 5)
        host.stop()
        self.host = None

        taken = socket.socket()
        # Connections an earlier host's bridge closed may still wait out their time on the port.
        taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        taken.bind(("127.0.0.1", 47812))
        taken.listen()
        self.addCleanup(taken.close)
        host = self.open_link("")
        self.assertEqual(self.url(host), ("error", "port 47812 is in use"))


if __name__ == "__main__":
    host_driver.configure(sys.argv[1])
    FAKE = sys.argv[2]
    netns.enter_or_skip()
    unittest.main(argv=sys.argv[:1], verbosity=2)
